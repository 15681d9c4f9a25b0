#pragma once
// The debug log: any thread hands it a line; the caller only stamps the line
// with the wall-clock time and its thread id and queues it under a short
// lock. The log's writer thread formats the records, shows them to the
// sniffers and appends them in UTF-8 to the current log file, which it cuts
// into segments by size; cleanup passes on their own threads delete the
// oldest files of the log folder. The settings-driven log reads its
// configuration and its "LogStates" switches from a JSON file beside the
// program.
//
// Thread contract: any thread; WriteDirectLine and LogRecordDirect also from a signal handler
// (async-signal-safe).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/core/environment.h"
#include "base/thread/annotated_mutex.h"

// Wall clock of a debug log: nanoseconds since 1970-01-01 UTC. It stamps the
// records and drives the per-minute window, file names and file ages; tests
// give their own to move through minutes and days.
using DebugLogClock = std::function<std::int64_t()>;

// What a fault handler needs to put one line into the log file without
// locks, allocation or the time-zone database. The descriptor refers to the
// open log file, and to nothing (a read-only /dev/null, where every write
// fails) while no file is open: after a close, after a failed open. It is
// re-pointed with dup3 and only closed with the target itself, so a handler
// that captured it never writes into a closed or reused descriptor, nor
// after a closed file's END banner. The local-time offset is refreshed by
// the writer thread.
struct DirectLineTarget {
  DirectLineTarget() = default;
  ~DirectLineTarget();
  DirectLineTarget(DirectLineTarget const&) = delete;
  DirectLineTarget& operator=(DirectLineTarget const&) = delete;

  // Points the descriptor at the open file `file` (not taken over).
  void Attach(int file);
  // Points it at nothing until the next Attach.
  void Detach();

  std::atomic<int> fd{-1};
  std::atomic<bool> timeLogging{true};
  std::atomic<bool> threadIdLogging{true};
  std::atomic<std::int64_t> utcOffsetSeconds{0};
  mutable std::atomic<std::uint64_t> byteCount{0};  // bytes in the open file
};

// Writes the prefix of a direct line (local time and " @ ", upper-case
// thread id and " @ ", as switched on), the text and CR LF to the target's
// descriptor, in one write where the system allows, and counts what was
// written. Async-signal-safe: nothing is allocated, locked or looked up.
// False when no file is open.
bool WriteDirectLine(DirectLineTarget const& target, char const* text, std::size_t length);

// The kernel thread id of the calling thread (cached per thread).
std::uint32_t DebugLogThreadId();

// One record as it appears in the file and to the plain sniffer: local time
// with milliseconds and " @ ", the thread id as 8 lower-case hexadecimal
// digits and " @ " (each when switched on), the text and CR LF.
std::wstring DbgLogFormatRecord(IDebugLog::LogItem const& item, bool timeLogging,
                                bool threadIdLogging);

class CDebugLog final : public IDebugLog {
 public:
  using IDebugLog::LogRecord;

  // The settings-driven log: reads (or first writes) the settings file
  // beside the program, derives the log folder and starts the writer.
  CDebugLog(wchar_t const* name, wchar_t const* appFolder, DebugLogClock clock = {});
  // The parameter-driven log: reads no settings file.
  CDebugLog(CreateParameters const& parameters, wchar_t const* appFolder, DebugLogClock clock = {});
  ~CDebugLog() override;

  void SetLogLevel(int level) override;
  int GetLogLevel() const override;
  void SetEntriesPerMinLimit(unsigned limit) override;
  unsigned GetEntriesPerMinLimit() const override;
  unsigned GetMaxDaysAlive() const override;
  bool IsLogEnabled(std::wstring const& id) override;
  int GetLogStreamState(std::wstring const& id) override;
  void EnumerateLogStreamIds(std::function<void(std::wstring const&)> const& visit) override;
  bool SetLogEnabled(std::wstring const& id, bool enabled) override;
  bool StackDumpInDebugEnabled() override;
  std::wstring GetLogSettingsPath() override;

  void LogRecord(std::string_view const& text) override;
  void LogRecord(std::wstring_view const& text) override;
  void LogRecord(std::wstring&& text) override;
  void LogRecord(wchar_t const* id, wchar_t const* subId, wchar_t const* message) override;
  void LogRecord(std::string_view const& text, int level) override;
  void LogRecord(std::wstring_view const& text, int level) override;
  void LogRecord(std::wstring&& text, int level) override;

  void LogBacktrace(wchar_t const* text) override;
  void LogBacktrace(wchar_t const* text, unsigned length) override;
  void LogBacktrace(std::wstring const& text) override;
  void LogBacktrace(char const* text) override;
  void LogBacktrace(char const* text, unsigned length) override;
  void LogBacktrace(std::string const& text) override;
  void LogRecordDirect(char const* text) override;
  void LogRecordDirect(char const* text, unsigned length) override;

  void SetSniffer(IDebugLogSniffer* sniffer) override;
  IDebugLogSniffer* GetSniffer() override;
  std::uint64_t AddCallbackSniffer(IDebugLogCallbackSniffer* sniffer) override;
  IDebugLogCallbackSniffer* GetCallbackSniffer(std::uint64_t id) override;
  void RemoveCallbackSniffer(std::uint64_t id) override;
  void AddLogOpenCallback(std::function<void()> callback) override;
  std::wstring ProceedToWriteNextLogFile() override;
  std::wstring GetCurrentLogFilePath() override;

  // The configuration in force.
  std::wstring const& AppFolder() const { return appFolder_; }
  std::wstring const& LogFolder() const { return logFolder_; }
  std::wstring const& LogName() const { return logName_; }
  std::uint64_t SegmentSize() const { return segmentSize_; }
  std::uint64_t TotalBytesLimit() const { return totalBytesLimit_; }
  bool TimeLogging() const { return timeLogging_; }
  bool ThreadIdLogging() const { return threadIdLogging_; }
  bool UseFilesFilter() const { return useFilesFilter_; }
  bool WriteToDisk() const { return writeToDisk_; }

  // The target a crash handler writes its last line to.
  std::shared_ptr<DirectLineTarget> DirectTarget() const { return direct_; }
  // Cleanup passes finished so far (lets a caller wait for one).
  std::uint64_t CompletedCleanupPasses() const { return cleanupPassesDone_.load(); }

  // The regular expression that picks this log's segment files in the log
  // folder (whole name, ignoring case).
  static std::wstring SegmentFileExpression(std::wstring const& logName);

  // Spare record shells kept for reuse, and the largest text buffer kept.
  static constexpr std::size_t kMaxSpareRecords = 4096;
  static constexpr std::size_t kMaxSpareText = 1024;
  // The writer's short wait while records come, and how many empty ones
  // it takes before it sleeps until woken.
  static constexpr std::chrono::milliseconds kNap{2};
  static constexpr int kNapsBeforeSleep = 50;
  // Seconds between attempts to open a log file after a failed open.
  static constexpr std::int64_t kReopenRetrySeconds = 5;

 private:
  void _InitCommon(wchar_t const* appFolder);
  void _InitNames(wchar_t const* appFolder);
  void _StartWriter();
  void _WritingThreadBody();
  void _ProcessBatch(std::size_t count);
  void _DoLogRoutine(LogItem const& item);
  void _OnWriterWake();
  // Takes the text from `owned` when given (moved), else copies `text`.
  void _LogRecord(std::wstring_view text, std::wstring* owned, int level) EXCLUDES(queueMutex_);
  LogItem& _QueueSlot() REQUIRES(queueMutex_);
  void _QueueUnlimited(LogItem&& item) EXCLUDES(queueMutex_);
  void _ReportStreamQuery(std::wstring const& id, std::wstring&& text);
  std::int64_t _Now() const;

  // Files (debug_log_files.cpp).
  void _ReadLogSettings();
  void _ApplySettings(std::string const& content);
  void _CreateDefaultSettingsFile(std::wstring const& path);
  void _CheckAndMakeFolderName();
  void _OpenLog();
  void _CloseLog();
  void _CheckSizeAndReopenLog();
  void _RetryOpenIfDue();
  void _StartCleanupPass();
  void _FileCleanupPass();
  std::wstring _MakeLogFilePath() const;
  void _FormatAndWriteLog(std::wstring_view text);
  void _WriteLog(std::wstring_view line);
  void _WriteBytes(char const* data, std::size_t size);
  void _FlushPending();
  // Local-time offset at a second, cached per second; also handed to the
  // direct-line target.
  std::int64_t _LocalOffset(std::int64_t unixSeconds);
  std::wstring _FormatRecord(LogItem const& item);

  // Sniffers.
  os::Mutex snifferMutex_;
  IDebugLogSniffer* sniffer_ GUARDED_BY(snifferMutex_) = nullptr;
  std::vector<std::pair<std::uint64_t, IDebugLogCallbackSniffer*>> callbackSniffers_
      GUARDED_BY(snifferMutex_);
  std::uint64_t nextCallbackSnifferId_ GUARDED_BY(snifferMutex_) = 0;

  // Queue; the lock also guards the minute window. In synchronous mode it
  // also serialises the writing that the writer thread does otherwise.
  os::Mutex queueMutex_;
  os::Mutex pathMutex_;  // the current file path
  std::condition_variable queueSignal_;
  // The queue is [0, queued_) of queue_; the items behind are spare shells
  // whose text buffers the next records reuse. batch_ is the writer's.
  std::vector<LogItem> queue_ GUARDED_BY(queueMutex_);
  std::size_t queued_ GUARDED_BY(queueMutex_) = 0;
  std::vector<LogItem> batch_;
  bool writerWaiting_ GUARDED_BY(queueMutex_) = false;
  bool stopRequested_ GUARDED_BY(queueMutex_) = false;
  std::wstring currentFilePath_ GUARDED_BY(pathMutex_);
  std::uint32_t recordsThisMinute_ GUARDED_BY(queueMutex_) = 0;
  std::int64_t windowMinute_ GUARDED_BY(queueMutex_) = 0;

  // Writer side: the writer thread's, or the callers' under the queue lock
  // in synchronous mode.
  std::shared_ptr<DirectLineTarget> direct_ = std::make_shared<DirectLineTarget>();
  std::atomic<std::uint64_t>& bytesInFile_ = direct_->byteCount;  // counted with direct lines
  std::thread writer_;
  std::atomic<bool> writerAlive_{false};
  int fd_ = -1;
  std::string pending_;  // UTF-8 waiting for one write
  std::atomic<bool> reopening_{false};
  std::atomic<bool> nextFileRequested_{false};
  std::int64_t lastOpenAttempt_ = 0;       // seconds of the log's clock
  std::int64_t offsetSecond_ = INT64_MIN;  // second whose local offset is known
  std::int64_t cachedOffset_ = 0;

  // Cleanup.
  std::atomic<bool> cleanerRunning_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> cleanupPassesDone_{0};

  // Configuration.
  DebugLogClock clock_;
  std::wstring appFolder_;
  std::wstring logFolder_;
  std::wstring logName_;
  bool segmented_ = true;
  std::uint64_t segmentSize_ = 1048576;
  std::uint64_t totalBytesLimit_ = 31457280;
  std::uint32_t maxDaysKeepAlive_ = 30;
  std::atomic<int> loggingLevel_{kDefaultLoggingLevel};
  bool timeLogging_ = true;
  bool threadIdLogging_ = true;
  bool useFilesFilter_ = true;
  std::atomic<unsigned> entriesPerMinute_{10000};
  bool writeToDisk_ = true;
  bool stackDumpInDebug_ = false;
  bool synchronous_ = false;
  bool checkSizeAfterWrite_ = true;

  // Log streams.
  os::Mutex statesMutex_;
  std::map<std::wstring, bool> states_ GUARDED_BY(statesMutex_);
  os::Mutex queriedMutex_;
  std::set<std::wstring> queried_ GUARDED_BY(queriedMutex_);

  os::Mutex openCallbacksMutex_;
  std::vector<std::function<void()>> logOpenCallbacks_ GUARDED_BY(openCallbacksMutex_);
  std::function<std::wstring()> headerText_;
  std::function<std::wstring()> footerText_;
};
