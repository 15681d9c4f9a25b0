#include "core/storage/storage_files.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/fs/file_system.h"

namespace Storage {

namespace {

constexpr std::uint32_t kNoAttributes = 0xFFFFFFFFu;

ErrInfo& Fail(ErrInfo& err, std::uint32_t code, wchar_t const* what, std::wstring const& path) {
  std::wstring text = what;
  text += L": file \"";
  text += path;
  text += L"\"";
  return err.ApiError(code, std::move(text));
}

}  // namespace

ErrInfo StorageFiles::Write(std::wstring const& path, std::string_view content, bool* created) {
  ErrInfo err("StorageFiles::Write", __FILE__, __LINE__);
  if (created != nullptr) *created = files_.GetFileAttribs(path.c_str()) == kNoAttributes;
  if (content.size() > std::numeric_limits<std::uint32_t>::max())
    return Fail(err, EFBIG, L"write error", path);
  std::unique_ptr<fs::IFile> file =
      files_.OpenFile(path.c_str(), fs::kOpenWrite | fs::kOpenTruncate, 0);
  if (!file) return Fail(err, files_.GetLastError(), L"open error", path);
  std::uint32_t written = 0;
  if (!file->Write(content.data(), static_cast<std::uint32_t>(content.size()), written) ||
      written != content.size()) {
    std::uint32_t const code = file->GetLastError();
    return Fail(err, code != 0 ? code : EIO, L"write error", path);
  }
  if (!file->Flush()) return Fail(err, file->GetLastError(), L"flush error", path);
  // A failed close can be the first report of a failed write-back.
  if (!file->Close()) return Fail(err, file->GetLastError(), L"write error", path);
  return err;
}

ErrInfo StorageFiles::Read(std::wstring const& path, std::string& out, std::uint64_t maxSize,
                           FileTimeVal* written) {
  ErrInfo err("StorageFiles::Read", __FILE__, __LINE__);
  out.clear();
  std::unique_ptr<fs::IFile> file = files_.OpenFile(path.c_str(), fs::kOpenRead, 0);
  if (!file) return Fail(err, files_.GetLastError(), L"open error", path);
  std::uint64_t size = 0;
  if (!file->GetSize(size)) return Fail(err, file->GetLastError(), L"read error", path);
  if (size > std::numeric_limits<std::uint32_t>::max() || size > maxSize)
    return Fail(err, EFBIG, L"read error", path);
  if (written != nullptr) *written = file->GetLastWriteTime64();
  out.resize(static_cast<std::size_t>(size));
  std::uint32_t got = 0;
  while (got < size) {
    std::uint32_t n = 0;
    if (!file->Read(out.data() + got, static_cast<std::uint32_t>(size) - got, n)) {
      out.clear();
      return Fail(err, file->GetLastError(), L"read error", path);
    }
    // A file that shrank while read is not taken for the whole one.
    if (n == 0) {
      out.clear();
      return Fail(err, ENODATA, L"read error", path);
    }
    got += n;
  }
  // A folder opens for reading and may report size 0: a read of no bytes
  // tells it from an empty file.
  std::uint32_t probe = 0;
  char byte = 0;
  if (size == 0 && !file->Read(&byte, 0, probe))
    return Fail(err, file->GetLastError(), L"read error", path);
  fs::Destroy(file);
  return err;
}

ErrInfo StorageFiles::Delete(std::wstring const& path, bool* absent) {
  ErrInfo err("StorageFiles::Delete", __FILE__, __LINE__);
  if (absent != nullptr) *absent = false;
  // The file system's delete also takes an empty folder: a folder where a
  // value file belongs is someone's, not the storage's, to remove. A read
  // of no bytes tells a folder from a file.
  if (std::unique_ptr<fs::IFile> file = files_.OpenFile(path.c_str(), fs::kOpenRead, 0)) {
    std::uint32_t count = 0;
    char byte = 0;
    bool const folder = !file->Read(&byte, 0, count) && file->GetLastError() == EISDIR;
    fs::Destroy(file);
    if (folder) return Fail(err, EISDIR, L"delete error", path);
  }
  if (files_.DelFile(path.c_str())) return err;
  std::uint32_t const code = files_.GetLastError();
  if (code == ENOENT) {
    if (absent != nullptr) *absent = true;
    return err;
  }
  return Fail(err, code, L"delete error", path);
}

ErrInfo StorageFiles::SyncFolder(std::wstring const& folder) {
  ErrInfo err("StorageFiles::SyncFolder", __FILE__, __LINE__);
  std::unique_ptr<fs::IFile> file = files_.OpenFile(folder.c_str(), fs::kOpenRead, 0);
  if (!file) return Fail(err, files_.GetLastError(), L"open error", folder);
  if (!file->Flush()) return Fail(err, file->GetLastError(), L"folder flush error", folder);
  fs::Destroy(file);
  return err;
}

bool StorageFiles::Exists(std::wstring const& path) {
  return files_.GetFileAttribs(path.c_str()) != kNoAttributes;
}

ErrInfo StorageFiles::MakeFolder(std::wstring const& path, bool* created) {
  ErrInfo err("StorageFiles::MakeFolder", __FILE__, __LINE__);
  bool const made = files_.CreateDir(path.c_str());
  if (created != nullptr) *created = made;
  if (made) return err;
  std::uint32_t const code = files_.GetLastError();
  std::wstring const cannot = L"cannot create the folder \"" + path + L"\": ";
  if (code != EEXIST)
    return err.ApiError(code, cannot + os::SystemErrCodeTextW(static_cast<int>(code)));
  // The attributes follow a link: one whose target is gone has none.
  std::uint32_t const attributes = files_.GetFileAttribs(path.c_str());
  if (attributes == kNoAttributes || (attributes & fs::kAttrFolder) == 0)
    return err.ApiError(ENOTDIR, cannot + L"something that is not a folder is there");
  return err;
}

}  // namespace Storage
