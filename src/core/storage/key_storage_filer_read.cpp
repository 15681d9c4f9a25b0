// Reading a storage folder back into its store, with the recovery of a
// batch that was cut short, and the edit folder's pass.

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "base/core/environment.h"
#include "base/fs/dir_list.h"
#include "base/fs/paths.h"
#include "base/json/json_value.h"
#include "base/text/string_format.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/key_storage_filer.h"
#include "core/storage/operation_info.h"
#include "core/storage/storage_value.h"

namespace Storage {

namespace {

// Files of a folder whose names match, sorted by name.
std::shared_ptr<Dir::SetContainerWrapper::Type> ListSorted(std::wstring const& folder,
                                                           std::wstring const& expression) {
  Dir::List<Dir::AddByRegexFilter, Dir::SetContainerWrapper> listing(
      fs::EnsureNoTrailingSlash(folder), expression, Dir::kListFiles);
  return listing.GetContainer();
}

std::wstring const kValueFiles = L".*\\.json$";

// Why a text that parses made no value: the type it names, or its content.
std::wstring WhyNoValue(std::string const& text) {
  JSON::Value json;
  if (!ValueBase::_StringToJsonValue(text, json)) return L"it contains syntax errors";
  std::wstring typeId;
  std::wstring key;
  ValueBase::ExtractEmptyJsonValue(json, typeId, key);
  if (typeId.empty()) return L"it names no value type";
  std::unique_ptr<ValueBase> const known(ValueBase::CreateNewValue(typeId.c_str()));
  if (!known) return L"its value type '" + typeId + L"' is unknown to this program";
  return L"its value does not read as a '" + typeId + L"'";
}

// The folder part of a path, with its trailing separator.
std::wstring FolderOf(std::wstring const& path) {
  return path.substr(0, path.find_last_of(L'/') + 1);
}

}  // namespace

// What a read changed in the folders and what it could not do.
struct KeyStorageFiler::Recovery {
  std::set<std::wstring> changedFolders;
  // Files still to be brought to a content (empty: deleted).
  std::map<std::wstring, std::string> failed;
  // Value files that neither they nor their copies could give.
  std::vector<UnreadValueFile> unread;

  // Writes the text over the file; a failure is reported with the text
  // and the file's name and left to the writer.
  void Restore(StorageFiles& files, std::shared_ptr<IDebugLog> const& log, std::wstring const& path,
               std::string const& text, wchar_t const* failure, std::wstring const& name) {
    bool created = false;
    ErrInfo err = files.Write(path, text, &created);
    if (created) changedFolders.insert(FolderOf(path));
    if (err) return;
    if (log) log->LogRecord(failure + name + L" err:" + err.GetErrorTextShort());
    err.Silent();
    failed[path] = text;
  }
};

// One value file read with its twin: the value it gives and what decides
// between two files of one key.
struct KeyStorageFiler::Candidate {
  std::shared_ptr<ValueBase const> value;
  std::wstring key;
  std::wstring name;
  // The file the value came from and when it was written.
  std::wstring path;
  FileTimeVal written;
};

bool KeyStorageFiler::_ReadTextFromFromFile(std::wstring const& path, std::string& text,
                                            Recovery& recovery, FileTimeVal* written,
                                            std::wstring* why) {
  ErrInfo err = files_.Read(path, text, kMaxValueFileBytes, written);
  if (!err && why != nullptr) {
    std::uint32_t const code = err.GetErrorCode();
    if (code == EFBIG) {
      *why = L"it is larger than " + std::to_wstring(kMaxValueFileBytes) + L" bytes";
    } else if (code == ENOENT) {
      *why = L"it does not exist";
    } else {
      *why = L"it cannot be read (" + os::SystemErrCodeTextW(static_cast<int>(code)) + L")";
    }
  }
  if (!err && err.GetErrorCode() == EFBIG) {
    // Unreadable as a broken file is: set aside for inspection, never
    // parsed (that would take seconds and much of the memory).
    err.Silent();
    ErrInfo report("KeyStorageFiler::_ReadTextFromFromFile", __FILE__, __LINE__);
    report.StrError(L"Cannot parse JSON file '" + path + L"' because it is larger than " +
                    std::to_wstring(kMaxValueFileBytes) + L" bytes'");
    ErrInfo marked = files_.Write(_MakeErrFilePath(path), std::string_view());
    if (!marked) {
      if (log_) {
        log_->LogRecord(L"Error writing Storage error file. file:" +
                        fs::GetLastName(_MakeErrFilePath(path)) + L" err:" +
                        marked.GetErrorTextShort());
      }
      marked.Silent();
    }
    text.clear();
    return false;
  }
  if (!err) return false;
  if (!text.empty()) return true;
  if (why != nullptr) *why = L"it is empty";
  std::wstring const errPath = _MakeErrFilePath(path);
  ErrInfo errWritten = files_.Write(errPath, std::string_view());
  if (errWritten) {
    if (files_.Delete(path)) recovery.changedFolders.insert(FolderOf(path));
  } else {
    if (log_) {
      log_->LogRecord(L"Error writing empty storage error file. file:" + fs::GetLastName(errPath) +
                      L" err:" + errWritten.GetErrorTextShort());
    }
    errWritten.Silent();
  }
  ErrInfo report("KeyStorageFiler::_ReadTextFromFromFile", __FILE__, __LINE__);
  report.StrError(L"Cannot parse JSON file '" + path + L"' because its empty, removing it'");
  return false;
}

bool KeyStorageFiler::_ReadKeyValueFromStringToStorage(std::wstring const& path,
                                                       std::string const& text,
                                                       Candidate& candidate, std::wstring* why) {
  std::wstring key;
  std::shared_ptr<ValueBase const> value(ValueBase::CreateNewValueFromString(text, &key));
  if (value) {
    candidate.value = std::move(value);
    candidate.key = std::move(key);
    candidate.path = path;
    return true;
  }
  // Said as what it is: a file of a value type this program does not know
  // (left by another version) is no file with syntax errors.
  std::wstring const reason = WhyNoValue(text);
  if (why != nullptr) *why = reason;
  ErrInfo report("KeyStorageFiler::_ReadKeyValueFromStringToStorage", __FILE__, __LINE__);
  if (reason == L"it contains syntax errors") {
    report.StrError(L"Cannot parse JSON file '" + path + L"' because it contains syntax errors'");
  } else {
    report.StrError(L"Cannot read JSON file '" + path + L"': " + reason);
  }
  std::wstring const errPath = _MakeErrFilePath(path);
  ErrInfo written =
      files_.Write(errPath, std::string_view(text.c_str(), std::strlen(text.c_str())));
  if (!written) {
    if (log_) {
      log_->LogRecord(L"Error writing Storage error file. file:" + fs::GetLastName(errPath) +
                      L" err:" + written.GetErrorTextShort());
    }
    written.Silent();
  }
  return false;
}

bool KeyStorageFiler::_ReadKeyValueFromFileToStorage(std::wstring const& path,
                                                     std::wstring const& otherPath,
                                                     Recovery& recovery, Candidate& candidate) {
  std::string text;
  std::string other;
  FileTimeVal written;
  FileTimeVal otherWritten;
  std::wstring why;
  std::wstring otherWhy;
  bool const read = _ReadTextFromFromFile(path, text, recovery, &written, &why);
  bool const otherRead =
      _ReadTextFromFromFile(otherPath, other, recovery, &otherWritten, &otherWhy);
  bool const equal = text == other;
  std::wstring const name = fs::GetLastName(path);
  candidate.name = name;
  if (read && _ReadKeyValueFromStringToStorage(path, text, candidate, &why)) {
    candidate.written = written;
    if (!equal) {
      recovery.Restore(files_, log_, otherPath, text, L"Error restoring Storage file copy. file:",
                       name);
    }
    return true;
  }
  if (!otherRead || !_ReadKeyValueFromStringToStorage(otherPath, other, candidate, &otherWhy)) {
    if (log_) log_->LogRecord(L"Error reading Storage file and file copy. file:" + name);
    recovery.unread.push_back(
        UnreadValueFile{path, why + L"; its copy " + otherPath + L": " + otherWhy});
    return false;
  }
  candidate.written = otherWritten;
  if (!equal) {
    recovery.Restore(files_, log_, path, other, L"Error restoring Storage file from copy. file:",
                     name);
  }
  return true;
}

bool KeyStorageFiler::_ReadKeyValuesFromFolderToStorage(std::wstring const& folder,
                                                        std::shared_ptr<IKeyStorage> const& store) {
  std::wstring const copyFolder = folder + kCopyFolderName + L"/";
  std::wstring const statePath = copyFolder + kStateFileName;
  Recovery recovery;

  std::string stateText;
  JSON::Value state;
  ErrInfo stateRead = files_.Read(statePath, stateText, kMaxValueFileBytes);
  stateRead.Silent();
  bool const parsed = stateRead.IsOk() && JSON::Value::Parse(stateText, state);
  bool inTransaction = false;
  if (parsed && state.Type() == JSON::ObjectType_Object) {
    JSON::Value const* member = state.Find(L"transaction");
    bool on = false;
    inTransaction = member != nullptr && member->Type() == JSON::ObjectType_Literal &&
                    JSON::Value::TryConvert(*member, on) && on;
  }
  auto const writeOff = [&] {
    bool created = false;
    ErrInfo err = files_.Write(statePath, kTransactionOff, &created);
    if (created) recovery.changedFolders.insert(copyFolder);
    if (!err) err.AddError(L"Error restoring transaction state file (off)");
    return err.IsOk();
  };
  if (!parsed) {
    // No state (a first start) or a state file cut short: either way no
    // value file was being written, so the value files are the whole set.
    writeOff();
    auto const leftovers = ListSorted(copyFolder, L".*\\.json\\.copy$");
    for (std::wstring const& old : *leftovers) {
      if (files_.Delete(old)) recovery.changedFolders.insert(copyFolder);
    }
  }
  // Cut short while the value files were written: the copies are the
  // whole set.
  std::wstring const& primary = inTransaction ? copyFolder : folder;
  std::wstring const& secondary = inTransaction ? folder : copyFolder;

  bool result = true;
  auto const primaryFiles = ListSorted(primary, kValueFiles);
  std::set<std::wstring> primaryNames;
  // The value of each key, from the file the writer made for it.
  std::map<std::wstring, Candidate> byKey;
  for (std::wstring const& path : *primaryFiles) {
    std::wstring const name = fs::GetLastName(path);
    primaryNames.insert(name);
    Candidate candidate;
    if (!_ReadKeyValueFromFileToStorage(primary + name, secondary + name, recovery, candidate)) {
      result = false;
      continue;
    }
    if (name != _MakeFileName(candidate.value->GetTypeId(), candidate.key)) {
      // Not a file the writer made for this key: it must not replace the
      // value that the writer keeps under the key's own name.
      if (log_) {
        log_->LogRecord(L"Storage file ignored: its name does not match its key '" + candidate.key +
                        L"' of type '" + candidate.value->GetTypeId() + L"'. file:" + name);
      }
      continue;
    }
    auto const [held, fresh] = byKey.try_emplace(candidate.key, candidate);
    if (fresh) continue;
    // Two types under one key, left by a writer that did not yet delete
    // the old type's file: the newer file is the key's last change, and the
    // older one goes.
    bool const newer = candidate.written.value > held->second.written.value;
    Candidate const& loser = newer ? held->second : candidate;
    for (std::wstring const& gone : {folder + loser.name, copyFolder + loser.name}) {
      bool absent = false;
      ErrInfo err = files_.Delete(gone, &absent);
      if (!err) {
        err.Silent();
        recovery.failed[gone] = std::string();
        continue;
      }
      recovery.failed.erase(gone);
      if (!absent) recovery.changedFolders.insert(FolderOf(gone));
    }
    if (newer) held->second = candidate;
  }
  NameOwners names;
  for (auto& [key, candidate] : byKey) {
    names[candidate.name] = {candidate.value->GetTypeId(), key};
    store->SetAnyTypeValueWithoutNotification(key, std::move(candidate.value));
  }
  auto const secondaryFiles = ListSorted(secondary, kValueFiles);
  for (std::wstring const& path : *secondaryFiles) {
    if (primaryNames.count(fs::GetLastName(path)) != 0) continue;
    bool absent = false;
    ErrInfo err = files_.Delete(path, &absent);
    if (!err) {
      recovery.failed[path] = std::string();
    } else if (!absent) {
      recovery.changedFolders.insert(FolderOf(path));
    }
  }
  {
    os::MutexLock lock(namesMutex_);
    names_[folder] = std::move(names);
    unread_[folder] = recovery.unread;
  }
  // The restored set is made durable before the state file may say that
  // the value files are whole again: until then a second interruption
  // must still find the copies in charge.
  if (FinishRecovery(folder, recovery) && inTransaction) writeOff();
  return result;
}

bool KeyStorageFiler::FinishRecovery(std::wstring const& folder, Recovery& recovery) {
  std::wstring const copyFolder = folder + kCopyFolderName + L"/";
  FolderRepairs left;
  for (std::wstring const& changed : recovery.changedFolders) {
    ErrInfo err = files_.SyncFolder(changed);
    if (err) continue;
    err.AddError(L"Error flushing Storage folder");
    (changed == copyFolder ? left.syncCopyFolder : left.syncValueFolder) = true;
  }
  for (auto& [path, content] : recovery.failed) {
    (FolderOf(path) == copyFolder ? left.copies : left.values)[path] = std::move(content);
  }
  if (left.Empty()) return true;
  {
    os::MutexLock lock(queueMutex_);
    FolderRepairs& into = repairs_[folder];
    into.Merge(left);
  }
  queueSignal_.notify_all();
  return false;
}

std::vector<UnreadValueFile> KeyStorageFiler::GetUnreadValueFiles(unsigned index) {
  std::shared_ptr<std::wstring> folder;
  {
    os::MutexLock lock(tableMutex_);
    if (index >= table_.size() || !table_[index].store || !table_[index].folder) return {};
    folder = table_[index].folder;
  }
  os::MutexLock lock(namesMutex_);
  auto const found = unread_.find(*folder);
  return found != unread_.end() ? found->second : std::vector<UnreadValueFile>{};
}

bool KeyStorageFiler::_ClrRdWholeKeyStorage(unsigned index) {
  std::shared_ptr<IKeyStorage> store;
  std::shared_ptr<std::wstring> folder;
  {
    os::MutexLock lock(tableMutex_);
    if (index >= table_.size()) return false;
    store = table_[index].store;
    folder = table_[index].folder;
    table_[index].lastChange = UtcNow();
    // The store takes the folder's content: emptying it first must not
    // delete the files about to be read, nor may writes queued before
    // overwrite them.
    if (store) table_[index].clearingForRead = true;
  }
  if (!store) return true;
  store->DeleteAllValues();
  {
    os::MutexLock lock(tableMutex_);
    if (index < table_.size()) table_[index].clearingForRead = false;
  }
  if (!folder) return true;
  {
    os::MutexLock lock(queueMutex_);
    auto const ours = [&](auto const& entry) { return *entry.first.folder == *folder; };
    std::erase_if(*queue_, ours);
    std::erase_if(retry_, ours);
    std::erase_if(unwritten_, ours);
  }
  return _ReadKeyValuesFromFolderToStorage(*folder, store);
}

}  // namespace Storage
