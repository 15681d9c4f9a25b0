#include "core/brain/base_brain.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/core/environment.h"
#include "base/fs/file_system.h"
#include "base/fs/paths.h"
#include "base/stats/hardware_computation.h"
#include "base/text/random.h"
#include "base/text/text.h"
#include "base/time/hrt.h"
#include "core/brain/network_controller_entry.h"
#include "core/brain/watchdog.h"
#include "core/events/framework_events.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/key_storage_logger.h"
#include "core/storage/key_storage_proxy.h"
#include "core/storage/key_storage_self_check.h"
#include "core/storage/operation_info.h"
#include "core/storage/storage_files.h"
#include "core/timers/simple_timer.h"
#include "metrics/statistic_collector.h"

namespace Core {

std::set<std::wstring> const Def_ItemsExcludedFronRedundancySync = {
    L"ServerRedundancyConfig", L"ServerOperationState", L"BaseBrainConfig", L"NetworkState"};

namespace {

constexpr wchar_t kConfigKey[] = L"BaseBrainConfig";

Storage::KeyStorageFilerSetup FilerSetup(BaseBrainInfo const& info) {
  Storage::KeyStorageFilerSetup setup;
  setup.files = info.files;
  return setup;
}

// What the start's probe writes: a block's worth of bytes that no file
// system keeps inline among its metadata or compresses to nothing, so that
// a medium with no data block left refuses the probe as it refuses values
// (an empty file takes only an entry, which a full medium still has).
std::string_view ProbeContent() {
  static std::string const bytes = [] {
    std::string made(4096, '\0');
    std::uint32_t state = 0x9E3779B9u;
    for (char& byte : made) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state >> 24);
    }
    return made;
  }();
  return bytes;
}

}  // namespace

ErrInfo& BaseBrain::StorageReadFailure(ErrInfo& err,
                                       std::vector<Storage::UnreadValueFile> const& unread) {
  // Which files, what was wrong with them, and how to start all the same:
  // whoever sees the start refused learns why without the log.
  err.StrError(kStorageReadFailure);
  for (Storage::UnreadValueFile const& file : unread) {
    ErrInfo detail("BaseBrain::Init", __FILE__, __LINE__);
    err += detail.StrError(file.path + L": " + file.why);
  }
  ErrInfo hint("BaseBrain::Init", __FILE__, __LINE__);
  err += hint.StrError(
      L"The files are left as they are. To start with what could be read, set "
      L"\"IgnoreStorageReadFailure\": true in the settings value \"BaseBrainConfig\"");
  return err;
}

ErrInfo BaseBrain::CreateFolder(std::wstring const& path) {
  ErrInfo err("BaseBrain::CreateFolder", __FILE__, __LINE__);
  Storage::StorageFiles files(info_.files != nullptr ? *info_.files : *processFiles_.operator->());
  bool created = false;
  if (ErrInfo made = files.MakeFolder(path, &created); !made) return made;
  if (!created) return err;
  // A new folder's entry is made durable at once: a power cut must not take
  // away the folder that later files were written into.
  std::wstring parent = fs::GetFileParentPathW(fs::EnsureNoTrailingSlash(path));
  if (parent.empty()) parent = L"/";
  ErrInfo synced = files.SyncFolder(parent);
  if (!synced) synced.AddError(L"Error flushing the parent of a new storage folder");
  return err;
}

std::wstring BaseBrain::ProbeStorageFolder() {
  Storage::StorageFiles files(info_.files != nullptr ? *info_.files : *processFiles_.operator->());
  // A name that no reader of the folder takes for a value file.
  std::wstring const probe =
      fs::JoinPaths(storageFolder_, Random::UUIDdata::MakeNewUuid(nullptr) + L".probe");
  ErrInfo tried = files.Write(probe, ProbeContent());
  // A write that failed may still have made the file (a full medium has an
  // entry left for it, not its block): it goes all the same.
  ErrInfo removed = files.Delete(probe);
  if (tried)
    tried = std::move(removed);
  else
    removed.Silent();
  if (tried) return {};
  tried.Silent();
  return kStorageWriteFailure + (L": " + tried.GetErrorStr()) + L" (" +
         os::SystemErrCodeTextW(static_cast<int>(tried.GetErrorCode())) + L")";
}

BaseBrain::BaseBrain(BaseBrainInfo const& info)
    : hardware_(CreateHardwareComputation()),
      statistics_(CreateStatisticCollector()),
      secondTimer_(std::make_unique<cmn::SimpleTimerCb>()),
      selfCheck_(Storage::CreateKeyStorageSelfCheck()),
      directStore_(selfCheck_),
      proxyStore_(Storage::CreateKeyStorageProxy(directStore_, *this)),
      filer_(Storage::CreateKeyStorageFiler(FilerSetup(info))),
      logger_(Storage::CreateKeyStorageLogger()),
      filerIndex_(Storage::kNoKeyStorageIndex),
      info_(info),
      excludedKeys_(Def_ItemsExcludedFronRedundancySync) {
  storageRoot_ = info_.GetStorageRootPath();
  storageFolder_ = info_.GetStoragePath();
}

BaseBrain::~BaseBrain() {
  // The filer's passes reach the store through the queue, which goes next.
  if (filerIndex_ != Storage::kNoKeyStorageIndex) filer_->RemoveKeyStorage(filerIndex_);
  watchdog_.reset();
  secondTimer_->SyncDestroy();
  DestroyEventQueue();
  if (DebugLog()) DebugLog()->LogRecord(L"BaseBrain object deleted", 1);
}

void BaseBrain::UseTickSources(cmn::WallClock wallClock, cmn::SimpleTimerManager& timers) {
  wallClock_ = std::move(wallClock);
  secondTimer_->SyncDestroy();
  secondTimer_ = std::make_unique<cmn::SimpleTimerCb>(std::function<void()>{}, timers);
}

ErrInfo BaseBrain::Init() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  secondTimer_->SetCallback([this] { OnNewSecondTimer(); });
  EventTimeStatistic().Init(1, 1000.0 / static_cast<double>(hrt::GetClockFreq()));
  std::string localeReport;
  text::CheckUtf8Locale(&localeReport);
  if (DebugLog()) DebugLog()->LogRecord(std::string_view(localeReport));
  InitStatistic();
  EventQueue().AddListener(this);
  EventQueue().SetThreadStartedCallback(
      [this] { SetStorageQueueThreadId(std::this_thread::get_id()); });

  // Storage: the folders, the filer's hold on the store, the stored values.
  std::wstring const backupFolder = fs::JoinPaths(storageFolder_, std::wstring(L"backup"));
  std::wstring const editFolder = fs::JoinPaths(storageRoot_, info_.editFolderName);
  // Without its folder (a root that does not exist, a medium that is not
  // there) not one value could ever be written: the start is refused.
  if (ErrInfo made = CreateFolder(storageFolder_); !made) {
    made.Silent();
    BaseBrain::Deinit();
    return err.StrError(kStorageFolderFailure + std::wstring(L": ") + made.GetErrorStr());
  }
  // A folder that takes no new file (another owner, a read-only or full
  // medium) keeps nothing the device changes, its identity included, yet
  // what could be read still runs the device: the start goes on, and says
  // so. What it stores meanwhile waits in the filer for the folder.
  storageWriteFailure_ = ProbeStorageFolder();
  if (!storageWriteFailure_.empty() && DebugLog()) DebugLog()->LogRecord(storageWriteFailure_, 0);
  // A failure surfaces when the backup pass writes there.
  (void)CreateFolder(backupFolder);
  filerIndex_ = filer_->AddKeyStorage(directStore_, storageFolder_.c_str(), backupFolder.c_str(),
                                      editFolder.c_str(), proxyStore_);
  bool const readOk = filer_->ClearAndReadKeyStorage(filerIndex_);

  std::shared_ptr<BaseBrainConfigValue> const settings = BuildSettings();
  if (!readOk && !settings->GetIgnoreStorageReadFailure()) {
    std::vector<Storage::UnreadValueFile> const unread = filer_->GetUnreadValueFiles(filerIndex_);
    // Not the virtual Deinit: a subclass whose Init failed has nothing of
    // its own set up yet.
    BaseBrain::Deinit();
    return StorageReadFailure(err, unread);
  }
  directStore_->SetAnyTypeValue(kConfigKey, settings, std::make_shared<Storage::OperationInfo>());
  MakeWatchDog(*settings);
  StartOperationLog(*settings);
  if (info_.clearStorageAtStart) directStore_->DeleteAllValues();
  if (!info_.initialValues.empty())
    directStore_->SetValues(info_.initialValues, std::make_shared<Storage::OperationInfo>());
  RegisterFrameworkHandlers();
  return err;
}

std::shared_ptr<BaseBrainConfigValue> BaseBrain::BuildSettings() const {
  std::shared_ptr<BaseBrainConfigValue> settings;
  if (auto const stored = directStore_->GetValue<BaseBrainConfigValue>(kConfigKey))
    settings = stored->Clone();
  if (!settings) settings = std::make_shared<BaseBrainConfigValue>();
  settings->SetDefaultValues(info_.defaults);
  return settings;
}

void BaseBrain::MakeWatchDog(BaseBrainConfig const& settings) {
  unsigned int const timeout = settings.GetWatchDogTimeoutSec();
  watchdog_.reset();
  if (timeout == 0) {
    if (DebugLog()) DebugLog()->LogRecord(L"CoreWatchDog: Disabled", 1);
    return;
  }
  watchdog_ = std::make_unique<WatchDog>(*this, std::max(timeout, 10u));
}

void BaseBrain::StartOperationLog(BaseBrainConfig const& settings) {
  if (!settings.GetOperationLogEnabled()) return;
  std::wstring folder = storageRoot_ + L"/operation_log";
  fs::EnsureNormalizedFilePath(folder);
  // A failure surfaces when the operation log writes there.
  (void)CreateFolder(folder);
  Storage::KeyStorageLoggerInfo info;
  info.logFolderPath = folder;
  info.fileNamePrefix = Storage::kDefFilenamePrefix;
  info.retentionDays = settings.GetOperationLogRetentionDays();
  info.totalBytesLimit = settings.GetOperationLogTotalBytesLimit();
  logger_->AddKeyStorage(directStore_, info);
}

void BaseBrain::RegisterFrameworkHandlers() {
  AddEventHandler(Sync::kDoVoidFuncEventId,
                  [this](Sync::Event const& event) { RunFunctionEvent(event); });
  AddEventHandler(Sync::kNewSecondEventId, [this](Sync::Event const&) {
    if (watchdog_) watchdog_->OnMainThreadActivity();
  });
  AddEventHandler(Sync::kNewMinuteEventId, [this](Sync::Event const&) { OnMinuteEventTiming(); });
  AddEventHandler(Sync::kNewSecondEventId,
                  [this](Sync::Event const&) { hardware_->CalculateCPU(); });
  AddEventHandler(Sync::kNewMinuteEventId, [this](Sync::Event const&) { OnMinuteHardware(); });
}

void BaseBrain::Deinit() {
  DropEventHandlers();
  while (!controllers_.empty()) controllers_.erase(controllers_.begin());
  netController_ = nullptr;
  filer_->RemoveKeyStorage(filerIndex_);
  filerIndex_ = Storage::kNoKeyStorageIndex;
}

ErrInfo BaseBrain::Start() {
  ErrInfo err = EventQueue().Start();
  if (!err.IsOk()) return err;
  FireAsyncEvent(Sync::kCoreStartedEventId);
  OnNewSecondTimer();
  if (watchdog_) watchdog_->Start();
  return err;
}

void BaseBrain::Stop() {
  SetStopStep(L"the watchdog");
  if (watchdog_) watchdog_->Stop();
  SetStopStep(L"the second ticks");
  secondTimer_->SyncDestroy();
  SetStopStep(L"the event queue");
  EventQueue().Stop(true);
  SetStorageQueueThreadId(std::thread::id());
  SetStopStep(L"the handlers of the stopping event");
  FireSyncEvent(Sync::kCoreStoppingEventId);
  SetStopStep(nullptr);
}

std::wstring BaseBrain::DescribeStop() const {
  wchar_t const* const step = stopStep_.load();
  std::wstring text = step != nullptr ? std::wstring(L"stopping ") + step : L"not stopping";
  if (std::wstring busy = DescribeDispatch(); !busy.empty()) text += L"; " + busy;
  return text;
}

bool BaseBrain::SyncStorage() { return filer_ ? filer_->WaitSync() : true; }

void BaseBrain::ClearWholeKeyStorageAndFiles() {
  if (filer_) static_cast<void>(filer_->ClearKeyStorage(filerIndex_));
}

void BaseBrain::SetStorageQueueThreadId(std::thread::id id) {
  if (selfCheck_) selfCheck_->SetStorageQueueThreadId(id);
}

void BaseBrain::SetItemsMemoryOnlyByType(std::wstring const& typeId) {
  if (filerIndex_ != Storage::kNoKeyStorageIndex)
    filer_->SetItemsMemoryOnlyByType(filerIndex_, typeId);
}

bool BaseBrain::IsStorageItemHasToBeSynchronized(std::wstring const& key) const {
  return excludedKeys_.count(key) == 0;
}

NetController* BaseBrain::CreateNetworkController(unsigned int id) {
  // Refused before anything is made: a refused controller would leave
  // handlers behind that point at an object nobody owns.
  if (id == 0 || controllers_.count(id) != 0) {
    netController_ = nullptr;
    return nullptr;
  }
  auto entry = std::make_unique<NetworkControllerEntry>(*this, id);
  netController_ = &entry->GetController();
  controllers_.emplace(id, std::move(entry));
  return netController_;
}

}  // namespace Core
