#pragma once
// The disk check: once the brain has started and then every new wall-clock
// hour, and every new minute while error 5 stands, a file named by a fresh
// identifier is written into the working folder, read back, compared and
// deleted, and then the same in the brain's storage folder when that is
// another folder. A failed check raises error 5 in the brain's error list
// (the error events follow from the list) and a good one clears it, so the
// servers learn when the medium that holds the debug log or the store stops
// taking writes, or the device may not write its store (a folder of another
// owner, a full medium), from the start on, and within a minute when it
// takes them again.
//
//   VelClient::DiskWatchDog disk(brain);   // after the brain's Init; checks follow the
//                                          // started event, every new hour, and
//                                          // every new minute while error 5 stands
//
// Each check runs on a thread of its own, so that a slow or hanging medium
// never holds the event queue; at most one runs at a time, and a check due
// while one still runs is skipped. When no thread can be had, the check is
// logged as not started and the next hour tries again.
//
// Thread contract: construction, CheckDisk and destruction on the brain's
// queue thread (or its lifecycle owner while no queue thread runs). The
// check's thread touches only the file system, the debug log and the
// brain's error list. The destructor waits, without a time limit, for a
// check under way; that check then ends at its next step without raising or
// clearing the error.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/file_system.h"
#include "core/events/event_interfaces.h"

class IDebugLog;

namespace Core {
class BaseBrain;
}

namespace VelClient {

struct DiskWatchDogSetup {
  // The file system the check writes through; null: the process's.
  fs::IFS* files = nullptr;
  // Runs a check on a new thread and gives its handle; throws
  // std::system_error when no thread can be had. Empty: std::async with
  // std::launch::async.
  std::function<std::future<void>(std::function<void()>)> launch;
};

class DiskWatchDog {
 public:
  // The disk error in the brain's error list.
  static constexpr unsigned int kDiskErrorId = 5;

  // Registers the checks on the started, new-hour and new-minute events.
  // The folders checked are the environment's working folder and the
  // brain's storage folder.
  explicit DiskWatchDog(Core::BaseBrain& brain, DiskWatchDogSetup setup = {});
  ~DiskWatchDog();
  DiskWatchDog(const DiskWatchDog&) = delete;
  DiskWatchDog& operator=(const DiskWatchDog&) = delete;

  // Starts one check unless the previous one still runs.
  void CheckDisk();

 private:
  class TemporaryFile;

  void ThreadCheck();
  // One folder's part of the check; false when it failed (reported) or the
  // check was ended.
  bool CheckFolder(const std::wstring& folder);
  // Writes, reads back, compares and closes the check's file; a failure is
  // reported and ends the check.
  bool CheckFile(fs::IFile& file, const std::wstring& path, const std::string& id);
  void Report(const std::wstring& text, const std::wstring& path);
  void SetError(const std::wstring& text);
  // Records of level 0 always, others only with the "DiskWatchDog" stream on.
  void Log(int level, const std::wstring& text) const;

  Core::BaseBrain& brain_;
  fs::FsPointer processFiles_;
  fs::IFS* files_;
  std::function<std::future<void>(std::function<void()>)> launch_;
  std::shared_ptr<IDebugLog> log_;
  const bool verbose_;
  // The working folder, then the storage folder unless it is the same.
  const std::vector<std::wstring> folders_;
  std::atomic<bool> running_{true};
  std::future<void> pending_;
  Sync::EventHandlerId startedHandler_;
  Sync::EventHandlerId hourHandler_;
  Sync::EventHandlerId minuteHandler_;
};

}  // namespace VelClient
