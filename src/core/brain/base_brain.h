#pragma once
// The event core: the spine every piece of application logic runs on. It
// owns the event queue and its one worker thread, the handler registry
// (BrainDispatcher), the key-value store with its thread check, proxy,
// disk filer and operation log, the core settings "BaseBrainConfig", the
// wall-clock ticks, the error list, the core statistics, the watchdog and
// the table of controllers. The device's root object derives from it,
// calls the core's Init first and Deinit last.
//
//   Core::BaseBrain brain(info);   // on the main thread, which owns the lifecycle
//   brain.Init();                  // storage read, settings, handlers
//   brain.Start();                 // queue thread runs; 110002 is queued; ticks begin
//   ...
//   brain.Stop();                  // queue drained and closed; 110003 runs here
//   brain.Deinit();                // handlers dropped, controllers deleted
//
// Thread contract: Init, Start, Stop, Deinit and destruction: the thread
// that built the core. The event operations: see BrainDispatcher. The error
// operations and GetServicesControlState: any thread. The direct store and
// the other redundancy operations: the queue thread (the proxy store: any
// thread). OnNewSecondTimer: the timer thread (and once Start).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/core/err_info.h"
#include "base/fs/file_system.h"
#include "base/thread/annotated_mutex.h"
#include "base/time/wall_clock.h"
#include "core/brain/base_brain_info.h"
#include "core/brain/controller.h"
#include "core/brain/redundancy_control.h"
#include "core/events/brain_dispatcher.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/redundancy_records.h"
#include "metrics/registry.h"

class IHardwareComputation;
class StatisticCollector;
namespace cmn {
class SimpleTimerCb;
class SimpleTimerManager;
}  // namespace cmn
namespace Storage {
class IKeyStorageFiler;
class KeyStorageLogger;
class KeyStorageSelfCheck;
struct OperationInfo;
struct UnreadValueFile;
}  // namespace Storage

namespace Core {

class NetController;
class WatchDog;

// The storage keys never synchronised between redundant peers.
extern std::set<std::wstring> const Def_ItemsExcludedFronRedundancySync;

class BaseBrain : public BrainDispatcher {
 public:
  static constexpr wchar_t kStorageReadFailure[] = L"CANNOT READ STORAGE - JSON FILE(S) CORRUPTED";
  static constexpr wchar_t kStorageFolderFailure[] = L"CANNOT CREATE STORAGE FOLDER";
  static constexpr wchar_t kStorageWriteFailure[] = L"CANNOT WRITE STORAGE FOLDER";

  // Builds what needs no file access; starts no thread.
  explicit BaseBrain(BaseBrainInfo const& info = {});
  // Stops the watchdog, the ticks and the queue (without dispatching what
  // is pending) before anything else goes; controllers are deleted by
  // Deinit, not here.
  ~BaseBrain() override;

  // Creates the storage folders, reads the store from disk, stores the
  // settings, makes the watchdog and the operation log, registers the
  // framework handlers. A store that cannot be read fails it (unless the
  // settings say to ignore that), after the core's own Deinit. A storage
  // folder that takes no new file does not: see StorageWriteFailure.
  virtual ErrInfo Init();
  // Drops every handler, deletes the controllers in ascending id order and
  // detaches the store from the filer.
  virtual void Deinit();
  // Starts the queue thread, queues the started event 110002, starts the
  // ticks and the watchdog. A queue that cannot start fails it, and nothing
  // else is started.
  virtual ErrInfo Start();
  // Stops the watchdog and the ticks, drains and closes the queue, then
  // fires the stopping event 110003 on the calling thread.
  virtual void Stop();

  // What the stop under way is at, for a stop that does not end in time:
  // "stopping <step>", and what the queue thread is handling when it is.
  // Any thread.
  std::wstring DescribeStop() const;

  // Why the storage folder took no new file when Init tried one (another
  // owner, a read-only or full medium): kStorageWriteFailure and the
  // reason, also logged at level 0; empty when it took it. The device then
  // runs on what it read, but nothing it stores outlives the process while
  // the folder stays so: for its owner to tell whoever started it.
  std::wstring const& StorageWriteFailure() const { return storageWriteFailure_; }

  // Waits until the filer's queue of changes is empty; its answer.
  bool SyncStorage();
  // Deletes every stored value and its files.
  void ClearWholeKeyStorageAndFiles();
  // The owner thread of the direct store; the empty id turns the check off.
  void SetStorageQueueThreadId(std::thread::id id);
  bool IsStorageItemHasToBeSynchronized(std::wstring const& key) const;
  // Values of this type id stay in memory: the filer never writes them to
  // disk. Between Init and Deinit (the store is the filer's then).
  void SetItemsMemoryOnlyByType(std::wstring const& typeId);

  // Makes the network controller and enters it into the controller table;
  // null, and nothing made, for id 0 or an id already taken.
  NetController* CreateNetworkController(unsigned int id);

  std::shared_ptr<Storage::IKeyStorage> const& GetDirectStorage() const { return directStore_; }
  std::shared_ptr<Storage::IKeyStorage> const& GetProxyStorage() const { return proxyStore_; }
  BaseBrainInfo const& GetInfo() const { return info_; }

  // The value of type V under V's type id, read through the proxy store;
  // empty unless the stored value is of type V.
  template <class V>
  typename V::ConstPtr GetValueProxyT() const {
    return proxyStore_->GetValue<V>(V::TypeIdText());
  }
  template <class V>
  void SetValueProxyT(std::shared_ptr<V> value, std::shared_ptr<Storage::OperationInfo> info) {
    proxyStore_->SetAnyTypeValue(V::TypeIdText(), std::move(value), std::move(info));
  }

  // Ticks: re-arms the second timer for the next full second and posts the
  // new second, minute and hour events that are due.
  void OnNewSecondTimer();

  // The error list. SetError: true when the code was not active (the first
  // text stays); RemoveError: true when it was.
  bool SetError(unsigned int code, std::wstring const& text) EXCLUDES(errorsMutex_);
  bool RemoveError(unsigned int code) EXCLUDES(errorsMutex_);
  // Raises the code with this text, in place of another text it has (its
  // fixed event, then the detected one); nothing when it has this text.
  void ReplaceError(unsigned int code, std::wstring const& text) EXCLUDES(errorsMutex_);
  // Reports a one-off error without entering it.
  void NotifyAboutError(unsigned int code, std::wstring const& text);
  std::map<unsigned int, std::wstring> GetErrorList() const EXCLUDES(errorsMutex_);

  // Adds the core's nodes to the statistics tree.
  void InitStatistic();

  // Redundancy control of a server pair (see redundancy_records.h).
  Redundancy::ServerRedundancyConfigValue::ConstPtr GetRedundancyConfig();
  bool SetWholeRedundancyStruct(Redundancy::ServerRedundancyConfig const& config);
  bool SetServerRunningMode(Redundancy::ServerRunningMode mode);
  bool SetServerRedundancyRole(Redundancy::RedundancyRole role);
  // A null text or port 0 keeps the stored one.
  bool SetRedundancyPeerLink(wchar_t const* a0, wchar_t const* a1, wchar_t const* b0,
                             wchar_t const* b1, unsigned int port);
  Redundancy::ServerOperationStateValue::ConstPtr GetServerOperationState();
  Redundancy::ServicesControl GetServicesControlState() const;
  Redundancy::RedundancyConnectionState GetRedundancyMainLinkState() const;
  Redundancy::RedundancyConnectionState GetRedundancyReserveLinkState() const;
  void SendRedundancyControlCommand(Redundancy::RedundancyControlCmd command);
  void SetRedundancyLinkStateProvider(
      std::shared_ptr<Redundancy::IRedundancyLinkStateProvider> provider) {
    linkStateProvider_ = std::move(provider);
  }

 protected:
  // Names the step of the stop (or de-initialisation) that begins now: a
  // static text, or null when none is under way.
  void SetStopStep(wchar_t const* step) { stopStep_.store(step); }
  // Replaces the wall clock of the ticks and the timer service of the
  // second timer; before Init (tests).
  void UseTickSources(cmn::WallClock wallClock, cmn::SimpleTimerManager& timers);

  StatisticCollector& Statistics() { return *statistics_; }
  WatchDog* GetWatchDog() const { return watchdog_.get(); }

  metrics::Registry metrics_;
  // Controllers by id, owned.
  std::map<unsigned int, std::unique_ptr<BaseController>> controllers_;
  NetController* netController_ = nullptr;

 private:
  // Reads the stored settings (or the defaults) with the construction
  // data's defaults.
  std::shared_ptr<BaseBrainConfigValue> BuildSettings() const;
  void MakeWatchDog(BaseBrainConfig const& settings);
  void StartOperationLog(BaseBrainConfig const& settings);
  // Makes the folder, and makes a new one durable in its parent.
  // Makes the last folder of the path (its parent must be there), and its
  // entry durable when it is new.
  ErrInfo CreateFolder(std::wstring const& path);
  // Makes (with a block of data, flushed) and deletes a file of a fresh
  // name in the storage folder; why that failed, empty when it did not.
  std::wstring ProbeStorageFolder();
  // The refusal of a start whose storage could not be read, with the
  // files and their faults.
  static ErrInfo& StorageReadFailure(ErrInfo& err,
                                     std::vector<Storage::UnreadValueFile> const& unread);
  void RegisterFrameworkHandlers();
  void OnMinuteEventTiming();
  void OnMinuteHardware();
  // The steps shared by the changes of the stored redundancy configuration.
  template <class Test, class Change>
  bool ChangeRedundancyConfig(Test const& test, Change const& change, wchar_t const* tag,
                              Redundancy::ServerRedundancyConfigValue::ConstPtr* answer = nullptr);

  fs::FsPointer processFiles_;
  std::wstring storageRoot_;
  std::shared_ptr<IHardwareComputation> hardware_;
  std::shared_ptr<StatisticCollector> statistics_;
  std::unique_ptr<WatchDog> watchdog_;
  std::unique_ptr<cmn::SimpleTimerCb> secondTimer_;
  cmn::WallClock wallClock_;
  // The tick state; the timer thread and Start's one call share it.
  os::Mutex tickMutex_;
  bool ticksInitialised_ GUARDED_BY(tickMutex_) = false;
  std::uint32_t lastSecond_ GUARDED_BY(tickMutex_) = 0;
  std::uint32_t lastMinute_ GUARDED_BY(tickMutex_) = 0;
  std::uint32_t lastHour_ GUARDED_BY(tickMutex_) = 0;
  std::wstring storageFolder_;
  std::wstring storageWriteFailure_;
  std::shared_ptr<Storage::KeyStorageSelfCheck> selfCheck_;
  std::shared_ptr<Storage::IKeyStorage> directStore_;
  std::shared_ptr<Storage::IKeyStorage> proxyStore_;
  std::shared_ptr<Storage::IKeyStorageFiler> filer_;
  std::shared_ptr<Storage::KeyStorageLogger> logger_;
  unsigned filerIndex_;
  mutable os::Mutex errorsMutex_;
  std::atomic<wchar_t const*> stopStep_{nullptr};
  std::map<unsigned int, std::wstring> errors_ GUARDED_BY(errorsMutex_);
  BaseBrainInfo const info_;
  std::shared_ptr<Redundancy::IRedundancyLinkStateProvider> linkStateProvider_;
  std::set<std::wstring> const excludedKeys_;
};

}  // namespace Core
