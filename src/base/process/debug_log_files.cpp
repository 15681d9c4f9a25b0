// The file side of the debug log: settings file, log folder, file names,
// header block and END banner, rotation and cleanup passes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "base/core/build_info.h"
#include "base/fs/dir_list.h"
#include "base/fs/file_system.h"
#include "base/fs/paths.h"
#include "base/json/json_value.h"
#include "base/process/debug_log.h"
#include "base/text/num_format.h"
#include "base/text/text.h"
#include "base/thread/thread_pool.h"
#include "base/time/date_time.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::size_t kMaxHeaderLine = 511;
constexpr std::size_t kWriteChunk = 64 * 1024;

constexpr wchar_t kDefaultLogFolder[] = L"/var/log/";
constexpr wchar_t kTestStreamId[] = L"TestLogStreamId";

std::int64_t SecondsOf(std::int64_t ns) {
  std::int64_t const q = ns / kNanosPerSecond;
  return (ns % kNanosPerSecond != 0 && ns < 0) ? q - 1 : q;
}

// Local broken-down time of a wall-clock reading, with its milliseconds.
DateTime::UnpackedValue LocalValue(std::int64_t ns) {
  std::int64_t const seconds = SecondsOf(ns);
  std::tm tm{};
  DateTime::LocalTime(&tm, static_cast<std::time_t>(seconds));
  DateTime::UnpackedValue value(tm);
  value.millisecond = static_cast<std::uint16_t>((ns - seconds * kNanosPerSecond) / 1000000);
  return value;
}

std::wstring NameValueLine(wchar_t const* name, std::wstring const& value) {
  std::wstring line(name);
  line += value;
  if (line.size() > kMaxHeaderLine) line.resize(kMaxHeaderLine);
  return line;
}

template <class T>
std::wstring Decimal(T value) {
  wchar_t digits[24];
  cmn::uint2ch(value, digits);
  return digits;
}

// Escapes every character the ECMAScript grammar gives a meaning.
std::wstring EscapeForExpression(std::wstring const& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (std::wstring_view(L"\\^$.|?*+()[]{}-/").find(c) != std::wstring_view::npos) out += L'\\';
    out += c;
  }
  return out;
}

}  // namespace

std::wstring CDebugLog::SegmentFileExpression(std::wstring const& logName) {
  return L"^" + EscapeForExpression(logName) + L"(-[0-9]+)+ ([0-9]{2}_)+[0-9]{2}\\.[0-9]{3}\\.log$";
}

// ---------------------------------------------------------------------------
// Settings

void CDebugLog::_InitNames(wchar_t const* appFolder) {
  appFolder_ = appFolder ? std::wstring(appFolder)
                         : fs::GetFileParentPathW(fs::GetRunningModuleNameW(true, false, 0));
  logName_ = fs::GetRunningModuleNameW(false, true, 0);
}

std::wstring CDebugLog::GetLogSettingsPath() {
  std::wstring path = appFolder_ + L"/" + logName_ + L".log_settings.json";
  fs::EnsureNormalizedFilePath(path);
  return path;
}

void CDebugLog::_ReadLogSettings() {
  std::wstring const path = GetLogSettingsPath();
  fs::FsPointer fileSystem;
  std::unique_ptr<fs::IFile> file =
      fileSystem->OpenFile(path.c_str(), fs::kOpenRead | fs::kOpenExisting, 0);
  // Defaults go only where no file exists: a file that exists but cannot be
  // opened now (permissions, too many files) keeps its content.
  if (!file && fileSystem->GetLastError() == ENOENT) {
    _CreateDefaultSettingsFile(path);
    file = fileSystem->OpenFile(path.c_str(), fs::kOpenRead | fs::kOpenExisting, 0);
  }
  std::string content;
  if (file) {
    std::uint64_t size = 0;
    if (file->GetSize(size) && size <= 0xFFFFFFFFu) {
      content.resize(static_cast<std::size_t>(size));
      std::uint32_t count = 0;
      if (!file->Read(content.data(), static_cast<std::uint32_t>(size), count) || count != size)
        content.clear();
    }
    fs::Destroy(file);
  }
  _ApplySettings(content);
  _CheckAndMakeFolderName();
  // Usually the folder exists already; any other failure shows as a log file
  // that cannot be opened.
  static_cast<void>(fileSystem->CreateDir(logFolder_.c_str()));
}

void CDebugLog::_ApplySettings(std::string const& content) {
  JSON::Value root;
  if (content.empty() || !JSON::Value::Parse(content, root)) root.Clear();
  std::wstring folder = root.TryGet<std::wstring>(L"LogFolderPath", kDefaultLogFolder);
  if (auto const segment = root.TryGetOpt<unsigned long long>(L"LogSegmentSize")) {
    segmentSize_ = *segment;
    segmented_ = segmentSize_ != 0;
  }
  totalBytesLimit_ = root.TryGet<unsigned long long>(L"TotalBytesLimit", totalBytesLimit_);
  maxDaysKeepAlive_ = root.TryGet<unsigned int>(L"MaxDaysKeepAlive", maxDaysKeepAlive_);
  loggingLevel_ = root.TryGet<int>(L"LoggingLevel", loggingLevel_.load());
  timeLogging_ = root.TryGet<bool>(L"TimeLogging", timeLogging_);
  threadIdLogging_ = root.TryGet<bool>(L"ThreadIdLogging", threadIdLogging_);
  useFilesFilter_ = root.TryGet<bool>(L"UseFilesFilter", useFilesFilter_);
  entriesPerMinute_ = root.TryGet<unsigned int>(L"EntriesPerMinute", entriesPerMinute_.load());
  writeToDisk_ = root.TryGet<bool>(L"WriteToDisk", writeToDisk_);
  stackDumpInDebug_ = root.TryGet<bool>(L"StackDumpInDebug", stackDumpInDebug_);

  if (JSON::Value const* states =
          root.Type() == JSON::ObjectType_Object ? root.Find(L"LogStates") : nullptr;
      states && states->Type() == JSON::ObjectType_Array) {
    os::MutexLock lock(statesMutex_);
    for (unsigned long long i = 0; i < states->ArraySize(); ++i) {
      JSON::Value const& item = (*states)[i];
      std::wstring id = kTestStreamId;
      bool enabled = false;
      if (item.Type() == JSON::ObjectType_Object && item.ObjectSize() == 1) {
        item.EnumSubObjects([&](std::wstring const& key, JSON::Value const& value) {
          id = key;
          if (value.Type() == JSON::ObjectType_Literal || value.Type() == JSON::ObjectType_Int)
            JSON::Value::TryConvert(value, enabled);
        });
      }
      if (!id.empty()) states_[id] = enabled;
    }
  }
  fs::EnsureTrailingSlash(folder);
  logFolder_ = folder + logName_ + L".logs";
}

void CDebugLog::_CreateDefaultSettingsFile(std::wstring const& path) {
  JSON::Value root;
  root.SetTypeObject();
  root[L"LogFolderPath"] = kDefaultLogFolder;
  root[L"LogSegmentSize"] = 1048576ULL;
  root[L"TotalBytesLimit"] = 31457280ULL;
  root[L"MaxDaysKeepAlive"] = 30U;
  root[L"LoggingLevel"] = 2;
  root[L"TimeLogging"] = true;
  root[L"ThreadIdLogging"] = true;
  root[L"UseFilesFilter"] = true;
  root[L"EntriesPerMinute"] = 10000U;
  root[L"WriteToDisk"] = true;
  JSON::Value& states = root[L"LogStates"];
  states.SetTypeArray();
  {
    os::MutexLock lock(statesMutex_);
    std::map<std::wstring, bool> entries = states_;
    if (entries.empty()) entries.emplace(kTestStreamId, false);
    unsigned index = 0;
    states.SetArraySize(static_cast<unsigned>(entries.size()), JSON::ObjectType_Object);
    for (auto const& [id, enabled] : entries) states[index++][id] = enabled;
  }
  std::string const text = text::UTF16_UTF8(root.GetString());
  fs::FsPointer fileSystem;
  std::unique_ptr<fs::IFile> file =
      fileSystem->OpenFile(path.c_str(), fs::kOpenWrite | fs::kOpenTruncate, 0);
  if (!file) return;
  // Without the file the defaults stay in force all the same; the log has
  // nowhere to report a failure of its own settings file.
  std::uint32_t written = 0;
  static_cast<void>(file->Write(text.data(), static_cast<std::uint32_t>(text.size()), written));
  static_cast<void>(file->Flush());
  fs::Destroy(file);
}

void CDebugLog::_CheckAndMakeFolderName() {
  fs::EnsureNoTrailingSlash(logFolder_);
  std::wstring base = appFolder_;
  fs::EnsureNoTrailingSlash(base);
  if (logFolder_.empty() || logFolder_ == L".")
    logFolder_ = base;
  else if (logFolder_[0] != L'/')
    logFolder_ = base + L"/" + logFolder_;
  fs::EnsureNormalizedFilePath(logFolder_);
  fs::EnsureNoTrailingSlash(logFolder_);
}

// ---------------------------------------------------------------------------
// Files

std::wstring CDebugLog::GetCurrentLogFilePath() {
  os::MutexLock lock(pathMutex_);
  return currentFilePath_;
}

std::wstring CDebugLog::ProceedToWriteNextLogFile() {
  std::wstring path = GetCurrentLogFilePath();
  if (!nextFileRequested_.exchange(true)) {
    { os::MutexLock lock(queueMutex_); }  // the writer is waiting or will look
    queueSignal_.notify_all();
  }
  return path;
}

std::wstring CDebugLog::_MakeLogFilePath() const {
  std::wstring path = logFolder_;
  if (!path.empty()) path += L'/';
  path += logName_;
  if (segmented_) {
    wchar_t stamp[32];
    LocalValue(_Now()).FormatDateTime(stamp, L'-', L'_', L' ');
    path += L'-';
    path += stamp;
  }
  path += L".log";
  return path;
}

void CDebugLog::_OpenLog() {
  std::wstring const path = _MakeLogFilePath();
  // Published once the file is open and has its header (or names the file
  // whose open failed): a caller who sees the path finds the file.
  auto const publishPath = [&] {
    os::MutexLock lock(pathMutex_);
    currentFilePath_ = path;
  };
  lastOpenAttempt_ = SecondsOf(_Now());
  std::string const narrow = text::UTF16_UTF8(path);
  int fd = -1;
  if (segmented_) {
    // A name already taken (two rotations within one millisecond, or a clock
    // stepped back) is continued, never truncated.
    fd = open(narrow.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) fd = open(narrow.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    fd = open(narrow.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  }
  bytesInFile_ = 0;
  if (fd < 0) {
    publishPath();
    return;
  }
  off_t const end = lseek(fd, 0, SEEK_END);
  bytesInFile_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  fd_ = fd;
  direct_->Attach(fd);

  _FormatAndWriteLog(L"------------------------<<< BUILD VER >>>------------------------");
  _FormatAndWriteLog(build::wversion_string);
  _FormatAndWriteLog(L"-----------------------<<< COMMIT HASH >>>-----------------------");
  _FormatAndWriteLog(build::wcommit_hash_string);
  _FormatAndWriteLog(L"----------------------<<< LOG PARAMETERS >>>---------------------");
  _FormatAndWriteLog(NameValueLine(L"App Folder Path : ", appFolder_));
  _FormatAndWriteLog(NameValueLine(L"Log Folder Path : ", logFolder_));
  _FormatAndWriteLog(NameValueLine(L"Debug Log Name  : ", logName_));
  _FormatAndWriteLog(NameValueLine(L"Logger severity level      : ",
                                   Decimal(static_cast<std::uint32_t>(GetLogLevel()))));
  _FormatAndWriteLog(NameValueLine(L"Max days to keep files     : ", Decimal(maxDaysKeepAlive_)));
  _FormatAndWriteLog(NameValueLine(L"Max total bytes in files   : ",
                                   Decimal(static_cast<std::uint64_t>(totalBytesLimit_))));
  _FormatAndWriteLog(NameValueLine(L"Max bytes per log file     : ",
                                   Decimal(static_cast<std::uint64_t>(segmentSize_))));
  _FormatAndWriteLog(NameValueLine(L"Max log records per minute : ",
                                   Decimal(static_cast<std::uint32_t>(GetEntriesPerMinLimit()))));
  _FormatAndWriteLog(L"------------------------<<< BEGIN LOG >>>------------------------");
  if (headerText_) {
    std::wstring const extra = headerText_();
    if (!extra.empty()) _FormatAndWriteLog(extra);
  }
  publishPath();
  std::vector<std::function<void()>> callbacks;
  {
    os::MutexLock lock(openCallbacksMutex_);
    callbacks = logOpenCallbacks_;
  }
  for (auto const& callback : callbacks) callback();
}

void CDebugLog::_CloseLog() {
  if (fd_ < 0) return;
  _FlushPending();
  // From here a direct line would land among the closing lines or after
  // them: it goes nowhere until the next file is open.
  direct_->Detach();
  if (footerText_) _FormatAndWriteLog(footerText_());
  _FormatAndWriteLog(L"-------------------------<<< END LOG >>>-------------------------");
  fsync(fd_);
  close(fd_);
  fd_ = -1;
  // A rotation keeps the old path until the next file is open, so that a
  // caller never sees an empty path between the two.
  if (reopening_.load()) return;
  os::MutexLock lock(pathMutex_);
  currentFilePath_.clear();
}

void CDebugLog::_CheckSizeAndReopenLog() {
  if (reopening_.load()) return;
  bool const due = (segmented_ && bytesInFile_.load() > segmentSize_) || nextFileRequested_.load();
  if (!due) return;
  reopening_ = true;
  // Taken before the new path shows: a request made once a caller has seen
  // it asks for one more file and is not lost.
  nextFileRequested_ = false;
  _FlushPending();
  _CloseLog();
  _OpenLog();
  _StartCleanupPass();
  reopening_ = false;
}

void CDebugLog::_RetryOpenIfDue() {
  if (fd_ >= 0 || reopening_.load()) return;
  std::int64_t const now = SecondsOf(_Now());
  std::int64_t const since = now - lastOpenAttempt_;
  if (since < kReopenRetrySeconds && since > -kReopenRetrySeconds) return;
  _OpenLog();
  if (fd_ >= 0) _StartCleanupPass();
}

void CDebugLog::_WriteLog(std::wstring_view line) {
  if (fd_ < 0) return;
  std::string const bytes = text::UTF16_UTF8(line);
  pending_ += bytes;
  bytesInFile_ += bytes.size();
  if (pending_.size() >= kWriteChunk) _FlushPending();
}

void CDebugLog::_FlushPending() {
  if (pending_.empty()) return;
  if (fd_ >= 0) _WriteBytes(pending_.data(), pending_.size());
  pending_.clear();
}

void CDebugLog::_WriteBytes(char const* data, std::size_t size) {
  while (size > 0) {
    ssize_t const written = write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the rest of the line is lost; the log goes on
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// ---------------------------------------------------------------------------
// Cleanup

void CDebugLog::_StartCleanupPass() {
  if (!writeToDisk_ || stopping_.load()) return;
  bool idle = false;
  // Marked before the thread exists, so destruction cannot miss a pass that
  // has been started but has not run yet.
  if (!cleanerRunning_.compare_exchange_strong(idle, true)) return;
  if (!os::CThreadPool::QueueUserWorkItem(this, &CDebugLog::_FileCleanupPass))
    cleanerRunning_ = false;
}

void CDebugLog::_FileCleanupPass() {
  using Files = Dir::MapContainerWrapper::Type;
  std::shared_ptr<Files> files;
  if (useFilesFilter_) {
    Dir::List<Dir::AddByRegexFilter, Dir::MapContainerWrapper> listing(
        logFolder_, SegmentFileExpression(logName_), Dir::kListFiles);
    files = listing.GetContainer();
  } else {
    Dir::List<Dir::AddAllNamesFilter, Dir::MapContainerWrapper> listing(logFolder_,
                                                                        Dir::kListFiles);
    files = listing.GetContainer();
  }
  if (!files) files = std::make_shared<Files>();
  std::uint64_t total = 0;
  for (auto const& entry : *files) total += entry.second.size;

  fs::FsPointer fileSystem;
  auto pause = [this] {
    for (int i = 0; i < 10 && !stopping_.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // The file being written is never a candidate, whatever its name says
  // about its age.
  std::wstring const current = GetCurrentLogFilePath();
  auto deletable = [&](Files::iterator it) { return it->first != current; };

  if (totalBytesLimit_ != 0) {
    auto it = files->begin();
    while (!stopping_.load() && files->size() > 1 && total > totalBytesLimit_ &&
           it != files->end()) {
      if (!deletable(it)) {
        ++it;
        continue;
      }
      // A file that cannot be deleted leaves the pass's list and sum all the
      // same, so the pass never stops on it; the next pass meets it again.
      static_cast<void>(fileSystem->DelFile(it->first.c_str()));
      total -= it->second.size;
      it = files->erase(it);
      pause();
    }
  }

  if (maxDaysKeepAlive_ != 0) {
    std::int64_t today = -1;
    try {
      today = LocalValue(_Now()).GetDateAsInteger();
    } catch (std::exception const&) {
      today = -1;  // a clock before 1970 gives no age to compare with
    }
    std::int64_t const threshold = today - static_cast<std::int64_t>(maxDaysKeepAlive_);
    auto it = files->begin();
    while (today >= 0 && !stopping_.load() && files->size() > 1 && it != files->end()) {
      std::wstring const& path = it->first;
      if (!deletable(it)) {
        ++it;
        continue;
      }
      if (path.size() <= 26) break;
      DateTime::UnpackedValue date;
      if (!date.SetDateFromString(std::wstring_view(path).substr(path.size() - 27, 10), L'-'))
        break;
      std::int64_t day = 0;
      try {
        day = date.GetDateAsInteger();
      } catch (std::exception const&) {
        ++it;  // a date before 1970 has no day number: leave the file alone
        continue;
      }
      if (day >= threshold) break;
      static_cast<void>(fileSystem->DelFile(path.c_str()));  // as in the size rule
      it = files->erase(it);
      pause();
    }
  }
  ++cleanupPassesDone_;
  cleanerRunning_ = false;  // nothing of this object is touched after this
}
