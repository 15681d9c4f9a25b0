#include "core/brain/base_brain_info.h"

#include <filesystem>
#include <system_error>

#include "base/core/environment.h"
#include "base/fs/paths.h"
#include "base/text/text.h"

namespace Core {

std::wstring BaseBrainInfo::GetStorageRootPath() const {
  std::wstring root =
      storageRootFolder.empty() ? Environment()->GetWorkingPath() : storageRootFolder;
  if (!root.empty() && root.front() != L'/') {
    // Anchored once: the files and the operation log (whose own relative
    // paths would start from the program's folder) must meet in one place.
    std::error_code error;
    std::filesystem::path const current = std::filesystem::current_path(error);
    if (!error) root = fs::JoinPaths(text::UTF8_UTF16(current.string()), root);
  }
  fs::EnsureNormalizedFilePath(root);
  return root;
}

std::wstring BaseBrainInfo::GetStoragePath() const {
  std::wstring path = fs::JoinPaths(GetStorageRootPath(), storageFolderName);
  fs::EnsureNormalizedFilePath(path);
  return path;
}

}  // namespace Core
