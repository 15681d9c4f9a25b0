#pragma once
// The operation log: an audit trail of a key store. Every operation that
// changed values (all changes carrying one OperationInfo: a write, a batch,
// the writes under one context) becomes one record in log files of their
// own, written by the logger's thread once the operation is at least a
// second old:
//
//   2024/03/03 09:15:02.045 @ System @ SetupDeviceParams @ <description>
//
// The time is the local time of the operation's first change; changes
// without an OperationInfo are not logged. The files rotate at 50 MiB and
// are pruned by total size and age (the debug log's rules).
//
//   auto logger = Storage::CreateKeyStorageLogger();
//   logger->AddKeyStorage(store, {L"/data/operation_log", L"operation_log", 365, 0});
//
// Operations are aged by the monotonic clock, so a change of the wall clock
// neither holds records back nor writes them early; destroying the logger
// ends its subscription and writes every operation still held.
//
// Thread contract: any thread; the notification path only copies records
// under a lock. Destroy it on the store's owner thread (it unsubscribes).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread/annotated_mutex.h"
#include "base/time/date_time.h"
#include "base/time/wall_clock.h"
#include "core/storage/key_storage_records.h"

class IDebugLog;

namespace Storage {

class IKeyStorage;

inline constexpr wchar_t kDefFilenamePrefix[] = L"operation_log";

struct KeyStorageLoggerInfo {
  // Made by the caller.
  std::wstring logFolderPath;
  std::wstring fileNamePrefix = kDefFilenamePrefix;
  // Files whose name date is older are deleted; 0 keeps any age.
  std::uint32_t retentionDays = 365;
  // For all files together; 0 is no limit.
  std::uint64_t totalBytesLimit = 0;
};

class KeyStorageLogger {
 public:
  static constexpr wchar_t const* DefFilenamePrefix = kDefFilenamePrefix;
  // Bytes per log file.
  static constexpr std::uint64_t kSegmentSize = 52428800;

  using MonotonicClock = std::chrono::steady_clock;

  struct NotifyLog {
    DateTime::UnpackedValue firstLocalTime;
    MonotonicClock::time_point firstClockTime;
    std::vector<NotifyStruct> changes;
  };

  // The wall clock gives the records' times (local time of its reading).
  explicit KeyStorageLogger(cmn::WallClock wallClock = {});
  ~KeyStorageLogger();
  KeyStorageLogger(KeyStorageLogger const&) = delete;
  KeyStorageLogger& operator=(KeyStorageLogger const&) = delete;

  // Attaches the store and starts the log; later calls do nothing.
  void AddKeyStorage(std::shared_ptr<IKeyStorage> store, KeyStorageLoggerInfo const& info);
  void ValuesChangedNotification(std::vector<NotifyStruct> const& changes);
  // The same for the changes of a further store.
  void AddExternalStorageLoggingNotify(std::vector<NotifyStruct> const& changes);
  void SetEvent();
  // The writer thread's body.
  void NotifyGroupProc();

 private:
  // Writes the groups at least a second old (all of them with `all`).
  void WriteGroups(bool all) REQUIRES(lock_);
  DateTime::UnpackedValue LocalNow() const;

  std::shared_ptr<IKeyStorage> store_;
  std::shared_ptr<IDebugLog> log_;
  os::Mutex lock_;
  std::condition_variable wakeUp_;
  std::map<std::wstring, NotifyLog> groups_ GUARDED_BY(lock_);
  std::atomic<bool> running_{false};
  bool wakeUpFlag_ GUARDED_BY(lock_) = false;
  std::thread thread_;
  unsigned subscriptionId_ = 0;
  cmn::WallClock wallClock_;
};

std::shared_ptr<KeyStorageLogger> CreateKeyStorageLogger();

}  // namespace Storage
