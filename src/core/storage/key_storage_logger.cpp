/*
 * Groups the changes of a key store by operationId and writes one log line per group from a thread
 * of its own. A notification puts the changes into groups_ and raises wakeUpFlag_; the thread
 * wakes, or times out after a second, and writes the groups that are old enough. lock_ guards the
 * map and the flag on both sides. Nothing is written until AddKeyStorage has started the thread.
 */
#include "core/storage/key_storage_logger.h"

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"

namespace Storage {

KeyStorageLogger::KeyStorageLogger(cmn::WallClock wallClock) : wallClock_(std::move(wallClock)) {}

KeyStorageLogger::~KeyStorageLogger() {
  if (running_.load()) {
    // No change may reach the logger once it is gone.
    store_->UnsubscribeValueChanged(subscriptionId_);
    // Cleared before SetEvent, so the woken thread finds it false at its loop test and goes on to
    // the final write. lock_ must not be held across the join, as the thread needs it to finish.
    running_ = false;
    SetEvent();
    thread_.join();
  }
  log_.reset();
  store_.reset();
}

void KeyStorageLogger::AddKeyStorage(std::shared_ptr<IKeyStorage> store,
                                     KeyStorageLoggerInfo const& info) {
  os::MutexLock lock(lock_);
  // A null store leaves the logger unstarted, so a later call can still attach one.
  if (running_.load() || !store) return;
  store_ = std::move(store);
  IDebugLog::CreateParameters parameters;
  parameters.logFolderPath = info.logFolderPath;
  parameters.logName = info.fileNamePrefix;
  parameters.segmentSize = kSegmentSize;
  parameters.totalBytesLimit = info.totalBytesLimit;
  parameters.maxDaysKeepAlive = info.retentionDays;
  parameters.timeLogging = false;
  parameters.threadIdLogging = false;
  parameters.useFilesFilter = false;
  log_ = IDebugLog::Create(parameters, nullptr);
  subscriptionId_ = store_->SubscribeAnyValueChanged(
      [this](std::vector<NotifyStruct> const& changes) { ValuesChangedNotification(changes); });
  // Set before the thread starts: NotifyGroupProc tests it first and would otherwise write once
  // and end.
  running_ = true;
  thread_ = std::thread([this] { NotifyGroupProc(); });
}

void KeyStorageLogger::ValuesChangedNotification(std::vector<NotifyStruct> const& changes) {
  {
    os::MutexLock lock(lock_);
    for (NotifyStruct const& change : changes) {
      // WriteGroups dereferences the operationInfo of a group's first change, so a change without
      // one must not enter the map.
      if (!change.operationInfo) continue;
      // Age counts from the first change: changes at 0 s and 0.6 s are due together at 1 s. A
      // change that comes after its group was written opens a new group and so a further record.
      auto [group, made] = groups_.try_emplace(change.operationInfo->operationId);
      if (made) {
        group->second.firstLocalTime = LocalNow();
        group->second.firstClockTime = MonotonicClock::now();
      }
      group->second.changes.push_back(change);
    }
  }
  SetEvent();
}

void KeyStorageLogger::AddExternalStorageLoggingNotify(std::vector<NotifyStruct> const& changes) {
  // Both sources share groups_, so changes of two stores with the same operationId end in one
  // record.
  ValuesChangedNotification(changes);
}

void KeyStorageLogger::SetEvent() {
  {
    os::MutexLock lock(lock_);
    // Raised under the lock, so a thread between testing the flag and falling asleep cannot miss
    // the wake-up.
    wakeUpFlag_ = true;
  }
  wakeUp_.notify_all();
}

void KeyStorageLogger::NotifyGroupProc() {
  while (running_.load()) {
    os::MutexLock lock(lock_);
    // A new change wakes the thread at once, but its group is then too young and stays; the next
    // wait times out a second later, when the group is due.
    auto const deadline = MonotonicClock::now() + std::chrono::seconds(1);
    lock.WaitUntil(wakeUp_, deadline, [this] {
      lock_.AssertHeld();
      return wakeUpFlag_;
    });
    wakeUpFlag_ = false;
    WriteGroups(false);
  }
  // Stopping: what is held is written now rather than lost with the map.
  os::MutexLock lock(lock_);
  WriteGroups(true);
}

void KeyStorageLogger::WriteGroups(bool all) {
  auto const now = MonotonicClock::now();
  for (auto it = groups_.begin(); it != groups_.end();) {
    NotifyLog const& group = it->second;
    if (!all && now - group.firstClockTime < std::chrono::seconds(1)) {
      ++it;
      continue;
    }
    wchar_t stamp[32] = {};
    group.firstLocalTime.FormatDateTime(stamp, L'/', L':', L' ');
    // Refers into the group, which is why the group is erased after the record is written.
    OperationInfo const& info = *group.changes.front().operationInfo;
    log_->LogRecord(wstring_format(L"%ls @ %ls @ %ls @ %ls", stamp, info.userName.c_str(),
                                   info.operationName.c_str(), info.description.c_str()));
    it = groups_.erase(it);
  }
}

DateTime::UnpackedValue KeyStorageLogger::LocalNow() const {
  auto const since = cmn::ReadWallClock(wallClock_).time_since_epoch();
  std::int64_t const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::int64_t const localNs = DateTime::Time(ns).Local().Nanoseconds();
  DateTime::UnpackedValue local;
  // Whole milliseconds are kept: 1,234,567,890 ns becomes 1234 ms.
  local.SetTotalMillisecondsFromInteger(static_cast<std::uint64_t>(localNs / 1000000));
  return local;
}

std::shared_ptr<KeyStorageLogger> CreateKeyStorageLogger() {
  return std::make_shared<KeyStorageLogger>();
}

}  // namespace Storage
