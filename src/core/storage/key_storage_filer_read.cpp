// Reading a storage folder back into its store, with the recovery of a
// batch that was cut short, and the edit folder's pass.

#include <cstring>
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

bool KeyStorageFiler::_ReadTextFromFromFile(std::wstring const& path, std::string& text,
                                            Recovery& recovery) {
  ErrInfo err = files_.Read(path, text);
  if (!err) return false;
  if (!text.empty()) return true;
  std::wstring const errPath = _MakeErrFilePath(path);
  ErrInfo written = files_.Write(errPath, std::string_view());
  if (written) {
    if (files_.Delete(path)) recovery.changedFolders.insert(FolderOf(path));
  } else {
    if (log_) {
      log_->LogRecord(L"Error writing empty storage error file. file:" + fs::GetLastName(errPath) +
                      L" err:" + written.GetErrorTextShort());
    }
    written.Silent();
  }
  ErrInfo report("KeyStorageFiler::_ReadTextFromFromFile", __FILE__, __LINE__);
  report.StrError(L"Cannot parse JSON file '" + path + L"' because its empty, removing it'");
  return false;
}

bool KeyStorageFiler::_ReadKeyValueFromStringToStorage(std::wstring const& path,
                                                       std::string const& text,
                                                       std::shared_ptr<IKeyStorage> const& store,
                                                       NameOwners& names) {
  std::wstring key;
  std::shared_ptr<ValueBase const> value(ValueBase::CreateNewValueFromString(text, &key));
  if (value) {
    names[_MakeFileName(value->GetTypeId(), key)] = {value->GetTypeId(), key};
    store->SetAnyTypeValueWithoutNotification(key, std::move(value));
    return true;
  }
  ErrInfo report("KeyStorageFiler::_ReadKeyValueFromStringToStorage", __FILE__, __LINE__);
  report.StrError(L"Cannot parse JSON file '" + path + L"' because it contains syntax errors'");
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
                                                     std::shared_ptr<IKeyStorage> const& store,
                                                     Recovery& recovery, NameOwners& names) {
  std::string text;
  std::string other;
  bool const read = _ReadTextFromFromFile(path, text, recovery);
  bool const otherRead = _ReadTextFromFromFile(otherPath, other, recovery);
  bool const equal = text == other;
  std::wstring const name = fs::GetLastName(path);
  if (read && _ReadKeyValueFromStringToStorage(path, text, store, names)) {
    if (!equal) {
      recovery.Restore(files_, log_, otherPath, text, L"Error restoring Storage file copy. file:",
                       name);
    }
    return true;
  }
  if (!otherRead || !_ReadKeyValueFromStringToStorage(otherPath, other, store, names)) {
    if (log_) log_->LogRecord(L"Error reading Storage file and file copy. file:" + name);
    return false;
  }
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
  ErrInfo stateRead = files_.Read(statePath, stateText);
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

  NameOwners names;
  bool result = true;
  auto const primaryFiles = ListSorted(primary, kValueFiles);
  std::set<std::wstring> primaryNames;
  for (std::wstring const& path : *primaryFiles) {
    std::wstring const name = fs::GetLastName(path);
    primaryNames.insert(name);
    result =
        _ReadKeyValueFromFileToStorage(primary + name, secondary + name, store, recovery, names) &&
        result;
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
    into.copies.merge(left.copies);
    into.values.merge(left.values);
    into.syncCopyFolder = into.syncCopyFolder || left.syncCopyFolder;
    into.syncValueFolder = into.syncValueFolder || left.syncValueFolder;
  }
  queueSignal_.notify_all();
  return false;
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
    std::erase_if(*queue_, [&](auto const& entry) { return *entry.first.folder == *folder; });
  }
  return _ReadKeyValuesFromFolderToStorage(*folder, store);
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
      fs::EnsureNoTrailingSlash(std::as_const(*folder)), kValueFiles, Dir::kListFiles);
  auto const files = listing.GetContainer();
  if (files->empty()) return 1;
  for (std::wstring const& path : *files) {
    std::string text;
    ErrInfo err = files_.Read(path, text);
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
    proxy->SetAnyTypeValue(key, std::move(value), std::move(operation));
    ErrInfo deleted = files_.Delete(path);
  }
  return 0;
}

void KeyStorageFiler::_EditAllKeyStorages() {
  for (unsigned index = 0; _EditKeyStorage(index) >= 0; ++index) {
  }
}

}  // namespace Storage
