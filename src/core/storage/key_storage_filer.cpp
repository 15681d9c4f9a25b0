#include "core/storage/key_storage_filer.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <utility>

#include "base/core/environment.h"
#include "base/fs/dir_list.h"
#include "base/fs/paths.h"
#include "base/text/text.h"
#include "base/time/hrt.h"
#include "core/internal/exception_text.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/storage_value.h"

namespace Storage {

namespace {

wchar_t const kStatisticsStream[] = L"KvsFilerStatistics";

// The folder text in the stored form: normalised, with one trailing
// separator.
std::wstring FolderText(wchar_t const* text) {
  std::wstring folder = text;
  fs::EnsureNormalizedFilePath(folder);
  fs::EnsureTrailingSlash(folder);
  return folder;
}

// A name taken literally inside a regular expression.
std::wstring RegexLiteral(std::wstring const& name) {
  static std::wstring const special = L"\\^$.|?*+()[]{}";
  std::wstring out;
  for (wchar_t c : name) {
    if (special.find(c) != std::wstring::npos) out += L'\\';
    out += c;
  }
  return out;
}

// Whether the folder named by the text exists, found by listing its parent.
bool FolderListed(std::wstring text) {
  fs::EnsureNoTrailingSlash(text);
  std::wstring const name = fs::GetLastName(text);
  std::wstring parent = fs::GetFileParentPathW(text);
  if (name.empty()) return false;
  if (parent.empty()) parent = L"/";
  Dir::List<Dir::AddByRegexFilter, Dir::VectorContainerWrapper> listing(
      parent, L"^" + RegexLiteral(name) + L"$", Dir::kListFolders);
  return listing.GetContainer()->size() == 1;
}

}  // namespace

bool KeyStorageFiler::QueueItemKey::operator<(QueueItemKey const& other) const {
  if (int const c = folder->compare(*other.folder); c != 0) return c < 0;
  if (int const c = typeId.compare(other.typeId); c != 0) return c < 0;
  return key < other.key;
}

bool KeyStorageFiler::QueueItemKey::operator==(QueueItemKey const& other) const {
  return *folder == *other.folder && typeId == other.typeId && key == other.key;
}

KeyStorageFiler::KeyStorageFiler(KeyStorageFilerSetup const& setup)
    : queue_(std::make_unique<Queue>()),
      minuteDetector_(1, setup.clock),
      queueLength_(L"STATISTICS: KvsFiler: WriteQueueLen   ", 1.0, 2),
      writeTotal_(L"STATISTICS: KvsFiler: WriteTotal (mks)"),
      serialize_(L"STATISTICS: KvsFiler: Serialize (mks) "),
      writeFile_(L"STATISTICS: KvsFiler: WriteFile (mks) "),
      deleteFile_(L"STATISTICS: KvsFiler: DelFile (mks)   "),
      files_(setup.files != nullptr ? *setup.files : *processFiles_.operator->()),
      clock_(setup.clock),
      retryDelay_(setup.retryDelay),
      handoff_(MakeHandoff()) {
  log_ = Environment()->DebugLog();
  statisticsOn_ = log_ == nullptr || log_->GetLogStreamState(kStatisticsStream) != 1;
  double const microseconds = 1e6 / static_cast<double>(hrt::GetClockFreq());
  for (DurStatistic* statistic : {&writeTotal_, &serialize_, &writeFile_, &deleteFile_})
    statistic->Init(1, microseconds);
}

KeyStorageFiler::~KeyStorageFiler() {
  std::vector<unsigned> used;
  {
    os::MutexLock lock(tableMutex_);
    for (unsigned i = 0; i < table_.size(); ++i) {
      if (table_[i].store) used.push_back(i);
    }
  }
  for (auto it = used.rbegin(); it != used.rend(); ++it) RemoveKeyStorage(*it);
  {
    os::MutexLock lifecycle(lifecycleMutex_);
    if (writer_.joinable()) StopWriter();
  }
  // Calls still posted to a store's thread settle into the handoff alone.
  DetachHandoff();
}

unsigned KeyStorageFiler::AddKeyStorage(std::shared_ptr<IKeyStorage> store, wchar_t const* folder,
                                        wchar_t const* backupFolder, wchar_t const* editFolder,
                                        std::shared_ptr<IKeyStorage> proxy) {
  auto const empty = [](wchar_t const* text) { return text == nullptr || *text == 0; };
  if (!store || empty(folder) || empty(backupFolder) || empty(editFolder))
    return kNoKeyStorageIndex;
  auto storageFolder = std::make_shared<std::wstring>(FolderText(folder));
  // An existing copy folder is no obstacle; a missing one shows at the
  // first batch. A new one is made durable at once: a power cut must not
  // take the folder away under copies written later.
  bool created = false;
  ErrInfo made = files_.MakeFolder(*storageFolder + kCopyFolderName, &created);
  if (!made) {
    made.Silent();
  } else if (created) {
    ErrInfo synced = files_.SyncFolder(*storageFolder);
    if (!synced) synced.AddError(L"Error flushing Storage folder");
  }
  bool const editExisted = FolderListed(editFolder);

  os::MutexLock lifecycle(lifecycleMutex_);
  unsigned index = 0;
  bool wasEmpty = false;
  {
    os::MutexLock lock(tableMutex_);
    wasEmpty = table_.empty();
    while (index < table_.size() && table_[index].store) ++index;
    if (index == table_.size()) table_.emplace_back();
    StorageRef& slot = table_[index];
    slot = StorageRef();
    slot.store = store;
    slot.proxy = std::move(proxy);
    slot.folder = std::move(storageFolder);
    slot.backupFolder = std::make_shared<std::wstring>(FolderText(backupFolder));
    slot.editFolder = std::make_shared<std::wstring>(FolderText(editFolder));
    slot.editFolderExisted = editExisted;
    slot.lastBackup = UtcNow();
    slot.subscriptionId =
        store->SubscribeAnyValueChanged([this, index](std::vector<NotifyStruct> const& changes) {
          _ValuesChangedNotification(index, changes);
        });
  }
  if (wasEmpty && !writer_.joinable()) StartWriter();
  return index;
}

void KeyStorageFiler::RemoveKeyStorage(unsigned index) {
  os::MutexLock lifecycle(lifecycleMutex_);
  bool nowEmpty = false;
  {
    os::MutexLock lock(tableMutex_);
    if (index < table_.size() && table_[index].store) {
      // Still under the table lock: the index must not name another store
      // before this one's notifications have ended.
      table_[index].store->UnsubscribeValueChanged(table_[index].subscriptionId);
      table_[index] = StorageRef();
      while (!table_.empty() && !table_.back().store) table_.pop_back();
      nowEmpty = table_.empty();
    }
  }
  if (nowEmpty && writer_.joinable()) StopWriter();
}

void KeyStorageFiler::SetArchiver(std::shared_ptr<IArchiver> archiver) {
  os::MutexLock lock(backupMutex_);
  archiver_ = std::move(archiver);
}

void KeyStorageFiler::InitBackup(KeyStorageBackupInfo const& info) {
  os::MutexLock lock(backupMutex_);
  backupInfo_ = info;
}

void KeyStorageFiler::SetItemsMemoryOnlyByType(unsigned index, std::wstring const& typeId) {
  os::MutexLock lock(tableMutex_);
  if (index >= table_.size() || !table_[index].store) return;
  StorageRef& slot = table_[index];
  auto types = slot.memoryOnlyTypes
                   ? std::make_shared<std::set<std::wstring>>(*slot.memoryOnlyTypes)
                   : std::make_shared<std::set<std::wstring>>();
  types->insert(typeId);
  slot.memoryOnlyTypes = std::move(types);
}

template <class Operation>
bool KeyStorageFiler::ForEveryStore(Operation operation) {
  std::vector<unsigned> used;
  {
    os::MutexLock lock(tableMutex_);
    for (unsigned i = 0; i < table_.size(); ++i) {
      if (table_[i].store) used.push_back(i);
    }
  }
  bool all = true;
  for (unsigned index : used) all = operation(index) && all;
  return all;
}

bool KeyStorageFiler::ClearAllKeyStorages() {
  return ForEveryStore([this](unsigned index) { return ClearKeyStorage(index); });
}

bool KeyStorageFiler::ClearKeyStorage(unsigned index) { return _ClearWholeKeyStorage(index); }

bool KeyStorageFiler::ClearAndReadAllKeyStorages() {
  return ForEveryStore([this](unsigned index) { return ClearAndReadKeyStorage(index); });
}

bool KeyStorageFiler::ClearAndReadKeyStorage(unsigned index) {
  return _ClrRdWholeKeyStorage(index);
}

bool KeyStorageFiler::WriteAllKeyStorages() {
  return ForEveryStore([this](unsigned index) { return WriteKeyStorage(index); });
}

bool KeyStorageFiler::WriteKeyStorage(unsigned index) {
  bool found = false;
  _WriteWholeKeyStorage(index, found);
  return found;
}

bool KeyStorageFiler::WaitSync() {
  os::MutexLock lock(queueMutex_);
  if (!writerRunning_) return queue_->empty() && unwritten_.empty();
  // The next batch takes everything queued now; without anything queued,
  // the batch under way (if any) holds what the caller wrote.
  std::uint64_t const target = queue_->empty() ? batchesStarted_ : batchesStarted_ + 1;
  lock.Wait(batchEnded_, [&] {
    queueMutex_.AssertHeld();
    return batchesEnded_ >= target || !writerRunning_;
  });
  return batchesEnded_ >= target ? unwritten_.empty() : queue_->empty() && unwritten_.empty();
}

std::vector<UnwrittenValue> KeyStorageFiler::GetUnwrittenValues(unsigned index) {
  std::shared_ptr<std::wstring> folder;
  {
    os::MutexLock lock(tableMutex_);
    if (index >= table_.size() || !table_[index].store) return {};
    folder = table_[index].folder;
  }
  std::vector<UnwrittenValue> out;
  os::MutexLock lock(queueMutex_);
  for (auto const& [item, why] : unwritten_) {
    if (*item.folder == *folder) out.push_back(UnwrittenValue{item.typeId, item.key, why});
  }
  return out;
}

bool KeyStorageFiler::HasWork(std::chrono::steady_clock::time_point now) const {
  return !queue_->empty() || (Waiting() && (stopRequest_ || now >= retryAt_));
}

bool KeyStorageFiler::Waiting() const { return !retry_.empty() || !repairs_.empty(); }

void KeyStorageFiler::_ValuesChangedNotification(unsigned index,
                                                 std::vector<NotifyStruct> const& changes) {
  std::shared_ptr<std::wstring> folder;
  std::shared_ptr<std::set<std::wstring> const> memoryOnly;
  {
    os::MutexLock lock(tableMutex_);
    if (index >= table_.size() || !table_[index].store) return;
    if (table_[index].clearingForRead) return;
    folder = table_[index].folder;
    memoryOnly = table_[index].memoryOnlyTypes;
    table_[index].lastChange = UtcNow();
  }
  bool queued = false;
  {
    os::MutexLock lock(queueMutex_);
    for (NotifyStruct const& change : changes) {
      if (change.newValue && !change.newValue->IsPermanent()) continue;
      if (change.oldValue && !change.oldValue->IsPermanent()) continue;
      if (memoryOnly && memoryOnly->count(change.typeId) != 0) continue;
      (*queue_)[QueueItemKey{folder, change.typeId, change.key}] = change.newValue;
      queued = true;
      // A key has one file: that of its old type goes with the change.
      if (change.oldValue && change.newValue &&
          change.oldValue->GetTypeId() != change.newValue->GetTypeId() &&
          !(memoryOnly && memoryOnly->count(change.oldValue->GetTypeId()) != 0)) {
        (*queue_)[QueueItemKey{folder, change.oldValue->GetTypeId(), change.key}] = nullptr;
      }
    }
  }
  if (queued) queueSignal_.notify_all();
}

void KeyStorageFiler::StartWriter() {
  {
    os::MutexLock lock(queueMutex_);
    stopRequest_ = false;
    // Running from now on, so that WaitSync right after the first
    // registration waits for the writer instead of giving up.
    writerRunning_ = true;
  }
  writer_ = std::thread([this] { _WorkerFunc(); });
}

void KeyStorageFiler::StopWriter() {
  {
    os::MutexLock lock(queueMutex_);
    stopRequest_ = true;
  }
  queueSignal_.notify_all();
  writer_.join();
  os::MutexLock lock(queueMutex_);
  stopRequest_ = false;
}

void KeyStorageFiler::_WorkerFunc() {
  os::MutexLock lock(queueMutex_);
  writerRunning_ = true;
  // Nothing may end this thread but a stop: a failure that reaches here is
  // logged and the loop goes on.
  // The analysis cannot follow a scoped lock handed to a lambda: the step
  // runs with the queue unlocked and gives the lock back as it found it.
  auto const guarded = [&](char const* what, auto&& step) NO_THREAD_SAFETY_ANALYSIS {
    lock.Unlock();
    try {
      step();
    } catch (...) {
      if (log_) {
        log_->LogRecord(L"Storage writer: " + text::UTF8_UTF16(what) + L" failed: " +
                        Core::internal::CurrentExceptionText());
      }
    }
    lock.Lock();
  };
  for (;;) {
    if (statisticsOn_ && minuteDetector_.CheckMinue())
      guarded("statistics", [&] { LogStatistics(); });
    if (handoffReady_) {
      handoffReady_ = false;
      guarded("finishing handed-over work", [&] { FinishHandoffs(); });
      continue;
    }
    auto const now = std::chrono::steady_clock::now();
    if (HasWork(now)) {
      auto taken = std::make_unique<Queue>();
      taken.swap(queue_);
      // Repairs go with every batch: a folder's copies are whole before
      // its value files change.
      std::map<std::wstring, FolderRepairs> repairs;
      repairs.swap(repairs_);
      // What waits to be tried again goes with every batch, due or not: a
      // batch that wrote a newer value of the key without it would leave
      // the older one to be written over it later. What changed meanwhile
      // is newer, so merge keeps the queued value of a key.
      taken->merge(retry_);
      retry_.clear();
      WriteTaken(lock, std::move(taken), std::move(repairs));
      continue;
    }
    if (stopRequest_) break;
    auto const deadline = now + std::chrono::seconds(1);
    auto const until = Waiting() ? std::min(deadline, retryAt_) : deadline;
    lock.WaitUntil(queueSignal_, until, [&] {
      queueMutex_.AssertHeld();
      return stopRequest_ || handoffReady_ || HasWork(std::chrono::steady_clock::now());
    });
    if (stopRequest_ || handoffReady_ || HasWork(std::chrono::steady_clock::now())) continue;
    if (std::chrono::steady_clock::now() < deadline) continue;
    // A whole second without anything to write.
    guarded("backup pass", [&] { _BackupAllKeyStorages(); });
    guarded("edit pass", [&] { _EditAllKeyStorages(); });
  }
  writerRunning_ = false;
  batchEnded_.notify_all();
}

// The analysis cannot follow the caller's scoped lock through a reference;
// the queue is held on entry and on return, as the declaration says.
void KeyStorageFiler::WriteTaken(os::MutexLock& lock, std::unique_ptr<Queue> taken,
                                 std::map<std::wstring, FolderRepairs> repairs)
    NO_THREAD_SAFETY_ANALYSIS {
  queueLength_.AddVal(static_cast<unsigned int>(taken->size()));
  std::uint64_t const batch = ++batchesStarted_;
  lock.Unlock();
  BatchResult result;
  try {
    _WriteValues(*taken, repairs, result);
  } catch (...) {
    // Nothing is known of what reached the disk: everything is tried again.
    std::wstring const why = L"the batch failed: " + Core::internal::CurrentExceptionText();
    if (log_) log_->LogRecord(L"Storage writer: " + why);
    for (auto const& entry : *taken) {
      result.retry.insert(entry);
      result.failed[entry.first] = why;
    }
  }
  lock.Lock();
  for (auto const& entry : *taken) {
    auto const failed = result.failed.find(entry.first);
    if (failed == result.failed.end()) {
      unwritten_.erase(entry.first);
    } else {
      unwritten_[entry.first] = failed->second;
    }
  }
  // What changed meanwhile is newer than what is to be tried again.
  for (auto& [item, value] : result.retry) {
    if (queue_->count(item) == 0) retry_.insert_or_assign(item, std::move(value));
  }
  for (auto& [folder, left] : repairs) {
    if (!left.Empty()) repairs_[folder].Merge(left);
  }
  failedTries_ = result.retry.empty() ? 0 : std::min(failedTries_ + 1, 16u);
  if (Waiting()) {
    unsigned const factor = 1u << std::min(failedTries_ > 0 ? failedTries_ - 1 : 0u, 6u);
    retryAt_ = std::chrono::steady_clock::now() + retryDelay_ * factor;
    if (stopRequest_) {
      // The last try at stop: nothing will write these any more.
      if (log_) {
        log_->LogRecord(L"Storage writer stopped with " + std::to_wstring(retry_.size()) +
                        L" value(s) not written");
      }
      retry_.clear();
      repairs_.clear();
    }
  }
  batchesEnded_ = batch;
  batchEnded_.notify_all();
  lock.Unlock();
  taken.reset();  // the values' last holders may be here: freed outside the lock
  lock.Lock();
}

void KeyStorageFiler::LogStatistics() {
  bool const any = !queueLength_.IsEmpty() || writeTotal_.GetStatData(false).steps > 0 ||
                   serialize_.GetStatData(false).steps > 0 ||
                   writeFile_.GetStatData(false).steps > 0 ||
                   deleteFile_.GetStatData(false).steps > 0;
  if (!any) {
    queueLength_.Clear();
    for (DurStatistic* statistic : {&writeTotal_, &serialize_, &writeFile_, &deleteFile_})
      statistic->Clear();
    if (log_) log_->LogRecord(std::wstring_view(L"STATISTICS: KvsFiler: No events"));
    return;
  }
  std::wstring const separator = L"\r\n";
  std::wstring text = writeTotal_.StatDataToString();
  text += separator + queueLength_.StatDataToString();
  text += separator + serialize_.StatDataToString();
  text += separator + writeFile_.StatDataToString();
  text += separator + deleteFile_.StatDataToString();
  if (log_) log_->LogRecord(std::move(text));
}

void KeyStorageFiler::_WriteWholeKeyStorage(unsigned index, bool& found) {
  std::shared_ptr<std::wstring> folder;
  std::shared_ptr<IKeyStorage> store;
  std::shared_ptr<std::set<std::wstring> const> memoryOnly;
  {
    os::MutexLock lock(tableMutex_);
    found = index < table_.size() && table_[index].store;
    if (!found) return;
    folder = table_[index].folder;
    store = table_[index].store;
    memoryOnly = table_[index].memoryOnlyTypes;
  }
  // Collected first: the store is not called under the queue lock.
  std::vector<std::pair<QueueItemKey, std::shared_ptr<ValueBase const>>> values;
  store->ForEach([&](std::wstring const& key, std::shared_ptr<ValueBase const> value) {
    if (value && value->IsPermanent() &&
        !(memoryOnly && memoryOnly->count(value->GetTypeId()) != 0)) {
      values.emplace_back(QueueItemKey{folder, value->GetTypeId(), key}, std::move(value));
    }
    return true;
  });
  {
    os::MutexLock lock(queueMutex_);
    for (auto& [item, value] : values) (*queue_)[item] = std::move(value);
  }
  queueSignal_.notify_all();
}

bool KeyStorageFiler::_ClearWholeKeyStorage(unsigned index) {
  std::shared_ptr<IKeyStorage> store;
  std::shared_ptr<std::wstring> folder;
  {
    os::MutexLock lock(tableMutex_);
    if (index >= table_.size() || !table_[index].store) return false;
    store = table_[index].store;
    folder = table_[index].folder;
    table_[index].lastChange = UtcNow();
  }
  store->DeleteAllValues();
  static_cast<void>(WaitSync());  // the deletions are queued; files left over go below
  _DeleteAllValueFiles(*folder);
  return true;
}

void KeyStorageFiler::_DeleteAllValueFiles(std::wstring const& folder) {
  Dir::List<Dir::AddByRegexFilter, Dir::VectorContainerWrapper> listing(
      fs::EnsureNoTrailingSlash(folder), std::wstring(L".*\\.json"), Dir::kListFiles);
  bool deleted = false;
  for (std::wstring const& path : *listing.GetContainer()) {
    ErrInfo err = files_.Delete(path);
    deleted = deleted || err.IsOk();
  }
  // On the caller's thread: the writer's once-only failure log is not
  // touched here.
  if (!deleted) return;
  ErrInfo err = files_.SyncFolder(folder);
  if (!err) err.AddError(L"Error flushing Storage folder");
}

DateTime::UnpackedValue KeyStorageFiler::UtcNow() const {
  auto const since = cmn::ReadWallClock(clock_).time_since_epoch();
  DateTime::UnpackedValue now;
  now.SetTotalMillisecondsFromInteger(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
  return now;
}

std::wstring const& DbgLogNl() {
  static std::wstring const text = L"\r\n" + std::wstring(37, L' ');
  return text;
}

IKeyStorageFiler::~IKeyStorageFiler() = default;
IArchiver::~IArchiver() = default;
IArchive::~IArchive() = default;

std::shared_ptr<IKeyStorageFiler> CreateKeyStorageFiler() {
  return std::make_shared<KeyStorageFiler>();
}

std::shared_ptr<IKeyStorageFiler> CreateKeyStorageFiler(KeyStorageFilerSetup const& setup) {
  return std::make_shared<KeyStorageFiler>(setup);
}

}  // namespace Storage
