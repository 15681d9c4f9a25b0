#include "device/disk/disk_watchdog.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/core/environment.h"
#include "base/fs/file_system.h"
#include "base/fs/paths.h"
#include "base/text/random.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"

namespace VelClient {

namespace {

constexpr wchar_t kLogPrefix[] = L"DiskWatchDog: ";
constexpr wchar_t kLogStream[] = L"DiskWatchDog";

constexpr wchar_t kCreateFailed[] = L"Failed to create and open the file on disk";
constexpr wchar_t kWriteFailed[] = L"Failed to write to the file on disk";
constexpr wchar_t kReadFailed[] = L"Failed to read from the file on disk";
constexpr wchar_t kCloseFailed[] = L"Failed to close the file on disk";
constexpr wchar_t kFilesystemException[] = L"Filesystem exception occurred while checking disk";
constexpr wchar_t kOtherException[] = L"Other exception occurred while checking disk";

// Longer than the identifier's line, so that a longer content reads as a
// mismatch rather than as the identifier.
constexpr std::uint32_t kReadLimit = 64;

std::vector<std::wstring> FoldersOf(const Core::BaseBrain& brain) {
  const std::wstring working = Environment()->GetWorkingPath();
  const std::wstring storage = brain.GetInfo().GetStoragePath();
  if (fs::EnsureNoTrailingSlash(storage) == fs::EnsureNoTrailingSlash(working)) return {working};
  return {working, storage};
}

std::future<void> LaunchAsync(std::function<void()> job) {
  return std::async(std::launch::async, std::move(job));
}

// The first line of the file (without its line feed); empty when it cannot
// be read.
std::string ReadFirstLine(fs::IFS& files, const std::wstring& path) {
  std::unique_ptr<fs::IFile> file =
      files.OpenFile(path.c_str(), fs::kOpenRead | fs::kOpenExisting, 0);
  if (!file) return {};
  std::string text(kReadLimit, '\0');
  std::uint32_t filled = 0;
  while (filled < kReadLimit) {
    std::uint32_t count = 0;
    if (!file->Read(text.data() + filled, kReadLimit - filled, count) || count == 0) break;
    filled += count;
  }
  static_cast<void>(file->Close());
  text.resize(filled);
  return text.substr(0, text.find('\n'));
}

}  // namespace

// The check's file, closed and deleted however the check ends, the deletion
// logged. A deletion that fails (a medium that became read-only) is logged
// and left: it must not end the check, let alone the program.
class DiskWatchDog::TemporaryFile {
 public:
  TemporaryFile(const DiskWatchDog& owner, std::wstring path, std::unique_ptr<fs::IFile> file)
      : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}
  ~TemporaryFile() {
    file_.reset();
    if (owner_.files_->DelFile(path_.c_str())) {
      owner_.Log(4, L"Temporary file deleted: " + path_);
    } else {
      owner_.Log(0, wstring_format(L"Failed to delete temporary file: %ls (error %u)",
                                   path_.c_str(), owner_.files_->GetLastError()));
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  fs::IFile& File() { return *file_; }

 private:
  const DiskWatchDog& owner_;
  const std::wstring path_;
  std::unique_ptr<fs::IFile> file_;
};

DiskWatchDog::DiskWatchDog(Core::BaseBrain& brain, DiskWatchDogSetup setup)
    : brain_(brain),
      files_(setup.files != nullptr ? setup.files : processFiles_.operator->()),
      launch_(setup.launch ? std::move(setup.launch) : LaunchAsync),
      log_(Environment()->DebugLog()),
      verbose_(log_ != nullptr && log_->IsLogEnabled(kLogStream)),
      folders_(FoldersOf(brain)) {
  startedHandler_ = brain_.AddEventHandler(Sync::kCoreStartedEventId,
                                           [this](const Sync::Event&) { CheckDisk(); });
  hourHandler_ =
      brain_.AddEventHandler(Sync::kNewHourEventId, [this](const Sync::Event&) { CheckDisk(); });
  // While the error stands, a medium that takes files again (space freed,
  // remounted writable) reaches the servers within a minute, not an hour.
  minuteHandler_ = brain_.AddEventHandler(Sync::kNewMinuteEventId, [this](const Sync::Event&) {
    if (brain_.GetErrorList().count(kDiskErrorId) != 0) CheckDisk();
  });
}

DiskWatchDog::~DiskWatchDog() {
  running_ = false;
  brain_.RemoveEventHandler(startedHandler_);
  brain_.RemoveEventHandler(hourHandler_);
  brain_.RemoveEventHandler(minuteHandler_);
  if (!pending_.valid()) return;
  // A hanging medium holds the shutdown here; the log tells why.
  if (pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    Log(0, L"Waiting for the disk check under way to end");
  pending_.wait();
}

void DiskWatchDog::CheckDisk() {
  if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  try {
    pending_ = launch_([this] { ThreadCheck(); });
  } catch (const std::system_error& e) {
    // Not deferred: a deferred check would never run and would hold back
    // every later one.
    pending_ = std::future<void>();
    Log(0, L"Cannot start a disk check, the next hour tries again: " + text::UTF8_UTF16(e.what()));
  }
}

void DiskWatchDog::ThreadCheck() {
  if (!running_) return;
  try {
    for (const std::wstring& folder : folders_)
      if (!CheckFolder(folder)) return;
    if (running_) brain_.RemoveError(kDiskErrorId);
  } catch (const std::filesystem::filesystem_error& e) {
    if (!running_) return;
    SetError(kFilesystemException);
    Log(0, std::wstring(kFilesystemException) + L": " + text::UTF8_UTF16(e.what()));
  } catch (const std::exception& e) {
    if (!running_) return;
    SetError(kOtherException);
    Log(0, std::wstring(kOtherException) + L": " + text::UTF8_UTF16(e.what()));
  }
}

bool DiskWatchDog::CheckFolder(const std::wstring& folder) {
  const std::wstring id = Random::UUIDdata::MakeNewUuid(nullptr);
  const std::wstring path = fs::JoinPaths(folder, id);
  Log(4, L"Trying to write to temporary file: " + path);
  std::unique_ptr<fs::IFile> file =
      files_->OpenFile(path.c_str(), fs::kOpenWrite | fs::kOpenTruncate, 0);
  if (!file) {
    Report(kCreateFailed, path);
    return false;
  }
  TemporaryFile temporary(*this, path, std::move(file));
  return CheckFile(temporary.File(), path, text::UTF16_UTF8(id));
}

bool DiskWatchDog::CheckFile(fs::IFile& file, const std::wstring& path, const std::string& id) {
  const std::string content = id + "\n";
  std::uint32_t written = 0;
  // Flushed to the medium: a cache that takes the bytes says nothing of it.
  const bool writeOk =
      file.Write(content.data(), static_cast<std::uint32_t>(content.size()), written) &&
      file.Flush();
  if (!running_) return false;
  const wchar_t* failed = nullptr;
  if (!writeOk) {
    failed = kWriteFailed;
  } else if (ReadFirstLine(*files_, path) != id) {
    failed = kReadFailed;
  } else if (!file.Close()) {
    failed = kCloseFailed;
  }
  if (!running_) return false;
  if (failed != nullptr) {
    Report(failed, path);
    return false;
  }
  Log(4, L"Successfully written to temporary file: " + path);
  return true;
}

void DiskWatchDog::Report(const std::wstring& text, const std::wstring& path) {
  SetError(text);
  Log(0, text + L": " + path);
}

void DiskWatchDog::SetError(const std::wstring& text) { brain_.SetError(kDiskErrorId, text); }

void DiskWatchDog::Log(int level, const std::wstring& text) const {
  if (log_ == nullptr || (level != 0 && !verbose_)) return;
  log_->LogRecord(kLogPrefix + text, level);
}

}  // namespace VelClient
