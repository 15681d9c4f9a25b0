// The writer's batches: one taken queue, grouped by folder, each group
// written in two phases around the transaction state file.

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/core/environment.h"
#include "base/fs/dir_list.h"
#include "base/fs/paths.h"
#include "base/time/hrt.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/storage_value.h"

namespace Storage {

namespace {

std::int64_t Tick() { return static_cast<std::int64_t>(hrt::GetClock()); }

// An error of the whole folder or file system rather than of one file: a
// value left out for it would leave the batch half applied while every
// other value commits, so the batch waits as a whole until the disk takes
// it. A file system that is full or read-only, or a quota, stops every
// file; a refused permission where an entry of the folder is made or
// removed is the folder's (a read-only folder), while on a file that is
// there it is that file's own.
bool WholeFolderError(std::uint32_t code, bool entryOfTheFolder) {
  if (code == ENOSPC || code == EROFS || code == EDQUOT) return true;
  return entryOfTheFolder && code == EACCES;
}

}  // namespace

void KeyStorageFiler::FolderRepairs::Merge(FolderRepairs& other) {
  copies.merge(other.copies);
  values.merge(other.values);
  syncCopyFolder = syncCopyFolder || other.syncCopyFolder;
  syncValueFolder = syncValueFolder || other.syncValueFolder;
}

void KeyStorageFiler::_WriteValues(Queue& taken, std::map<std::wstring, FolderRepairs>& repairs,
                                   BatchResult& result) {
  std::int64_t const start = Tick();
  std::set<std::wstring> done;
  auto it = taken.begin();
  while (it != taken.end()) {
    std::wstring const folder = *it->first.folder;
    ValuesToWrite group;
    group.folder = folder;
    for (; it != taken.end() && *it->first.folder == folder; ++it) {
      QueueItemKey const& item = it->first;
      std::wstring const name = _MakeFileName(item.typeId, item.key);
      std::string content;
      if (it->second) {
        // A key or type id that the file's name and text would change is
        // refused: it would be read back under another key.
        if (std::wstring const unkept = _UnkeptCharacters(item.typeId, item.key); !unkept.empty()) {
          LogRefusal(item, unkept);
          result.failed[item] = unkept;
          continue;
        }
        std::int64_t const begin = Tick();
        content = it->second->Serialize(&item.key);
        serialize_.AddStep(begin, Tick());
        // An empty text would delete the file, and a text too large to be
        // read back would be lost at the next start: the value keeps its
        // last file instead.
        std::wstring why;
        if (content.empty()) {
          why = L"its value cannot be serialized";
        } else if (content.size() > kMaxValueFileBytes) {
          why = L"its text of " + std::to_wstring(content.size()) + L" bytes is larger than " +
                std::to_wstring(kMaxValueFileBytes);
        }
        if (!why.empty()) {
          LogRefusal(item, why);
          result.failed[item] = why;
          continue;
        }
      }
      std::wstring why;
      switch (ClaimName(folder, item, name, !it->second, why)) {
        case NameClaim::kOwn:
          break;
        case NameClaim::kNotOurs:
          // A deletion of a key whose name another key holds: nothing of
          // it is on disk.
          continue;
        case NameClaim::kTaken:
          // Tried again (without touching the disk) until the name is free.
          result.failed[item] = why;
          result.retry.insert(*it);
          continue;
      }
      ValueToWrite value;
      value.valuePath = folder + name;
      value.copyPath = folder + kCopyFolderName + L"/" + name;
      value.content = std::move(content);
      value.item = item;
      group.values.push_back(std::move(value));
    }
    bool const whole = _WriteValues(group, repairs[folder]);
    // A failure may be the copy folder's going: the next try looks again.
    if (!whole) copyFoldersReady_.erase(folder);
    for (ValueToWrite const& value : group.values) {
      if (whole && !value.failed) {
        refused_.erase({value.item.typeId, value.item.key});
        continue;
      }
      result.retry.insert(*taken.find(value.item));
      result.failed[value.item] = whole ? value.why : L"the batch of its folder failed";
    }
    done.insert(folder);
  }
  // Folders with nothing queued but something left to repair.
  for (auto& [folder, left] : repairs) {
    if (done.count(folder) != 0 || left.Empty()) continue;
    ValuesToWrite group;
    group.folder = folder;
    if (!_WriteValues(group, left)) copyFoldersReady_.erase(folder);
  }
  writeTotal_.AddStep(start, Tick());
}

bool KeyStorageFiler::_WriteValues(ValuesToWrite& group, FolderRepairs& repairs) {
  std::wstring const copyFolder = group.folder + kCopyFolderName + L"/";
  std::wstring const statePath = copyFolder + kStateFileName;
  if (!CopyFolderReady(group.folder, repairs)) return false;
  // A value whose copy cannot be made whole again must not change: a cut
  // during the first phase would take that copy for its value.
  std::set<std::wstring> blocked;
  if (!RepairCopies(copyFolder, repairs, blocked)) return false;
  for (ValueToWrite& value : group.values) {
    if (blocked.count(value.copyPath) == 0) continue;
    value.failed = true;
    value.why = L"its copy cannot be repaired";
  }
  bool const anyValue = std::any_of(group.values.begin(), group.values.end(),
                                    [](ValueToWrite const& v) { return !v.failed; });
  if (!anyValue && repairs.values.empty() && !repairs.syncValueFolder) return true;

  // Phase one: the value files, while the state file says that the copies
  // are the whole set.
  bool entries = false;
  if (!WriteState(statePath, kTransactionOn, L"Error writing transaction state file (on)",
                  entries)) {
    return false;
  }
  if (entries && !SyncFolderLogged(copyFolder)) return false;
  entries = repairs.syncValueFolder;
  // A full or read-only file system stops the batch here: its values stay
  // queued, and the state file, still on, has a restart take the copies.
  auto const abandon = [&] {
    repairs.syncValueFolder = repairs.syncValueFolder || entries;
    return false;
  };
  std::set<std::wstring> repaired;
  for (auto const& repair : repairs.values) {
    // A named copy: clang 14 does not let a lambda capture a structured binding.
    std::wstring const& path = repair.first;
    auto const& content = repair.second;
    bool const superseded =
        std::any_of(group.values.begin(), group.values.end(),
                    [&](ValueToWrite const& v) { return !v.failed && v.valuePath == path; });
    bool whole = false;
    // A repair that fails leaves a file that its copy outranks at reading.
    if (superseded || _WriteValue(path, content, entries, nullptr, &whole)) {
      repaired.insert(path);
    } else if (whole) {
      return abandon();
    }
  }
  for (ValueToWrite& value : group.values) {
    if (value.failed) continue;
    bool whole = false;
    if (_WriteValue(value.valuePath, value.content, entries, &value.why, &whole)) continue;
    if (whole) return abandon();
    value.failed = true;
    PutBack(value, entries);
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
  for (std::wstring const& path : repaired) repairs.values.erase(path);

  // Phase two: the copies. The value files are the whole set now, so a copy
  // that fails only needs to be repaired before the next batch begins.
  entries = stateCreated;
  for (ValueToWrite const& value : group.values) {
    if (value.failed) continue;
    if (!_WriteValue(value.copyPath, value.content, entries))
      repairs.copies[value.copyPath] = value.content;
  }
  if (entries && !SyncFolderLogged(copyFolder)) repairs.syncCopyFolder = true;
  return true;
}

bool KeyStorageFiler::CopyFolderReady(std::wstring const& folder, FolderRepairs& repairs) {
  if (copyFoldersReady_.count(folder) != 0) return true;
  std::wstring const copyFolder = folder + kCopyFolderName;
  bool created = false;
  ErrInfo made = files_.MakeFolder(copyFolder, &created);
  // Logged under a path of its own: the copy folder's flush has "copy/".
  if (!Checked(copyFolder, made, L"Error making Storage copy folder")) return false;
  if (created) {
    // The first phase takes the copies for the whole set while the state
    // file is on: the value files already there get theirs before it.
    Dir::List<Dir::AddByRegexFilter, Dir::VectorContainerWrapper> listing(
        fs::EnsureNoTrailingSlash(folder), std::wstring(L".*\\.json$"), Dir::kListFiles);
    for (std::wstring const& path : *listing.GetContainer()) {
      std::wstring const copyPath = copyFolder + L"/" + fs::GetLastName(path);
      if (repairs.copies.count(copyPath) != 0) continue;
      std::string content;
      ErrInfo read = files_.Read(path, content, kMaxValueFileBytes);
      read.Silent();
      // One that cannot be read has no copy to lose.
      if (read.IsOk() && !content.empty()) repairs.copies[copyPath] = std::move(content);
    }
    copyFoldersUnsynced_.insert(folder);
  }
  // A cut must not take the copy folder away under the state file.
  if (copyFoldersUnsynced_.count(folder) != 0) {
    if (!SyncFolderLogged(folder)) return false;
    copyFoldersUnsynced_.erase(folder);
  }
  copyFoldersReady_.insert(folder);
  return true;
}

void KeyStorageFiler::PutBack(ValueToWrite const& value, bool& entryChanged) {
  // Quietly: the failure itself was logged, and a success here must not
  // count as the path working again.
  std::string copy;
  ErrInfo read = files_.Read(value.copyPath, copy, kMaxValueFileBytes);
  read.Silent();
  if (read.IsOk() && !copy.empty()) {
    bool created = false;
    ErrInfo written = files_.Write(value.valuePath, copy, &created);
    written.Silent();
    if (created) entryChanged = true;
  } else if (!read.IsOk() && read.GetErrorCode() == ENOENT) {
    bool absent = false;
    ErrInfo deleted = files_.Delete(value.valuePath, &absent);
    deleted.Silent();
    if (deleted.IsOk() && !absent) entryChanged = true;
  }
}

bool KeyStorageFiler::RepairCopies(std::wstring const& copyFolder, FolderRepairs& repairs,
                                   std::set<std::wstring>& blocked) {
  bool entries = repairs.syncCopyFolder;
  for (auto it = repairs.copies.begin(); it != repairs.copies.end();) {
    bool whole = false;
    if (!_WriteValue(it->first, it->second, entries, nullptr, &whole)) {
      if (whole) {
        repairs.syncCopyFolder = repairs.syncCopyFolder || entries;
        return false;
      }
      blocked.insert(it->first);
      ++it;
      continue;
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
                                  bool& entryChanged, std::wstring* why, bool* wholeFolder) {
  std::int64_t const begin = Tick();
  if (!content.empty()) {
    bool created = false;
    ErrInfo err = files_.Write(path, content, &created);
    writeFile_.AddStep(begin, Tick());
    if (created) entryChanged = true;
    if (wholeFolder != nullptr && !err)
      *wholeFolder = WholeFolderError(err.GetErrorCode(), created);
    return Checked(path, err, L"Error writing Storage item", why);
  }
  bool absent = false;
  ErrInfo err = files_.Delete(path, &absent);
  deleteFile_.AddStep(begin, Tick());
  if (!absent && err) entryChanged = true;
  if (err) return Checked(path, err, nullptr, why);
  if (wholeFolder != nullptr) *wholeFolder = WholeFolderError(err.GetErrorCode(), true);
  ErrInfo report("KeyStorageFiler::_WriteValue", __FILE__, __LINE__);
  report.ApiError(err.GetErrorCode(), L"Error deleting Storage item: " + path);
  err.Silent();
  return Checked(path, report, nullptr, why);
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

bool KeyStorageFiler::Checked(std::wstring const& path, ErrInfo& err, wchar_t const* failure,
                              std::wstring* why) {
  if (err) {
    if (failingPaths_.erase(path) != 0 && log_)
      log_->LogRecord(L"Storage file works again: " + path);
    return true;
  }
  if (failure != nullptr) err.AddError(failure);
  if (why != nullptr) *why = err.GetErrorTextShort();
  if (!failingPaths_.insert(path).second) err.Silent();
  return false;
}

void KeyStorageFiler::LogRefusal(QueueItemKey const& item, std::wstring const& why) {
  if (!refused_.insert({item.typeId, item.key}).second || !log_) return;
  log_->LogRecord(L"Storage item not written: key '" + item.key + L"' of type '" + item.typeId +
                  L"': " + why);
}

KeyStorageFiler::NameClaim KeyStorageFiler::ClaimName(std::wstring const& folder,
                                                      QueueItemKey const& item,
                                                      std::wstring const& name, bool remove,
                                                      std::wstring& why) {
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
      return NameClaim::kOwn;
    }
    if (remove) return NameClaim::kNotOurs;
    holder = found->second;
  }
  why = L"its file name " + name + L" is held by key '" + holder.second + L"' of type '" +
        holder.first + L"'";
  LogRefusal(item, why);
  return NameClaim::kTaken;
}

}  // namespace Storage
