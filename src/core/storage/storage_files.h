#pragma once
// The file operations of the storage folder, made over a file-system object
// (fs::IFS) that the owner chooses: the process's own in the device, a
// fault-injecting one in tests. Every operation that changes the folder is
// made durable before it reports success: a written file is flushed to the
// medium (fsync) and closed; entries made or removed in a folder become
// durable with SyncFolder. Failures come back as system-error records whose
// text names the file ("open error: file \"<path>\"", likewise "write",
// "flush", "read", "delete" and "folder flush").
//
// Thread contract: any thread (the file-system object's contract).

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/core/err_info.h"
#include "base/time/hrt.h"

namespace fs {
class IFS;
}

namespace Storage {

class StorageFiles {
 public:
  explicit StorageFiles(fs::IFS& files) : files_(files) {}

  // Creates or truncates the file, writes every byte, flushes and closes
  // it. `created`, when given, tells whether no file was there before, so
  // that the caller knows its folder entry still has to be made durable.
  ErrInfo Write(std::wstring const& path, std::string_view content, bool* created = nullptr);
  // The whole file as bytes; a missing file is a failure, and so is a file
  // larger than `maxSize` (EFBIG, nothing read). `written`, when given,
  // receives the file's last write time.
  ErrInfo Read(std::wstring const& path, std::string& out,
               std::uint64_t maxSize = std::numeric_limits<std::uint32_t>::max(),
               FileTimeVal* written = nullptr);
  // A file that is not there counts as deleted; `absent`, when given, tells
  // that case apart. A folder is never deleted (EISDIR).
  ErrInfo Delete(std::wstring const& path, bool* absent = nullptr);
  // Forces the folder's entries (files made or deleted in it) to the medium.
  ErrInfo SyncFolder(std::wstring const& folder);
  // True when something is at the path.
  bool Exists(std::wstring const& path);
  // Makes the last component; an existing folder is no failure, but
  // anything else of that name is (a file, or a link to a medium that is
  // not mounted: ENOTDIR), since nothing could ever be written into it.
  // `created`, when given, tells whether the folder is new, so that the
  // caller knows that its entry in the parent still has to be made durable.
  ErrInfo MakeFolder(std::wstring const& path, bool* created = nullptr);

  fs::IFS& FileSystem() const { return files_; }

 private:
  fs::IFS& files_;
};

}  // namespace Storage
