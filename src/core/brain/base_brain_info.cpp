#include "core/brain/base_brain_info.h"

#include "base/core/environment.h"
#include "base/fs/paths.h"

namespace Core {

std::wstring BaseBrainInfo::GetStorageRootPath() const {
  std::wstring root =
      storageRootFolder.empty() ? Environment()->GetWorkingPath() : storageRootFolder;
  fs::EnsureNormalizedFilePath(root);
  return root;
}

std::wstring BaseBrainInfo::GetStoragePath() const {
  std::wstring path = fs::JoinPaths(GetStorageRootPath(), storageFolderName);
  fs::EnsureNormalizedFilePath(path);
  return path;
}

}  // namespace Core
