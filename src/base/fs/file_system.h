// The process-wide file-system object: files, folder finders, copy, move,
// delete and folders by wide or narrow path. Operations report success as a
// boolean and leave a POSIX error number for GetLastError; nothing here
// throws for an ordinary failure or writes to the debug log.
//
// Thread contract: the file-system object and FsPointer any thread; a file or finder object one
// thread at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/time/hrt.h"

namespace fs {

// Open flags (OpenFile).
inline constexpr std::uint32_t kOpenRead = 0x1;
inline constexpr std::uint32_t kOpenWrite = 0x2;
inline constexpr std::uint32_t kOpenTruncate = 0x4;    // create if missing, cut to length 0
inline constexpr std::uint32_t kOpenExisting = 0x8;    // never create
inline constexpr std::uint32_t kOpenCreateNew = 0x10;  // fail if it exists

// Creation attributes (OpenFile, used only when a file is created; the
// process's file-creation mask still applies).
inline constexpr std::uint32_t kAttrReadOnly = 0x1;    // 0444
inline constexpr std::uint32_t kAttrExecutable = 0x2;  // adds x wherever r is given
inline constexpr std::uint32_t kAttrOwnerOnly = 0x4;   // 0600 (0400 with read-only)
inline constexpr std::uint32_t kAttrAllWrite = 0x10;   // 0666

// Folder flag in the attributes of finder records.
inline constexpr std::uint32_t kAttrFolder = 0x800;

// SetPointer origins.
inline constexpr std::uint32_t kFileBegin = 0;
inline constexpr std::uint32_t kFileCurrent = 1;
inline constexpr std::uint32_t kFileEnd = 2;

// Size, times and attributes of a folder entry.
struct FileDescription {
  std::uint64_t size = 0;
  TimeVal creationTime{};  // status-change time
  TimeVal lastAccessTime{};
  TimeVal lastWriteTime{};
  std::uint32_t attributes = 0;  // permission bits & 0775, plus kAttrFolder

  void Clear() { *this = FileDescription(); }
};

inline constexpr std::size_t kMaxFindName = 512;

struct FindFileInfo : FileDescription {
  char name[kMaxFindName] = {};
  void Clear() {
    for (char& c : name) c = 0;
  }
};

struct FindFileInfoW : FileDescription {
  wchar_t name[kMaxFindName] = {};
  void Clear() {
    for (wchar_t& c : name) c = 0;
  }
};

class IFile {
 public:
  virtual ~IFile() = default;
  virtual std::uint32_t GetLastError() const = 0;
  [[nodiscard]] virtual bool Close() = 0;
  // One read of up to `size` bytes (repeated on EINTR); count 0 at end of file.
  [[nodiscard]] virtual bool Read(void* buffer, std::uint32_t size, std::uint32_t& count) = 0;
  [[nodiscard]] virtual bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t size,
                                    std::uint32_t& count, bool restorePosition) = 0;
  // Writes everything; on failure the count tells how much was written.
  [[nodiscard]] virtual bool Write(const void* data, std::uint32_t size, std::uint32_t& count) = 0;
  [[nodiscard]] virtual bool WriteAt(std::uint64_t offset, const void* data, std::uint32_t size,
                                     std::uint32_t& count, bool restorePosition) = 0;
  // The only call that forces written data to the storage medium (fsync).
  [[nodiscard]] virtual bool Flush() = 0;
  [[nodiscard]] virtual bool SetPointer(std::int64_t offset, std::uint32_t origin) = 0;
  [[nodiscard]] virtual bool SetPointer(std::int64_t offset, std::uint32_t origin,
                                        std::uint64_t& newPosition) = 0;
  [[nodiscard]] virtual bool GetPointer(std::uint64_t& position) = 0;
  [[nodiscard]] virtual bool GetSize(std::uint64_t& size) = 0;
  // Cuts or extends the file to the current position.
  [[nodiscard]] virtual bool SetEnd() = 0;
  // No locking on this platform: always false.
  [[nodiscard]] virtual bool Lock(bool exclusive) = 0;
  [[nodiscard]] virtual bool TryLock(bool exclusive) = 0;
  [[nodiscard]] virtual bool Unlock() = 0;
  virtual TimeVal GetLastWriteTime() = 0;
  virtual FileTimeVal GetLastWriteTime64() = 0;
  [[nodiscard]] virtual bool GetFileTimes(TimeVal& creation, TimeVal& lastAccess,
                                          TimeVal& lastWrite) = 0;
  virtual bool GetFileTimes64(FileTimeVal& creation, FileTimeVal& lastAccess,
                              FileTimeVal& lastWrite) = 0;
};

// A cursor over the entries of one folder, "." and ".." included, in the
// order the operating system gives them. An entry that vanishes before its
// status is read (or a dangling or looping link) is stepped over; any other
// failure to read an entry's status (EACCES in a folder that may be read but
// not searched, ENAMETOOLONG) ends the enumeration with that error.
class IFileFinder {
 public:
  virtual ~IFileFinder() = default;
  virtual std::uint32_t GetLastError() const = 0;
  virtual void Close() = 0;
  // False at the end of the folder (last error 0) or on a failure.
  [[nodiscard]] virtual bool FindNext(FindFileInfoW& info) = 0;
  [[nodiscard]] virtual bool FindNext(FindFileInfo& info) = 0;
};

class IFS {
 public:
  virtual ~IFS() = default;
  [[nodiscard]] virtual bool DelFile(const wchar_t* path) = 0;
  [[nodiscard]] virtual bool DelFile(const char* path) = 0;
  [[nodiscard]] virtual bool CpyFile(const wchar_t* from, const wchar_t* to, bool failIfExists) = 0;
  // On failure a report naming both files, the error and whether each exists
  // is appended to `report` when given.
  [[nodiscard]] virtual bool CpyFileWithLog(const wchar_t* from, const wchar_t* to,
                                            bool failIfExists, std::wostream* report) = 0;
  [[nodiscard]] virtual bool MovFile(const wchar_t* from, const wchar_t* to,
                                     std::uint32_t flags = 0) = 0;
  [[nodiscard]] virtual bool MovFile(const char* from, const char* to, std::uint32_t flags = 0) = 0;
  // Creates the last component only, with permission bits 0775.
  [[nodiscard]] virtual bool CreateDir(const wchar_t* path) = 0;
  [[nodiscard]] virtual bool CreateDir(const char* path) = 0;
  [[nodiscard]] virtual bool RemoveDir(const wchar_t* path) = 0;
  [[nodiscard]] virtual bool RemoveDir(const char* path) = 0;
  [[nodiscard]] virtual bool SetFileAttribs(const wchar_t* path, std::uint32_t attributes) = 0;
  [[nodiscard]] virtual bool SetFileAttribs(const char* path, std::uint32_t attributes) = 0;
  // Permission bits & 0775, plus kAttrFolder for a folder (a link is
  // followed), or 0xFFFFFFFF on failure.
  virtual std::uint32_t GetFileAttribs(const wchar_t* path) = 0;
  virtual std::uint32_t GetFileAttribs(const char* path) = 0;
  // The calling thread's error number of its last operation on this object.
  virtual std::uint32_t GetLastError() = 0;
  virtual std::unique_ptr<IFile> OpenFile(const wchar_t* path, std::uint32_t flags,
                                          std::uint32_t attributes) = 0;
  virtual std::unique_ptr<IFile> OpenFile(const char* path, std::uint32_t flags,
                                          std::uint32_t attributes) = 0;
  // Positioned on the first entry, whose data is already in `info`.
  virtual std::unique_ptr<IFileFinder> OpenFileFinder(const wchar_t* folder,
                                                      FindFileInfoW& info) = 0;
  virtual std::unique_ptr<IFileFinder> OpenFileFinder(const char* folder, FindFileInfo& info) = 0;
};

// Handle to the process-wide file-system object, created on first use. The
// object outlives every handle and is destroyed only by Finalize.
class FsPointer {
 public:
  FsPointer();
  FsPointer(const FsPointer&);
  FsPointer& operator=(const FsPointer&) { return *this; }
  ~FsPointer();

  IFS* operator->() const;

  // Gives back the use that keeps the object alive beyond its handles; once
  // no handle is left it is destroyed, closing files and finders still open.
  static void Finalize();
};

// Closes and destroys a file or finder. A caller that must know whether a
// written file was closed cleanly calls Close itself first.
template <class Handle>
void Destroy(std::unique_ptr<Handle>& handle) {
  if (handle) {
    static_cast<void>(handle->Close());
    handle.reset();
  }
}

// True when the path's status can be read. Does not touch the last error.
bool exists(const std::string& path);

}  // namespace fs
