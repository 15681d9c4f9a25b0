// The writer's batches: one taken queue, grouped by folder, each group
// written in two phases around the transaction state file.

#include <algorithm>
#include <set>

#include "base/core/environment.h"
#include "base/time/hrt.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/storage_value.h"

namespace Storage {

namespace {

std::int64_t Tick() { return static_cast<std::int64_t>(hrt::GetClock()); }

}  // namespace

bool KeyStorageFiler::_WriteValues(Queue& taken, std::map<std::wstring, FolderRepairs>& repairs,
                                   Queue& retry) {
  std::int64_t const start = Tick();
  bool allWritten = true;
  std::set<std::wstring> done;
  auto it = taken.begin();
  while (it != taken.end()) {
    std::wstring const folder = *it->first.folder;
    ValuesToWrite group;
    group.folder = folder;
    std::vector<Queue::iterator> members;
    for (; it != taken.end() && *it->first.folder == folder; ++it) {
      QueueItemKey const& item = it->first;
      std::wstring const name = _MakeFileName(item.typeId, item.key);
      std::string content;
      if (it->second) {
        std::int64_t const begin = Tick();
        content = it->second->Serialize(&item.key);
        serialize_.AddStep(begin, Tick());
        // An empty text would delete the file: a value that cannot be
        // written keeps its last file instead.
        if (content.empty()) {
          if (log_) {
            log_->LogRecord(L"Storage item not written: value of key '" + item.key + L"' (type '" +
                            item.typeId + L"') cannot be serialized");
          }
          continue;
        }
      }
      if (!ClaimName(folder, item, name, !it->second)) continue;
      group.values.push_back(
          ValueToWrite{folder + name, folder + kCopyFolderName + L"/" + name, content});
      members.push_back(it);
    }
    if (!_WriteValues(group, repairs[folder])) {
      allWritten = false;
      for (Queue::iterator member : members) retry.insert(*member);
    }
    done.insert(folder);
  }
  // Folders with nothing queued but something left to repair.
  for (auto& [folder, left] : repairs) {
    if (done.count(folder) != 0 || left.Empty()) continue;
    ValuesToWrite group;
    group.folder = folder;
    if (!_WriteValues(group, left)) allWritten = false;
  }
  writeTotal_.AddStep(start, Tick());
  return allWritten;
}

bool KeyStorageFiler::_WriteValues(ValuesToWrite const& group, FolderRepairs& repairs) {
  std::wstring const copyFolder = group.folder + kCopyFolderName + L"/";
  std::wstring const statePath = copyFolder + kStateFileName;
  if (!RepairCopies(copyFolder, repairs)) return false;

  // Phase one: the value files, while the state file says that the copies
  // are the whole set.
  bool entries = false;
  if (!WriteState(statePath, kTransactionOn, L"Error writing transaction state file (on)",
                  entries)) {
    return false;
  }
  if (entries && !SyncFolderLogged(copyFolder)) return false;
  entries = repairs.syncValueFolder;
  for (auto const& repair : repairs.values) {
    bool const superseded =
        std::any_of(group.values.begin(), group.values.end(),
                    [&](ValueToWrite const& v) { return v.valuePath == repair.first; });
    if (!superseded && !_WriteValue(repair.first, repair.second, entries)) return false;
  }
  for (ValueToWrite const& value : group.values) {
    if (!_WriteValue(value.valuePath, value.content, entries)) return false;
  }
  if (entries && !SyncFolderLogged(group.folder)) {
    repairs.syncValueFolder = true;
    return false;
  }
  repairs.syncValueFolder = false;
  bool stateCreated = false;
  if (!WriteState(statePath, kTransactionOff, L"Error writing transaction state file (off)",
                  stateCreated)) {
    return false;
  }
  repairs.values.clear();

  // Phase two: the copies. The value files are the whole set now, so a copy
  // that fails only needs to be repaired before the next batch begins.
  entries = stateCreated;
  for (ValueToWrite const& value : group.values) {
    if (!_WriteValue(value.copyPath, value.content, entries))
      repairs.copies[value.copyPath] = value.content;
  }
  if (entries && !SyncFolderLogged(copyFolder)) repairs.syncCopyFolder = true;
  return true;
}

bool KeyStorageFiler::RepairCopies(std::wstring const& copyFolder, FolderRepairs& repairs) {
  bool entries = repairs.syncCopyFolder;
  for (auto it = repairs.copies.begin(); it != repairs.copies.end();) {
    if (!_WriteValue(it->first, it->second, entries)) {
      repairs.syncCopyFolder = repairs.syncCopyFolder || entries;
      return false;
    }
    it = repairs.copies.erase(it);
  }
  if (entries && !SyncFolderLogged(copyFolder)) {
    repairs.syncCopyFolder = true;
    return false;
  }
  repairs.syncCopyFolder = false;
  return true;
}

bool KeyStorageFiler::_WriteValue(std::wstring const& path, std::string const& content,
                                  bool& entryChanged) {
  std::int64_t const begin = Tick();
  if (!content.empty()) {
    bool created = false;
    ErrInfo err = files_.Write(path, content, &created);
    writeFile_.AddStep(begin, Tick());
    if (created) entryChanged = true;
    return Checked(path, err, L"Error writing Storage item");
  }
  bool absent = false;
  ErrInfo err = files_.Delete(path, &absent);
  deleteFile_.AddStep(begin, Tick());
  if (!absent && err) entryChanged = true;
  if (err) return Checked(path, err, nullptr);
  ErrInfo report("KeyStorageFiler::_WriteValue", __FILE__, __LINE__);
  report.ApiError(err.GetErrorCode(), L"Error deleting Storage item: " + path);
  err.Silent();
  return Checked(path, report, nullptr);
}

bool KeyStorageFiler::WriteState(std::wstring const& path, char const* text, wchar_t const* failure,
                                 bool& entryChanged) {
  bool created = false;
  ErrInfo err = files_.Write(path, text, &created);
  if (created) entryChanged = true;
  return Checked(path, err, failure);
}

bool KeyStorageFiler::SyncFolderLogged(std::wstring const& folder) {
  ErrInfo err = files_.SyncFolder(folder);
  return Checked(folder, err, L"Error flushing Storage folder");
}

bool KeyStorageFiler::Checked(std::wstring const& path, ErrInfo& err, wchar_t const* failure) {
  if (err) {
    if (failingPaths_.erase(path) != 0 && log_)
      log_->LogRecord(L"Storage file works again: " + path);
    return true;
  }
  if (failure != nullptr) err.AddError(failure);
  if (!failingPaths_.insert(path).second) err.Silent();
  return false;
}

bool KeyStorageFiler::ClaimName(std::wstring const& folder, QueueItemKey const& item,
                                std::wstring const& name, bool remove) {
  std::pair<std::wstring, std::wstring> const owner(item.typeId, item.key);
  std::pair<std::wstring, std::wstring> holder;
  {
    os::MutexLock lock(namesMutex_);
    NameOwners& owners = names_[folder];
    auto const found = owners.find(name);
    if (found == owners.end() || found->second == owner) {
      if (!remove) {
        owners[name] = owner;
      } else if (found != owners.end()) {
        owners.erase(found);
      }
      return true;
    }
    holder = found->second;
  }
  ErrInfo err("KeyStorageFiler::ClaimName", __FILE__, __LINE__);
  err.StrError(L"Storage item not written: key '" + item.key + L"' of type '" + item.typeId +
               L"' has the file name " + name + L" of key '" + holder.second + L"' of type '" +
               holder.first + L"'");
  return false;
}

}  // namespace Storage
