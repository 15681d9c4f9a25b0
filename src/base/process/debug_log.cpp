/*
 * Turns log calls into lines with time and thread id, normally through a queue that a writer
 * thread empties. Callers fill a slot under queueMutex_; the writer swaps the queue with its
 * batch, then formats each record, shows it to the sniffers and passes it on to the file without
 * holding that lock. In synchronous mode there is no writer and the caller does the same work
 * while holding the lock. Direct lines take a separate path: they go straight to a duplicated
 * descriptor, with fixed buffers and a UTC offset cached earlier, so they need neither lock nor
 * allocation. The states of log streams only answer queries here; they do not filter records.
 */
#include "base/process/debug_log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/thread/priority_inheritance.h"

std::shared_ptr<IDebugLog> IDebugLog::Create(wchar_t const* name, wchar_t const* appFolder) {
  return std::make_shared<CDebugLog>(name, appFolder);
}

std::shared_ptr<IDebugLog> IDebugLog::Create(CreateParameters const& parameters,
                                             wchar_t const* appFolder) {
  return std::make_shared<CDebugLog>(parameters, appFolder);
}

namespace {

// Continuation lines of a multi-line record start under the text of the
// first line: 23 characters of time, " @ ", 8 of thread id, " @ ".
constexpr wchar_t kLineSeparator[] = L"\r\n                                     ";
constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kNsPerMinute = 60 * kNsPerSecond;
constexpr int kMaxBacktraceFrames = 256;

// 0 means not asked yet; caching the id saves a system call per record.
thread_local std::uint32_t t_threadId = 0;

// A forked child's only thread has a new id: forget the parent's.
void ForgetThreadIdInChild() { t_threadId = 0; }

// Rounds down where plain division rounds towards zero, as times before 1970 need: -1 by 60 gives
// -1, not 0, while -120 by 60 stays -2. The divisor must be positive.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t const q = value / divisor;
  return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

std::int64_t SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// Date of a day count since 1970-01-01 (proleptic Gregorian); plain
// arithmetic, so it may run in a signal handler.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Counts from a 1 March, so that a leap day is the last day of its year. Day 0 becomes 719468:
  // era 4, day 135080 of the era, year 369 of it, day 306 of that year, month index 10, which
  // gives 1970-01-01.
  days += 719468;
  // An era is 400 years or 146097 days. The subtraction makes the truncating division round down
  // for negative counts.
  std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
  auto const doe = static_cast<unsigned>(days - era * 146097);
  unsigned const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned const mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
  // next calendar year.
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

template <class C>
C* PutDigits(C* out, std::uint64_t value, int width) {
  // Fills from the right with leading zeros and writes no terminator; digits beyond width are
  // dropped.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<C>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// "2024/03/09 07:05:02.123" from a local wall-clock reading; 23 characters.
template <class C>
C* PutLocalStamp(C* out, std::int64_t localNs) {
  // Rounding down keeps the remainders non-negative: a reading of -1 ns is second -1 with 999 ms,
  // shown as 1969/12/31 23:59:59.999.
  std::int64_t const seconds = FloorDiv(localNs, kNsPerSecond);
  auto const ms = static_cast<std::uint64_t>((localNs - seconds * kNsPerSecond) / 1000000);
  std::int64_t const days = FloorDiv(seconds, 86400);
  auto const secondOfDay = static_cast<std::uint64_t>(seconds - days * 86400);
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  // The year is forced into four digits because kMaxPrefix counts on a stamp of exactly 23
  // characters.
  out = PutDigits(out, static_cast<std::uint64_t>(year < 0 ? 0 : year % 10000), 4);
  *out++ = '/';
  out = PutDigits(out, month, 2);
  *out++ = '/';
  out = PutDigits(out, day, 2);
  *out++ = ' ';
  out = PutDigits(out, secondOfDay / 3600, 2);
  *out++ = ':';
  out = PutDigits(out, secondOfDay / 60 % 60, 2);
  *out++ = ':';
  out = PutDigits(out, secondOfDay % 60, 2);
  *out++ = '.';
  return PutDigits(out, ms, 3);
}

template <class C>
C* PutHex8(C* out, std::uint32_t value, bool upper) {
  // Leading zeros are kept, so the column has a fixed width: 0x1A2B becomes 00001a2b.
  char const* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<C>(digits[value & 0xF]);
    value >>= 4;
  }
  return out + 8;
}

template <class C>
C* PutAt(C* out) {
  out[0] = ' ';
  out[1] = '@';
  out[2] = ' ';
  return out + 3;
}

// Local offset from UTC at a Unix second, through the C library.
std::int64_t LocalOffsetAt(std::int64_t unixSeconds) {
  // On failure the offset is 0, so times are shown in UTC. localtime_r is not meant for signal
  // handlers, which is why WriteDirectLine works with a stored offset instead.
  std::time_t const t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

// Prefix of a record or header line: [time " @ "][thread id " @ "].
template <class C>
std::size_t PutPrefix(C* out, std::int64_t localNs, std::uint32_t threadId, bool timeLogging,
                      bool threadIdLogging, bool upperHex) {
  // out must have room for kMaxPrefix characters. The result is the length written, 0 when both
  // parts are switched off; no terminator is added.
  C* at = out;
  if (timeLogging) at = PutAt(PutLocalStamp(at, localNs));
  if (threadIdLogging) at = PutAt(PutHex8(at, threadId, upperHex));
  return static_cast<std::size_t>(at - out);
}

constexpr std::size_t kMaxPrefix = 23 + 3 + 8 + 3;

}  // namespace

std::uint32_t DebugLogThreadId() {
  // The fork handler is registered before the first id is cached, so a child process never goes on
  // using an id inherited from its parent.
  if (t_threadId == 0) {
    static int const registered = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
    (void)registered;
    t_threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
  }
  return t_threadId;
}

namespace {

std::wstring FormatRecordAt(IDebugLog::LogItem const& item, std::int64_t utcOffsetSeconds,
                            bool timeLogging, bool threadIdLogging) {
  wchar_t prefix[kMaxPrefix];
  // The record carries UTC nanoseconds; adding the offset makes them the local reading that
  // PutLocalStamp splits up. Thread ids are in lower case here, but in upper case in header and
  // direct lines.
  std::size_t const length = PutPrefix(prefix, item.time + utcOffsetSeconds * kNsPerSecond,
                                       item.threadId, timeLogging, threadIdLogging, false);
  std::wstring line;
  line.reserve(length + item.text.size() + 2);
  line.append(prefix, length).append(item.text).append(L"\r\n");
  return line;
}

}  // namespace

std::wstring DbgLogFormatRecord(IDebugLog::LogItem const& item, bool timeLogging,
                                bool threadIdLogging) {
  return FormatRecordAt(item, LocalOffsetAt(FloorDiv(item.time, kNsPerSecond)), timeLogging,
                        threadIdLogging);
}

// Uses only atomics, stack buffers and system calls, so it can run while other threads hold the
// log's locks. Returns false when no descriptor is attached or a write fails; part of the line may
// be written by then.
bool WriteDirectLine(DirectLineTarget const& target, char const* text, std::size_t length) {
  int const fd = target.fd.load(std::memory_order_acquire);
  if (fd < 0) return false;
  char prefix[kMaxPrefix];
  std::size_t prefixLength = 0;
  {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::int64_t const local = (static_cast<std::int64_t>(ts.tv_sec) +
                                target.utcOffsetSeconds.load(std::memory_order_relaxed)) *
                                   kNsPerSecond +
                               ts.tv_nsec;
    // Asks the kernel directly, since DebugLogThreadId may register a fork handler on its first
    // call.
    auto const tid = static_cast<std::uint32_t>(syscall(SYS_gettid));
    prefixLength = PutPrefix(prefix, local, tid, target.timeLogging.load(std::memory_order_relaxed),
                             target.threadIdLogging.load(std::memory_order_relaxed), true);
  }
  char crlf[2] = {'\r', '\n'};
  // One gathered write keeps prefix, text and line end together without copying them into a
  // buffer. A null text counts as empty whatever length says.
  iovec parts[3] = {
      {prefix, prefixLength}, {const_cast<char*>(text), text ? length : 0}, {crlf, 2}};
  iovec* part = parts;
  int count = 3;
  while (count > 0) {
    ssize_t const written = writev(fd, part, count);
    if (written < 0) {
      // Interrupted by a signal before anything was written: try again with the same parts.
      if (errno == EINTR) continue;
      return false;
    }
    target.byteCount.fetch_add(static_cast<std::uint64_t>(written), std::memory_order_relaxed);
    auto done = static_cast<std::size_t>(written);
    // Moves past what a short write got out. With a prefix of 37 bytes and 40 written, the prefix
    // is done and the text goes on from its byte 3. Parts of length 0 are skipped as well, so the
    // loop ends.
    while (count > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
  return true;
}

DirectLineTarget::~DirectLineTarget() {
  int const descriptor = fd.exchange(-1);
  if (descriptor >= 0) close(descriptor);
}

void DirectLineTarget::Attach(int file) {
  // Once a descriptor exists, dup3 redirects that same number to the new file in one step. A
  // thread that has already loaded the number in WriteDirectLine therefore still writes to a log
  // file and not to a closed or reused descriptor.
  int const descriptor = fd.load();
  if (descriptor < 0)
    fd.store(fcntl(file, F_DUPFD_CLOEXEC, 0));
  else
    dup3(file, descriptor, O_CLOEXEC);
}

void DirectLineTarget::Detach() {
  int const descriptor = fd.load();
  if (descriptor < 0) return;
  // Keeping the number occupied stops the system from giving it to an unrelated file while a
  // direct line may still use it. As it is open for reading only, writes to it fail and
  // WriteDirectLine returns false.
  int const nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing >= 0) {
    dup3(nothing, descriptor, O_CLOEXEC);
    close(nothing);
  } else {
    // Without /dev/null: no descriptor at all, rather than the closed file.
    close(fd.exchange(-1));
  }
}

// ---------------------------------------------------------------------------
// Construction and destruction

CDebugLog::CDebugLog(wchar_t const* name, wchar_t const* appFolder, DebugLogClock clock)
    : clock_(std::move(clock)) {
  // The defaults come first, then the name, then the stored settings. The writer starts last
  // because its thread reads these members without a lock.
  _InitCommon(appFolder);
  if (name && *name) logName_ = name;
  _ReadLogSettings();
  // The target has its own copy of the flags, because WriteDirectLine sees only the target and not
  // the log.
  direct_->timeLogging = timeLogging_;
  direct_->threadIdLogging = threadIdLogging_;
  _StartWriter();
}

// Takes its settings from the parameters and, unlike the other constructor, does not call
// _ReadLogSettings. An empty log name leaves the one set by _InitCommon.
CDebugLog::CDebugLog(CreateParameters const& p, wchar_t const* appFolder, DebugLogClock clock)
    : clock_(std::move(clock)) {
  _InitCommon(appFolder);
  if (!p.logName.empty()) logName_ = p.logName;
  logFolder_ = p.logFolderPath;
  segmentSize_ = p.segmentSize;
  // A segment size of 0 switches segmentation off.
  segmented_ = p.segmentSize != 0;
  totalBytesLimit_ = p.totalBytesLimit;
  maxDaysKeepAlive_ = p.maxDaysKeepAlive;
  loggingLevel_ = p.loggingLevel;
  timeLogging_ = p.timeLogging;
  threadIdLogging_ = p.threadIdLogging;
  useFilesFilter_ = p.useFilesFilter;
  entriesPerMinute_ = p.entriesPerMinute;
  writeToDisk_ = p.writeToDisk;
  stackDumpInDebug_ = p.stackDumpInDebug;
  synchronous_ = p.synchronous;
  checkSizeAfterWrite_ = p.checkSizeAfterWrite;
  if (p.logOpenCallback) logOpenCallbacks_.push_back(p.logOpenCallback);
  headerText_ = p.headerText;
  footerText_ = p.footerText;
  _CheckAndMakeFolderName();
  direct_->timeLogging = timeLogging_;
  direct_->threadIdLogging = threadIdLogging_;
  _StartWriter();
}

void CDebugLog::_InitCommon(wchar_t const* appFolder) {
  lineSeparator = kLineSeparator;
  // Realtime threads log through the queue and the writer is an ordinary
  // thread: a writer kept off the processor while it holds the queue's lock
  // must not keep them waiting as well.
  os::InheritPriority(queueMutex_);
  {
    os::MutexLock lock(queueMutex_);  // no other thread yet; the analysis asks for it
    // The first window of the per-minute limit is the minute in which the log is created.
    windowMinute_ = FloorDiv(_Now(), kNsPerMinute);
  }
  _InitNames(appFolder);
}

void CDebugLog::_StartWriter() {
  if (!synchronous_) {
    // Set before the thread exists, because the thread clears it when it ends and a later store
    // here could undo that.
    writerAlive_ = true;
    try {
      writer_ = std::thread([this] { _WritingThreadBody(); });
      return;
    } catch (std::exception const&) {
      // Without a writer nobody would ever take the queue: write on the
      // callers' threads instead.
      writerAlive_ = false;
      synchronous_ = true;
    }
  }
  // Reached only in synchronous mode, be it chosen or fallen back to. With a writer, the file is
  // opened on the writer's thread instead.
  if (writeToDisk_) {
    os::MutexLock lock(queueMutex_);
    _OpenLog();
  }
}

// Asks the writer to stop and waits for it, so records already queued are still written; without a
// writer the file is closed here. It then waits for a running cleanup pass before the members go
// away.
CDebugLog::~CDebugLog() {
  stopping_ = true;
  if (writer_.joinable()) {
    {
      // Setting the flag under the lock means the writer cannot miss it between testing its
      // condition and falling asleep.
      os::MutexLock lock(queueMutex_);
      stopRequested_ = true;
    }
    queueSignal_.notify_all();
    if (writer_.get_id() == std::this_thread::get_id())
      writer_.detach();
    else
      writer_.join();
  } else if (writeToDisk_) {
    os::MutexLock lock(queueMutex_);
    _CloseLog();
  }
  while (cleanerRunning_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The direct-line descriptor points at nothing since the file was closed
  // and goes with the target, which a crash handler may still hold.
}

// Nanoseconds since 1970 in UTC, from the clock given to the constructor if there is one.
std::int64_t CDebugLog::_Now() const { return clock_ ? clock_() : SystemNow(); }

// Looks the offset up once per second of log time, so a burst of records costs one call of
// localtime_r. A new value is also published for the direct lines. The cache has no lock of its
// own: it is used on the writer's thread or, in synchronous mode, under queueMutex_.
std::int64_t CDebugLog::_LocalOffset(std::int64_t unixSeconds) {
  if (unixSeconds != offsetSecond_) {
    offsetSecond_ = unixSeconds;
    cachedOffset_ = LocalOffsetAt(unixSeconds);
    direct_->utcOffsetSeconds.store(cachedOffset_, std::memory_order_relaxed);
  }
  return cachedOffset_;
}

std::wstring CDebugLog::_FormatRecord(LogItem const& item) {
  std::int64_t const offset = timeLogging_ ? _LocalOffset(FloorDiv(item.time, kNsPerSecond)) : 0;
  return FormatRecordAt(item, offset, timeLogging_, threadIdLogging_);
}

// ---------------------------------------------------------------------------
// Writer thread

void CDebugLog::_WritingThreadBody() {
  // The file is opened before the lock is taken, so callers can already queue records meanwhile.
  if (writeToDisk_) {
    _OpenLog();
    _StartCleanupPass();
  }
  os::MutexLock lock(queueMutex_);
  // After records the writer naps briefly instead of sleeping: while records
  // keep coming, callers find it napping and need not wake it (a system
  // call on their side). Only a writer idle for a while sleeps until woken.
  int idleNaps = kNapsBeforeSleep;
  for (;;) {
    while (queued_ != 0) {
      // The callers get the processed records back as empty shells whose
      // text buffers they fill again without allocating.
      std::swap(queue_, batch_);
      // queued_ tells how many slots hold new records. The vectors keep their used slots, so their
      // size says nothing about that.
      std::size_t const count = queued_;
      queued_ = 0;
      lock.Unlock();
      _ProcessBatch(count);
      lock.Lock();
      idleNaps = 0;
      // Records that keep coming are taken a nap later, in one batch: taking
      // each few as they arrive would pull the queue lock away from the
      // callers again and again, and make them wait for it.
      lock.WaitFor(queueSignal_, kNap, [this]() REQUIRES(queueMutex_) {
        return stopRequested_ || nextFileRequested_.load();
      });
      // A new file asked for meanwhile is opened before the next batch, and
      // before a stop that came after the request.
      lock.Unlock();
      _OnWriterWake();
      lock.Lock();
    }
    // Tested only once the queue is empty, so records taken before the stop are not lost.
    if (stopRequested_) break;
    // Callers signal only while this flag is set. Records that arrive during a nap are found when
    // the nap runs out, at the price of a short delay.
    writerWaiting_ = idleNaps >= kNapsBeforeSleep;
    lock.WaitFor(queueSignal_, writerWaiting_ ? std::chrono::milliseconds(1000) : kNap,
                 [this]() REQUIRES(queueMutex_) {
                   return queued_ != 0 || stopRequested_ || nextFileRequested_.load();
                 });
    writerWaiting_ = false;
    if (queued_ == 0 && idleNaps < kNapsBeforeSleep) ++idleNaps;
    lock.Unlock();
    // Runs after a timeout too, so a sleeping writer still does its periodic work about once a
    // second.
    _OnWriterWake();
    lock.Lock();
  }
  lock.Unlock();
  if (writeToDisk_) _CloseLog();
  writerAlive_ = false;
}

void CDebugLog::_ProcessBatch(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    LogItem& item = batch_[i];
    _DoLogRoutine(item);
    // Swapping with an empty string releases the buffer; clearing the text would keep its
    // capacity.
    if (item.text.capacity() > kMaxSpareText) std::wstring().swap(item.text);
  }
  // A burst leaves no lasting memory behind: freed here, off the callers' path.
  if (batch_.size() > kMaxSpareRecords) batch_.resize(kMaxSpareRecords);
  // Once per batch, not per record as in synchronous mode.
  _FlushPending();
  if (writeToDisk_) _RetryOpenIfDue();
}

void CDebugLog::_OnWriterWake() {
  if (!writeToDisk_) return;
  // Refreshes the offset for direct lines even when no records arrive, for instance across a
  // change to summer time.
  _LocalOffset(FloorDiv(_Now(), kNsPerSecond));
  if (nextFileRequested_.load()) _CheckSizeAndReopenLog();
  _RetryOpenIfDue();
}

// Sniffers get the record even when nothing goes to disk. In synchronous mode this runs with
// queueMutex_ held, so that lock is taken before snifferMutex_.
void CDebugLog::_DoLogRoutine(LogItem const& item) {
  std::wstring const line = _FormatRecord(item);
  {
    // Held during the calls, so once a sniffer has been replaced or removed, no call to it is
    // still running. The single sniffer gets the finished line, the callback sniffers the raw
    // record.
    os::MutexLock lock(snifferMutex_);
    if (sniffer_) sniffer_->OnLogRecord(line);
    for (auto const& entry : callbackSniffers_) entry.second->OnLogRecord(item);
  }
  if (!writeToDisk_) return;
  // The writer checks the size after each record. A synchronous log checks before writing, unless
  // checkSizeAfterWrite_ asks for the check afterwards. Either way it is done once per record.
  bool const checkAfter = !synchronous_ || checkSizeAfterWrite_;
  if (!checkAfter) _CheckSizeAndReopenLog();
  _WriteLog(line);
  if (synchronous_) _FlushPending();
  if (checkAfter) _CheckSizeAndReopenLog();
}

// Header lines are written at once, without queue, sniffers or limit.
void CDebugLog::_FormatAndWriteLog(std::wstring_view text) {
  if (fd_ < 0) return;
  // Records still pending go out first, so that the file keeps the order in which the lines were
  // made.
  _FlushPending();
  std::int64_t const now = _Now();
  std::int64_t const offset = timeLogging_ ? _LocalOffset(FloorDiv(now, kNsPerSecond)) : 0;
  wchar_t prefix[kMaxPrefix];
  std::size_t const length = PutPrefix(prefix, now + offset * kNsPerSecond, DebugLogThreadId(),
                                       timeLogging_, threadIdLogging_, true);
  std::wstring line(prefix, length);
  line.append(text).append(L"\r\n");
  std::string const bytes = text::UTF16_UTF8(line);
  bytesInFile_ += bytes.size();
  _WriteBytes(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// Taking records

IDebugLog::LogItem& CDebugLog::_QueueSlot() {
  // Needs queueMutex_. A new slot is added only when the existing ones are all in use. The slot
  // may still hold an old record, so the caller must set each field, and must be done with the
  // reference before asking for another slot.
  if (queued_ == queue_.size()) queue_.emplace_back();
  return queue_[queued_++];
}

// When owned is given its content is taken and text is ignored. Time and thread id are read before
// the lock, so records of several threads can be queued slightly out of time order.
void CDebugLog::_LogRecord(std::wstring_view text, std::wstring* owned, int level) {
  std::int64_t const now = _Now();
  std::uint32_t const threadId = DebugLogThreadId();
  bool wake = false;
  {
    os::MutexLock lock(queueMutex_);
    unsigned const limit = entriesPerMinute_.load(std::memory_order_relaxed);
    bool limitReached = false;
    // With a limit of 3, records one to three are taken, the third is followed by the empty
    // marker, and the fourth is dropped, as are the rest until the minute changes. 0 means no
    // limit.
    if (limit != 0) {
      // Any other minute starts a new window, also after the clock stepped back.
      std::int64_t const minute = FloorDiv(now, kNsPerMinute);
      if (minute != windowMinute_) {
        windowMinute_ = minute;
        recordsThisMinute_ = 0;
      } else if (recordsThisMinute_ >= limit) {
        return;
      }
      limitReached = ++recordsThisMinute_ == limit;
    }
    // A line holding only the prefix shows where the minute's records end.
    if (synchronous_) {
      // The lock stays held through the whole write, which keeps records from several threads from
      // mixing.
      LogItem item{now, threadId, owned ? std::move(*owned) : std::wstring(text), level};
      _DoLogRoutine(item);
      if (limitReached) _DoLogRoutine(LogItem{now, threadId, {}, level});
      return;
    }
    LogItem& slot = _QueueSlot();
    slot.time = now;
    slot.threadId = threadId;
    slot.level = level;
    // The swap hands the slot's old buffer to the caller's string, so no text is copied under the
    // lock. The other branch copies, but can reuse the slot's capacity.
    if (owned)
      slot.text.swap(*owned);
    else
      slot.text.assign(text);
    if (limitReached) {
      LogItem& marker = _QueueSlot();
      marker.time = now;
      marker.threadId = threadId;
      marker.level = level;
      marker.text.clear();
    }
    // Read under the lock but acted on after it, so that the woken writer does not run straight
    // into a lock still held.
    wake = writerWaiting_;
  }
  if (wake) queueSignal_.notify_one();
}

// For backtraces: the record is neither dropped by the per-minute limit nor counted towards it.
void CDebugLog::_QueueUnlimited(LogItem&& item) {
  bool wake = false;
  {
    os::MutexLock lock(queueMutex_);
    if (synchronous_) {
      _DoLogRoutine(item);
      return;
    }
    _QueueSlot() = std::move(item);
    wake = writerWaiting_;
  }
  if (wake) queueSignal_.notify_one();
}

// The forms without a level pass kNoLevel and skip the level test; the per-minute limit still
// applies.
void CDebugLog::LogRecord(std::string_view const& text) {
  std::wstring wide = text::UTF8_UTF16(text);
  _LogRecord({}, &wide, kNoLevel);
}

void CDebugLog::LogRecord(std::wstring_view const& text) { _LogRecord(text, nullptr, kNoLevel); }

void CDebugLog::LogRecord(std::wstring&& text) { _LogRecord({}, &text, kNoLevel); }

void CDebugLog::LogRecord(wchar_t const* id, wchar_t const* subId, wchar_t const* message) {
  // Null arguments are replaced by empty strings because %ls needs a valid pointer.
  std::wstring text = wstring_format(L"ID=%ls SUB_ID=%ls MSG=%ls", id ? id : L"",
                                     subId ? subId : L"", message ? message : L"");
  _LogRecord({}, &text, kNoLevel);
}

void CDebugLog::LogRecord(std::string_view const& text, int level) {
  // Tested before the conversion, so a record that is filtered out costs almost nothing.
  if (!IsLevelTaken(GetLogLevel(), level)) return;
  std::wstring wide = text::UTF8_UTF16(text);
  _LogRecord({}, &wide, level);
}

void CDebugLog::LogRecord(std::wstring_view const& text, int level) {
  if (IsLevelTaken(GetLogLevel(), level)) _LogRecord(text, nullptr, level);
}

void CDebugLog::LogRecord(std::wstring&& text, int level) {
  if (IsLevelTaken(GetLogLevel(), level)) _LogRecord({}, &text, level);
}

void CDebugLog::LogBacktrace(wchar_t const* text) {
  LogBacktrace(text, text ? static_cast<unsigned>(std::wcslen(text)) : 0u);
}

// length counts wide characters and must not exceed the text. The stack is that of the calling
// thread, taken here and not on the writer, and each frame goes on a line of its own below the
// text.
void CDebugLog::LogBacktrace(wchar_t const* text, unsigned length) {
  LogItem item;
  item.time = _Now();
  item.threadId = DebugLogThreadId();
  if (text) item.text.assign(text, length);
  void* frames[kMaxBacktraceFrames];
  int const count = backtrace(frames, kMaxBacktraceFrames);
  // The result is one allocated block holding the array and its strings, so a single free releases
  // it. If it is null, the text is logged without frames.
  if (char** symbols = backtrace_symbols(frames, count)) {
    for (int i = 0; i < count; ++i) {
      item.text += L'\n';
      item.text += text::UTF8_UTF16(symbols[i]);
    }
    std::free(symbols);
  }
  _QueueUnlimited(std::move(item));
}

void CDebugLog::LogBacktrace(std::wstring const& text) {
  LogBacktrace(text.c_str(), static_cast<unsigned>(text.size()));
}

void CDebugLog::LogBacktrace(char const* text) { LogBacktrace(text::UTF8_UTF16(text ? text : "")); }

void CDebugLog::LogBacktrace(char const* text, unsigned length) {
  LogBacktrace(text::UTF8_UTF16(text ? std::string_view(text, length) : std::string_view()));
}

void CDebugLog::LogBacktrace(std::string const& text) { LogBacktrace(text::UTF8_UTF16(text)); }

void CDebugLog::LogRecordDirect(char const* text) {
  if (text) LogRecordDirect(text, static_cast<unsigned>(std::strlen(text)));
}

// Bypasses queue, sniffers, level and limit, so the line can land in the file ahead of records
// queued earlier. The result of the write is dropped.
void CDebugLog::LogRecordDirect(char const* text, unsigned length) {
  WriteDirectLine(*direct_, text, length);
}

// ---------------------------------------------------------------------------
// Settings in force

void CDebugLog::SetLogLevel(int level) { loggingLevel_.store(level, std::memory_order_relaxed); }

// Relaxed order is enough, as no other data depends on the level; a change may reach other threads
// a little later.
int CDebugLog::GetLogLevel() const { return loggingLevel_.load(std::memory_order_relaxed); }

void CDebugLog::SetEntriesPerMinLimit(unsigned limit) {
  os::MutexLock lock(queueMutex_);
  entriesPerMinute_.store(limit, std::memory_order_relaxed);
  // Setting a limit grants a fresh allowance at once: if 10 records have used up a limit of 10,
  // setting it to 10 again admits ten more in the same minute.
  if (limit != 0) {
    recordsThisMinute_ = 0;
    windowMinute_ = FloorDiv(_Now(), kNsPerMinute);
  }
}

unsigned CDebugLog::GetEntriesPerMinLimit() const {
  return entriesPerMinute_.load(std::memory_order_relaxed);
}

unsigned CDebugLog::GetMaxDaysAlive() const { return maxDaysKeepAlive_; }

bool CDebugLog::StackDumpInDebugEnabled() { return stackDumpInDebug_; }

// ---------------------------------------------------------------------------
// Log streams

namespace {

std::wstring StreamQueryText(wchar_t const* operation, std::wstring const& id) {
  std::wstring text(operation);
  text += L"() check for log-id = \"";
  text += id;
  text += L'"';
  return text;
}

}  // namespace

// An unknown id counts as disabled. The lock is released before the query is reported, since that
// takes other locks and may write to the log.
bool CDebugLog::IsLogEnabled(std::wstring const& id) {
  bool enabled = false;
  {
    os::MutexLock lock(statesMutex_);
    auto const it = states_.find(id);
    if (it != states_.end()) enabled = it->second;
  }
  _ReportStreamQuery(
      id, StreamQueryText(L"IsLogEnabled", id) + L"; logging is " + (enabled ? L"ON" : L"OFF"));
  return enabled;
}

int CDebugLog::GetLogStreamState(std::wstring const& id) {
  // 0 is an unknown id, 1 is known but off, 2 is on.
  int state = 0;
  {
    os::MutexLock lock(statesMutex_);
    auto const it = states_.find(id);
    if (it != states_.end()) state = it->second ? 2 : 1;
  }
  std::wstring text = StreamQueryText(L"GetLogStreamState", id);
  if (state == 0)
    text += L"; not found in log_settings; logging is not set";
  else
    text += std::wstring(L"; found in log_settings; logging is ") + (state == 2 ? L"ON" : L"OFF");
  _ReportStreamQuery(id, std::move(text));
  return state;
}

void CDebugLog::_ReportStreamQuery(std::wstring const& id, std::wstring&& text) {
  bool isNew = false;
  {
    os::MutexLock lock(queriedMutex_);
    // The first query of an id is logged, later ones are not. Both query methods share the set, so
    // asking IsLogEnabled first silences GetLogStreamState for that id.
    isNew = queried_.insert(id).second;
  }
  if (isNew) _LogRecord({}, &text, kNoLevel);
}

void CDebugLog::EnumerateLogStreamIds(std::function<void(std::wstring const&)> const& visit) {
  // visit runs with this lock held, so it must not call IsLogEnabled or GetLogStreamState, which
  // take the same lock.
  os::MutexLock lock(queriedMutex_);
  for (std::wstring const& id : queried_) visit(id);
}

bool CDebugLog::SetLogEnabled(std::wstring const& id, bool enabled) {
  os::MutexLock lock(statesMutex_);
  // emplace leaves an existing entry as it is, so the old state can still be read. A new id
  // returns false, the same as one that was off.
  auto const [it, added] = states_.emplace(id, enabled);
  if (added) return false;
  bool const previous = it->second;
  it->second = enabled;
  return previous;
}

// ---------------------------------------------------------------------------
// Sniffers

void CDebugLog::SetSniffer(IDebugLogSniffer* sniffer) {
  // Only the pointer is stored, so the sniffer must live until it is replaced; null removes it.
  os::MutexLock lock(snifferMutex_);
  sniffer_ = sniffer;
}

IDebugLogSniffer* CDebugLog::GetSniffer() {
  os::MutexLock lock(snifferMutex_);
  return sniffer_;
}

std::uint64_t CDebugLog::AddCallbackSniffer(IDebugLogCallbackSniffer* sniffer) {
  os::MutexLock lock(snifferMutex_);
  // Ids are not reused after a removal, so an old id cannot hit a newer sniffer, and one sniffer
  // added twice gets two ids.
  std::uint64_t const id = nextCallbackSnifferId_++;
  callbackSniffers_.emplace_back(id, sniffer);
  return id;
}

IDebugLogCallbackSniffer* CDebugLog::GetCallbackSniffer(std::uint64_t id) {
  os::MutexLock lock(snifferMutex_);
  for (auto const& entry : callbackSniffers_)
    if (entry.first == id) return entry.second;
  return nullptr;
}

void CDebugLog::RemoveCallbackSniffer(std::uint64_t id) {
  os::MutexLock lock(snifferMutex_);
  for (auto it = callbackSniffers_.begin(); it != callbackSniffers_.end(); ++it) {
    if (it->first == id) {
      // erase invalidates the iterator, so the loop has to end here. An unknown id changes
      // nothing.
      callbackSniffers_.erase(it);
      return;
    }
  }
}

void CDebugLog::AddLogOpenCallback(std::function<void()> callback) {
  // The callback is only stored; adding it does not run it, even if a file is already open.
  os::MutexLock lock(openCallbacksMutex_);
  logOpenCallbacks_.push_back(std::move(callback));
}
