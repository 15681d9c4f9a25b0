#pragma once
// What the program tells the event core when it builds it: the defaults of
// the core settings, where storage lives, whether ticks are fired, and the
// values the store starts with.
//
//   Core::BaseBrainInfo info;                 // storage in <working folder>/storage
//   info.storageRootFolder = L"/data";
//   Core::BaseBrain brain(info);
//
// Thread contract: any thread (a plain record).

#include <string>
#include <vector>

#include "core/brain/base_brain_config.h"
#include "core/storage/key_storage_records.h"

namespace fs {
class IFS;
}

namespace Core {

struct BaseBrainInfo {
  DefaultBaseBrainConfig defaults;
  // Empty: the process's working folder. A relative path is taken from the
  // current folder when the core is built.
  std::wstring storageRootFolder;
  // Relative to the root.
  std::wstring storageFolderName = L"storage";
  std::wstring editFolderName = L"storage-edit";
  // The second timer runs but no tick event is fired.
  bool suppressTicks = false;
  // Init deletes every stored value after reading them.
  bool clearStorageAtStart = false;
  // Written into the store at the end of Init's storage set-up.
  std::vector<Storage::SetValuesArgItem> initialValues;
  // The file system of the storage folders (tests inject faults); null:
  // the process's. Must outlive the core.
  fs::IFS* files = nullptr;

  // The root folder (or the working folder), normalised and absolute.
  std::wstring GetStorageRootPath() const;
  // The root path joined with the storage folder name, normalised.
  std::wstring GetStoragePath() const;
};

}  // namespace Core
