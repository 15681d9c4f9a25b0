// Work that the writer hands to the store's thread without waiting for it:
// the values of the edit folder and the backup's reading of the store. A
// caller on the store's thread may be waiting for the writer (WaitSync),
// so the writer must never wait for that thread. What comes back is
// finished on the writer: an edit file is deleted once its value landed,
// and kept when it did not (the queue does not run yet, or no more), to be
// applied when it can.

#include <utility>

#include "base/core/environment.h"
#include "base/fs/dir_list.h"
#include "base/fs/paths.h"
#include "base/json/json_value.h"
#include "base/text/string_format.h"
#include "core/internal/exception_text.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/key_storage_proxy.h"
#include "core/storage/operation_info.h"
#include "core/storage/storage_value.h"

namespace Storage {

class KeyStorageFiler::Handoff {
 public:
  enum class Edit { kPosted, kLanded, kDropped };
  struct EditFile {
    Edit state = Edit::kPosted;
    // The text that was applied: a file changed since is a new edit.
    std::string text;
  };

  // From any thread: the posted edit of the file settled.
  void EditSettled(std::wstring const& path, bool ran) {
    os::MutexLock lock(mutex_);
    auto const found = edits_.find(path);
    if (found == edits_.end()) return;
    found->second.state = ran ? Edit::kLanded : Edit::kDropped;
    // One that did not run waits for the next idle second: waking the
    // writer for it would post it again at once into a closed queue.
    if (ran && wake_) wake_();
  }
  // From any thread: work for the writer.
  void Finish(std::function<void()> finisher) {
    os::MutexLock lock(mutex_);
    if (!wake_) return;
    finishers_.push_back(std::move(finisher));
    wake_();
  }

  // Writer side.
  std::vector<std::function<void()>> TakeFinishers() {
    os::MutexLock lock(mutex_);
    return std::exchange(finishers_, {});
  }
  // The edit of the file, if one is known.
  bool FindEdit(std::wstring const& path, EditFile& out) {
    os::MutexLock lock(mutex_);
    auto const found = edits_.find(path);
    if (found == edits_.end()) return false;
    out = found->second;
    return true;
  }
  void SetPosted(std::wstring const& path, std::string text) {
    os::MutexLock lock(mutex_);
    edits_[path] = EditFile{Edit::kPosted, std::move(text)};
  }
  void Forget(std::wstring const& path) {
    os::MutexLock lock(mutex_);
    edits_.erase(path);
  }

  void SetWake(std::function<void()> wake) {
    os::MutexLock lock(mutex_);
    wake_ = std::move(wake);
    if (!wake_) finishers_.clear();
  }

 private:
  os::Mutex mutex_;
  std::map<std::wstring, EditFile> edits_ GUARDED_BY(mutex_);
  std::vector<std::function<void()>> finishers_ GUARDED_BY(mutex_);
  // Wakes the writer; called under the mutex, so that a filer that detached
  // is never reached.
  std::function<void()> wake_ GUARDED_BY(mutex_);
};

std::shared_ptr<KeyStorageFiler::Handoff> KeyStorageFiler::MakeHandoff() {
  auto handoff = std::make_shared<Handoff>();
  handoff->SetWake([this] {
    {
      os::MutexLock lock(queueMutex_);
      handoffReady_ = true;
    }
    queueSignal_.notify_all();
  });
  return handoff;
}

void KeyStorageFiler::DetachHandoff() { handoff_->SetWake(nullptr); }

void KeyStorageFiler::HandOver(std::shared_ptr<IKeyStorage> const& proxy,
                               std::function<void(IKeyStorage&)> operation,
                               std::function<void(bool ran)> settled) {
  if (auto* const queued = dynamic_cast<KeyStorageProxy*>(proxy.get())) {
    queued->Post(std::move(operation), std::move(settled));
    return;
  }
  // A store that any thread may use: at once.
  try {
    operation(*proxy);
  } catch (...) {
    if (log_) {
      log_->LogRecord(L"Storage writer: a subscriber threw: " +
                      Core::internal::CurrentExceptionText());
    }
  }
  settled(true);
}

std::function<void(bool ran)> KeyStorageFiler::FinishWhenRun(std::function<void()> finisher) const {
  return [handoff = handoff_, finisher = std::move(finisher)](bool ran) {
    if (ran) handoff->Finish(finisher);
  };
}

void KeyStorageFiler::FinishHandoffs() {
  for (auto& finisher : handoff_->TakeFinishers()) finisher();
  _EditAllKeyStorages();
}

std::int8_t KeyStorageFiler::_EditKeyStorage(unsigned index) {
  std::shared_ptr<IKeyStorage> proxy;
  std::shared_ptr<std::wstring> folder;
  {
    os::MutexLock lock(tableMutex_);
    if (index >= table_.size()) return -1;
    StorageRef const& slot = table_[index];
    if (!slot.editFolderExisted || !slot.proxy) return 1;
    proxy = slot.proxy;
    folder = slot.editFolder;
  }
  Dir::List<Dir::AddByRegexFilter, Dir::VectorContainerWrapper> listing(
      fs::EnsureNoTrailingSlash(std::as_const(*folder)), std::wstring(L".*\\.json$"),
      Dir::kListFiles);
  auto const files = listing.GetContainer();
  if (files->empty()) return 1;
  for (std::wstring const& path : *files) {
    std::string text;
    ErrInfo err = files_.Read(path, text, kMaxValueFileBytes);
    Handoff::EditFile edit;
    if (handoff_->FindEdit(path, edit)) {
      // In order: the files after one still on its way wait for it.
      if (edit.state == Handoff::Edit::kPosted) return 1;
      if (edit.state == Handoff::Edit::kLanded && (!err || text == edit.text)) {
        err.Silent();
        if (files_.Delete(path)) handoff_->Forget(path);
        continue;
      }
      // Dropped, or written anew since: applied (again).
      handoff_->Forget(path);
    }
    if (!err) return 1;
    JSON::Value json;
    if (!JSON::Value::Parse(text, json)) return 1;
    std::wstring key;
    std::shared_ptr<ValueBase const> value(ValueBase::CreateNewValueFromJson(json, &key));
    if (!value) return 1;
    std::shared_ptr<OperationInfo> operation = OperationInfo::Create();
    operation->operationName = L"StorageEdit";
    operation->description =
        wstring_format(L"Editing storage %ls from file: %ls", key.c_str(), path.c_str());
    handoff_->SetPosted(path, std::move(text));
    HandOver(
        proxy,
        [key = std::move(key), value = std::move(value), operation = std::move(operation)](
            IKeyStorage& store) { store.SetAnyTypeValue(key, value, operation); },
        [handoff = handoff_, path](bool ran) { handoff->EditSettled(path, ran); });
    if (!handoff_->FindEdit(path, edit)) continue;
    // A queue that is closed drops it at once: no use posting the rest.
    if (edit.state == Handoff::Edit::kDropped) return 1;
    // A store used in place has it already.
    if (edit.state == Handoff::Edit::kLanded && files_.Delete(path)) handoff_->Forget(path);
  }
  return 0;
}

void KeyStorageFiler::_EditAllKeyStorages() {
  for (unsigned index = 0; _EditKeyStorage(index) >= 0; ++index) {
  }
}

}  // namespace Storage
