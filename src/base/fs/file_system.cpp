/*
 * Implements files, folder listings and path operations on top of POSIX calls. FsPointer leads to
 * one shared implFS, which opens files and finders and enters each in a handle table; a handle
 * gives its slot back when destroyed, and implFS closes those still open when it goes away itself.
 * Path operations and failed openings report through a per-thread error number, while an open file
 * or finder keeps its own. Wide paths are converted to UTF-8 before they reach the system.
 */
#include "base/fs/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>
#include <string_view>
#include <vector>

#include "base/core/shared_instance.h"
#include "base/fs/mount_table.h"
#include "base/fs/paths.h"
#include "base/text/text.h"

namespace fs {
namespace {

// Left in a position or size result when the call fails, because 0 would be a valid answer.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
// Drops the file-type bits and the write bit for others: a mode of 0666 is reported as 0664.
constexpr std::uint32_t kPermissionMask = 0775;

// The file-system error number is kept per thread: a failure on one thread
// must never be read back as the reason of another thread's failure.
thread_local std::uint32_t t_last_error = 0;

// Must be called straight after the failing call, before another library call can change errno.
std::uint32_t Errno() { return static_cast<std::uint32_t>(errno); }

TimeVal ToTimeVal(const struct timespec& ts) {
  TimeVal tv{};
  tv.sec = ts.tv_sec;
  tv.nsec = static_cast<std::int32_t>(ts.tv_nsec);
  return tv;
}

FileTimeVal ToFileTime(const TimeVal& tv) {
  FileTimeVal ft{};
  ft = tv;
  return ft;
}

bool IsFileOrFolder(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// 64-bit offsets reach the kernel unchanged; an unsigned position that does
// not fit the signed offset type is refused instead of being wrapped.
bool FitsOffset(std::uint64_t position) {
  // The largest accepted position is 2^63 - 1; 2^63 would turn negative in the cast to the signed
  // type.
  return position <= static_cast<std::uint64_t>(std::numeric_limits<off64_t>::max());
}

// Read-only is tested first and so wins over all-write. The kernel still takes the process umask
// off the result.
mode_t CreationMode(std::uint32_t attributes) {
  mode_t mode = 0644;
  if (attributes & kAttrReadOnly) {
    mode = (attributes & kAttrOwnerOnly) ? 0400 : 0444;
  } else if (attributes & kAttrOwnerOnly) {
    mode = 0600;
  } else if (attributes & kAttrAllWrite) {
    mode = 0666;
  }
  // Each read bit is copied to the execute bit of the same class: 0644 gives 0444 >> 2 = 0111, so
  // 0755, while 0600 becomes 0700.
  if (attributes & kAttrExecutable) mode |= (mode & 0444) >> 2;
  return mode;
}

int OpenFlags(std::uint32_t flags) {
  const std::uint32_t access = flags & 3;
  // Read-only access returns before the creation flags are looked at, so it neither creates nor
  // truncates.
  if (access == kOpenRead) return O_RDONLY;
  int os = access == kOpenWrite ? O_WRONLY : O_RDWR;
  // The order of the tests sets the precedence: existing, then create-new, then truncate. Without
  // O_CREAT a missing file fails with ENOENT; with O_EXCL a present one fails with EEXIST.
  if (flags & kOpenExisting) {
    if (flags & kOpenTruncate) os |= O_TRUNC;
  } else if (flags & kOpenCreateNew) {
    os |= O_CREAT | O_EXCL;
  } else if (flags & kOpenTruncate) {
    os |= O_CREAT | O_TRUNC;
  } else {
    os |= O_CREAT;
  }
  return os;
}

// A name longer than the field is cut to kMaxFindName - 1 bytes, which leaves room for the
// terminator.
void CopyName(const char* name, FindFileInfo& info) {
  const std::size_t n = std::min(std::strlen(name), kMaxFindName - 1);
  std::memcpy(info.name, name, n);
  info.name[n] = 0;
}

void CopyName(const char* name, FindFileInfoW& info) {
  // Converted before it is measured, since the limit counts wide characters here and not UTF-8
  // bytes.
  const std::wstring wide = text::UTF8_UTF16(name);
  const std::size_t n = std::min(wide.size(), kMaxFindName - 1);
  std::wmemcpy(info.name, wide.data(), n);
  info.name[n] = 0;
}

class implFS;

// Base of everything that holds an operating-system handle, so that the
// file-system object can close whatever is still open when it goes away.
class OsFileHandle {
 public:
  explicit OsFileHandle(implFS* owner) : owner_(owner) {}
  OsFileHandle(const OsFileHandle&) = delete;
  OsFileHandle& operator=(const OsFileHandle&) = delete;
  virtual ~OsFileHandle();

  // Tells whether the handle has a table slot, not whether it is open: a file keeps its slot after
  // Close until it is destroyed.
  bool isValid() const { return slot_ != -1; }
  void SetSlot(std::int32_t slot) { slot_ = slot; }
  // Called by the file-system object on its teardown.
  void Detach() {
    // Clearing the owner and the slot keeps the later destructor from calling Unregister on a
    // file-system object that is gone. The handle object itself still belongs to whoever opened
    // it.
    CloseOsHandle();
    owner_ = nullptr;
    slot_ = -1;
  }

 protected:
  // Derived destructors call this themselves, because by the time the base destructor runs the
  // derived part no longer exists. A second call must do nothing.
  virtual void CloseOsHandle() = 0;

  implFS* owner_;
  std::int32_t slot_ = -1;
  std::uint32_t last_error_ = 0;
};

// The handle table: open files and finders by slot, a null slot being free.
class HandleTable {
 public:
  // Returns the slot taken, or -1 when the table could not grow. Free slots are reused before the
  // table is made longer.
  std::int32_t Register(OsFileHandle* handle) {
    std::lock_guard lock(mutex_);
    const auto length = static_cast<std::int32_t>(slots_.size());
    if (hint_ < 0 || hint_ >= length) hint_ = 0;
    // Fewer live handles than slots means that a free one exists; a full table skips the scan.
    if (static_cast<std::int32_t>(live_) < length) {
      for (std::int32_t n = 0; n < length; ++n) {
        // Starts at the hint and wraps around: with 4 slots and hint 2 the order is 2, 3, 0, 1.
        const std::int32_t i = (hint_ + n) % length;
        if (slots_[static_cast<std::size_t>(i)] == nullptr) {
          slots_[static_cast<std::size_t>(i)] = handle;
          hint_ = i;
          ++live_;
          return i;
        }
      }
    }
    // This is the value returned if push_back runs out of memory. The next Register turns it back
    // into 0.
    hint_ = -1;
    try {
      slots_.push_back(handle);
    } catch (const std::bad_alloc&) {
      return hint_;
    }
    // The length was taken before push_back, so it is the index of the new element.
    hint_ = length;
    ++live_;
    return length;
  }

  // A slot must be given back only once, since the live count drops whatever the slot held. An
  // index outside the table is ignored.
  void Unregister(std::int32_t index) {
    std::lock_guard lock(mutex_);
    const auto length = static_cast<std::int32_t>(slots_.size());
    if (index < 0 || index >= length) return;
    slots_[static_cast<std::size_t>(index)] = nullptr;
    --live_;
    if (index == hint_) return;
    const bool hint_out = hint_ < 0 || hint_ >= length;
    const bool hint_busy = !hint_out && slots_[static_cast<std::size_t>(hint_)] != nullptr;
    // Forward distance from the hint to the freed slot, around the end. With 10 slots and hint 7,
    // slot 3 is 3 + 10 - 7 = 6 ahead, over half the table, so the hint moves there; slot 2 is 5
    // ahead, and a hint that is still free stays.
    const std::int32_t ahead =
        hint_out ? 0 : (index >= hint_ ? index - hint_ : index + length - hint_);
    if (hint_out || hint_busy || ahead > length / 2) hint_ = index;
  }

  // Empties the table and hands back what was in it.
  std::vector<OsFileHandle*> TakeAll() {
    std::lock_guard lock(mutex_);
    std::vector<OsFileHandle*> open;
    for (OsFileHandle* h : slots_) {
      if (h != nullptr) open.push_back(h);
    }
    slots_.clear();
    live_ = 0;
    hint_ = 0;
    return open;
  }

 private:
  // Guards the slots, the hint and the live count together, as each operation relies on them
  // agreeing.
  std::mutex mutex_;
  // Not owned: each handle belongs to the pointer its opener received.
  std::vector<OsFileHandle*> slots_;
  // Where the next search for a free slot begins.
  std::int32_t hint_ = 0;
  std::uint32_t live_ = 0;
};

// One open descriptor, with -1 once it is closed. Nothing here is locked, and the read and write
// position is shared state, so calls from several threads would disturb each other.
class implFile final : public OsFileHandle, public IFile {
 public:
  implFile(implFS* owner, int fd) : OsFileHandle(owner), fd_(fd) {}
  ~implFile() override { CloseOsHandle(); }

  std::uint32_t GetLastError() const override { return last_error_; }

  bool Close() override {
    last_error_ = 0;
    if (fd_ == -1) return true;
    const int rc = ::close(fd_);
    // Cleared even when close fails, because Linux has released the number by then and a second
    // close could hit a descriptor opened since.
    fd_ = -1;
    return rc == 0 || Fail(Errno());
  }

  // Makes one successful read call, so count may be less than size; true with a count of 0 for a
  // nonzero size means end of file.
  bool Read(void* buffer, std::uint32_t size, std::uint32_t& count) override {
    count = 0;
    last_error_ = 0;
    ssize_t n;
    do {
      n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(Errno());
    count = static_cast<std::uint32_t>(n);
    return true;
  }

  // Goes on until everything is written. If 60 of 100 bytes are taken, the next call starts at p +
  // 60 with 40 left. On failure count tells how much was written before it.
  bool Write(const void* data, std::uint32_t size, std::uint32_t& count) override {
    count = 0;
    last_error_ = 0;
    const auto* p = static_cast<const char*>(data);
    while (count < size) {
      const ssize_t n = ::write(fd_, p + count, size - count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(Errno());
      }
      // No progress without an error would repeat forever, so it is turned into one.
      if (n == 0) return Fail(EIO);
      count += static_cast<std::uint32_t>(n);
    }
    return true;
  }

  bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t& count,
              bool restorePosition) override {
    // Cleared here too, because a failed seek returns before Read gets to do it.
    count = 0;
    return AtOffset(offset, restorePosition, [&] { return Read(buffer, size, count); });
  }

  bool WriteAt(std::uint64_t offset, const void* data, std::uint32_t size, std::uint32_t& count,
               bool restorePosition) override {
    count = 0;
    return AtOffset(offset, restorePosition, [&] { return Write(data, size, count); });
  }

  bool Flush() override {
    last_error_ = 0;
    return ::fsync(fd_) == 0 || Fail(Errno());
  }

  bool SetPointer(std::int64_t offset, std::uint32_t origin) override {
    std::uint64_t position;
    return SetPointer(offset, origin, position);
  }

  bool SetPointer(std::int64_t offset, std::uint32_t origin, std::uint64_t& newPosition) override {
    newPosition = kAllOnes;
    last_error_ = 0;
    // Indexed by the origin, so the origin constants must number begin, current and end as 0, 1
    // and 2; the check below keeps the index inside the table.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > kFileEnd) return Fail(EINVAL);
    const off64_t at = ::lseek64(fd_, offset, kWhence[origin]);
    if (at < 0) return Fail(Errno());
    newPosition = static_cast<std::uint64_t>(at);
    return true;
  }

  bool GetPointer(std::uint64_t& position) override {
    // A seek of zero bytes from the current position moves nothing and reports where the file
    // stands. It fails on a pipe, which cannot seek.
    return SetPointer(0, kFileCurrent, position);
  }

  bool GetSize(std::uint64_t& size) override {
    size = kAllOnes;
    last_error_ = 0;
    struct stat64 st;
    if (::fstat64(fd_, &st) != 0) return Fail(Errno());
    // Pipes, sockets and devices are refused, since st_size gives no usable length for them.
    if (!IsFileOrFolder(st.st_mode)) return Fail(EINVAL);
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  // Makes the current position the length: at 100 in a 300-byte file the last 200 bytes go, while
  // a position past the end extends the file with zeros. The position itself stays.
  bool SetEnd() override {
    std::uint64_t position;
    if (!GetPointer(position)) return false;
    return ::ftruncate64(fd_, static_cast<off64_t>(position)) == 0 || Fail(Errno());
  }

  bool Lock(bool) override { return false; }
  bool TryLock(bool) override { return false; }
  bool Unlock() override { return false; }

  // A zero time stands for failure; the reason is in the last error, unless the file was already
  // closed.
  TimeVal GetLastWriteTime() override {
    struct stat64 st;
    if (!Status(st)) return TimeVal{};
    return ToTimeVal(st.st_mtim);
  }

  FileTimeVal GetLastWriteTime64() override { return ToFileTime(GetLastWriteTime()); }

  bool GetFileTimes(TimeVal& creation, TimeVal& lastAccess, TimeVal& lastWrite) override {
    struct stat64 st;
    if (!Status(st)) return false;
    creation = ToTimeVal(st.st_ctim);
    lastAccess = ToTimeVal(st.st_atim);
    lastWrite = ToTimeVal(st.st_mtim);
    return true;
  }

  bool GetFileTimes64(FileTimeVal& creation, FileTimeVal& lastAccess,
                      FileTimeVal& lastWrite) override {
    // Read into locals first, so a failure leaves the caller's three values untouched.
    TimeVal c, a, w;
    if (!GetFileTimes(c, a, w)) return false;
    creation = ToFileTime(c);
    lastAccess = ToFileTime(a);
    lastWrite = ToFileTime(w);
    return true;
  }

 private:
  void CloseOsHandle() override {
    // The result is dropped because a destructor or a teardown has nobody to report it to; Close
    // is the call that reports it.
    if (fd_ != -1) ::close(fd_);
    fd_ = -1;
  }

  // Returns false so that callers can write "succeeded || Fail(Errno())", where errno is read only
  // after a failure.
  bool Fail(std::uint32_t error) {
    last_error_ = error;
    return false;
  }

  // fstat of an open file that is a regular file or folder; a closed file
  // leaves the last error alone.
  bool Status(struct stat64& st) {
    if (fd_ == -1) return false;
    last_error_ = 0;
    if (::fstat64(fd_, &st) != 0) return Fail(Errno());
    if (!IsFileOrFolder(st.st_mode)) return Fail(EINVAL);
    return true;
  }

  // Seeks, runs the transfer and, if asked, seeks back. From position 10, reading 20 bytes at 100
  // ends at 10 with restoring and at 120 without. The steps are separate system calls, so the file
  // must not be used elsewhere meanwhile.
  template <class Io>
  bool AtOffset(std::uint64_t offset, bool restorePosition, Io io) {
    last_error_ = 0;
    if (!FitsOffset(offset)) return Fail(EINVAL);
    std::uint64_t saved = 0;
    if (restorePosition && !GetPointer(saved)) return false;
    if (!SetPointer(static_cast<std::int64_t>(offset), kFileBegin)) return false;
    if (!io()) return false;
    // A failed seek back makes the whole call fail although the transfer was done, and count still
    // holds its size.
    if (restorePosition && !SetPointer(static_cast<std::int64_t>(saved), kFileBegin)) return false;
    return true;
  }

  int fd_;
};

// Walks one directory stream and describes each entry through stat. The folder is kept without a
// trailing slash, because Next adds one before each name.
class implFileFinder final : public OsFileHandle, public IFileFinder {
 public:
  implFileFinder(implFS* owner, DIR* dir, std::string folder)
      : OsFileHandle(owner), dir_(dir), folder_(std::move(folder)) {}
  ~implFileFinder() override { CloseOsHandle(); }

  std::uint32_t GetLastError() const override { return last_error_; }

  // The slot stays taken until the finder is destroyed; a later FindNext fails with EINVAL.
  void Close() override {
    CloseOsHandle();
    last_error_ = 0;
  }

  bool FindNext(FindFileInfo& info) override { return Next(info); }
  bool FindNext(FindFileInfoW& info) override { return Next(info); }

 private:
  void CloseOsHandle() override {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
  }

  template <class Info>
  bool Next(Info& info) {
    if (dir_ == nullptr) {
      last_error_ = EINVAL;
      return false;
    }
    for (;;) {
      // readdir returns null both at the end and on an error and sets errno only for the error, so
      // it has to be 0 beforehand. False with a last error of 0 therefore means the end.
      errno = 0;
      const dirent64* entry = ::readdir64(dir_);
      if (entry == nullptr) {
        last_error_ = Errno();
        return false;
      }
      // The member string keeps its buffer from entry to entry. An empty folder_ stands for the
      // root and gives "/name".
      path_.assign(folder_).append(1, '/').append(entry->d_name);
      // Follows links, so size, times and permissions are those of the target.
      if (::stat64(path_.c_str(), &status_) != 0) {
        const std::uint32_t error = Errno();
        // Gone since the folder was read, or a dangling or looping link:
        // step over it so that one vanished entry does not end the whole
        // listing. Anything else (a folder that may be read but not
        // searched, a path too long) would hide entries that exist.
        if (error == ENOENT || error == ELOOP) continue;
        last_error_ = error;
        return false;
      }
      Fill(*entry, info);
      last_error_ = 0;
      return true;
    }
  }

  template <class Info>
  void Fill(const dirent64& entry, Info& info) const {
    info.size = static_cast<std::uint64_t>(status_.st_size);
    info.creationTime = ToTimeVal(status_.st_ctim);
    info.lastAccessTime = ToTimeVal(status_.st_atim);
    info.lastWriteTime = ToTimeVal(status_.st_mtim);
    info.attributes = static_cast<std::uint32_t>(status_.st_mode) & kPermissionMask;
    // The directory's own entry type decides, so a link reported as such is not marked as a folder
    // even if it leads to one. The mode from stat is asked only when the file system gives no
    // type.
    const bool folder =
        entry.d_type == DT_DIR || (entry.d_type == DT_UNKNOWN && S_ISDIR(status_.st_mode));
    if (folder) info.attributes |= kAttrFolder;
    CopyName(entry.d_name, info);
  }

  DIR* dir_;
  std::string folder_;
  std::string path_;
  struct stat64 status_ {};
};

// Consulted when copying and when opening a file, to replace a path by its local form before the
// system sees it.
ProcMountsPtr mounts;

class implFS final : public IFS {
 public:
  implFS() = default;
  ~implFS() override {
    // Files and finders may outlive this object. Detaching closes their system handles and cuts
    // the link back, so their destructors do not reach for the table.
    for (OsFileHandle* handle : table_.TakeAll()) handle->Detach();
  }

  std::int32_t Register(OsFileHandle* handle) { return table_.Register(handle); }
  void Unregister(std::int32_t slot) { table_.Unregister(slot); }

  bool DelFile(const wchar_t* path) override {
    return Wide(path, [&](const char* p) { return DelFile(p); });
  }
  bool DelFile(const char* path) override {
    // remove also deletes an empty folder, not just a file.
    return Call(path, [&] { return ::remove(path) == 0; });
  }

  bool CpyFile(const wchar_t* from, const wchar_t* to, bool failIfExists) override {
    return CpyFileWithLog(from, to, failIfExists, nullptr);
  }

  bool CpyFileWithLog(const wchar_t* from, const wchar_t* to, bool failIfExists,
                      std::wostream* report) override {
    t_last_error = 0;
    if (from == nullptr || to == nullptr) return SetError(EINVAL);
    std::string source = text::UTF16_UTF8(from);
    std::string target = text::UTF16_UTF8(to);
    if (mounts->MountsExists()) {
      mounts->GetLocalPath(source);
      mounts->GetLocalPath(target);
    }
    // With an error code passed in, copy_file reports file-system failures through it instead of
    // throwing.
    std::error_code ec;
    const auto options = failIfExists ? std::filesystem::copy_options::none
                                      : std::filesystem::copy_options::overwrite_existing;
    if (std::filesystem::copy_file(source, target, options, ec) && !ec) return true;
    // EIO stands in when copy_file returns false without giving a reason, so a failure never
    // leaves an error of 0.
    const int error = ec ? ec.value() : EIO;
    t_last_error = static_cast<std::uint32_t>(error);
    // The names are printed as the caller gave them, but existence is checked on the converted and
    // possibly replaced paths that the copy used.
    if (report != nullptr) {
      *report << L"Old file name: " << from << L"\nNew file name: " << to << L"\nError code: "
              << error << L"\nOld file exists: " << (exists(source) ? L"true" : L"false")
              << L"\nNew file exists: " << (exists(target) ? L"true" : L"false");
    }
    return false;
  }

  bool MovFile(const wchar_t* from, const wchar_t* to, std::uint32_t flags) override {
    return Wide2(from, to, [&](const char* f, const char* t) { return MovFile(f, t, flags); });
  }
  bool MovFile(const char* from, const char* to, std::uint32_t) override {
    if (to == nullptr) return SetError(EINVAL);
    // rename replaces an existing target file and fails with EXDEV between two file systems;
    // nothing is copied in that case.
    return Call(from, [&] { return ::rename(from, to) == 0; });
  }

  bool CreateDir(const wchar_t* path) override {
    return Wide(path, [&](const char* p) { return CreateDir(p); });
  }
  bool CreateDir(const char* path) override {
    // The umask is taken off 0775, and the parent folder must already exist.
    return Call(path, [&] { return ::mkdir(path, 0775) == 0; });
  }

  bool RemoveDir(const wchar_t* path) override {
    return Wide(path, [&](const char* p) { return RemoveDir(p); });
  }
  bool RemoveDir(const char* path) override {
    // rmdir removes only an empty folder; otherwise the call fails and the content stays.
    return Call(path, [&] { return ::rmdir(path) == 0; });
  }

  bool SetFileAttribs(const wchar_t* path, std::uint32_t attributes) override {
    return Wide(path, [&](const char* p) { return SetFileAttribs(p, attributes); });
  }
  bool SetFileAttribs(const char* path, std::uint32_t attributes) override {
    return Call(path, [&] { return ::chmod(path, static_cast<mode_t>(attributes)) == 0; });
  }

  std::uint32_t GetFileAttribs(const wchar_t* path) override {
    if (path == nullptr) return BadAttribs(EINVAL);
    return GetFileAttribs(text::UTF16_UTF8(path).c_str());
  }
  std::uint32_t GetFileAttribs(const char* path) override {
    t_last_error = 0;
    if (path == nullptr) return BadAttribs(EINVAL);
    struct stat64 st;
    if (::stat64(path, &st) != 0) return BadAttribs(Errno());
    // Only regular files and folders have attributes here; a device or a socket ends as EINVAL.
    if (!IsFileOrFolder(st.st_mode)) return BadAttribs(EINVAL);
    std::uint32_t const folder = S_ISDIR(st.st_mode) ? kAttrFolder : 0;
    return (static_cast<std::uint32_t>(st.st_mode) & kPermissionMask) | folder;
  }

  // Gives the calling thread's number, so it must be asked on the thread whose call failed and
  // before that thread's next call.
  std::uint32_t GetLastError() override { return t_last_error; }

  std::unique_ptr<IFile> OpenFile(const wchar_t* path, std::uint32_t flags,
                                  std::uint32_t attributes) override {
    if ((flags & 3) == 0) return nullptr;
    if (path == nullptr) return NullWith<IFile>(EINVAL);
    return OpenFile(text::UTF16_UTF8(path).c_str(), flags, attributes);
  }

  std::unique_ptr<IFile> OpenFile(const char* path, std::uint32_t flags,
                                  std::uint32_t attributes) override {
    if ((flags & 3) == 0) return nullptr;
    t_last_error = 0;
    if (path == nullptr) return NullWith<IFile>(EINVAL);
    // Declared outside the block because path points into it until the file is opened.
    std::string local;
    if (mounts->MountsExists()) {
      local = path;
      mounts->GetLocalPath(local);
      path = local.c_str();
    }
    // O_CLOEXEC keeps the descriptor from leaking into programs started later. The mode matters
    // only if the file is created.
    const int fd = ::open64(path, OpenFlags(flags) | O_CLOEXEC, CreationMode(attributes));
    if (fd < 0) return NullWith<IFile>(Errno());
    std::unique_ptr<implFile> file;
    try {
      // Until the object exists nobody owns the descriptor, so running out of memory here means
      // closing it by hand. Afterwards the destructor does that.
      file = std::make_unique<implFile>(this, fd);
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return NullWith<IFile>(ENOMEM);
    }
    // Without a slot the file is destroyed on return, which closes it; its slot of -1 keeps it
    // from unregistering.
    if (!Enter(*file)) return NullWith<IFile>(ENOMEM);
    return file;
  }

  std::unique_ptr<IFileFinder> OpenFileFinder(const wchar_t* folder, FindFileInfoW& info) override {
    if (folder == nullptr) return NullWith<IFileFinder>(EINVAL);
    return OpenFinder(text::UTF16_UTF8(folder), info);
  }

  std::unique_ptr<IFileFinder> OpenFileFinder(const char* folder, FindFileInfo& info) override {
    if (folder == nullptr) return NullWith<IFileFinder>(EINVAL);
    return OpenFinder(folder, info);
  }

 private:
  template <class Info>
  std::unique_ptr<IFileFinder> OpenFinder(std::string folder, Info& info) {
    // Remembered because stripping the slash loses the root, while opendir needs "/".
    const bool root = folder == "/";
    EnsureNoTrailingSlash(folder);
    t_last_error = 0;
    DIR* dir = ::opendir(root ? "/" : folder.c_str());
    if (dir == nullptr) return NullWith<IFileFinder>(Errno());
    std::unique_ptr<implFileFinder> finder;
    try {
      finder = std::make_unique<implFileFinder>(this, dir, std::move(folder));
    } catch (const std::bad_alloc&) {
      ::closedir(dir);
      return NullWith<IFileFinder>(ENOMEM);
    }
    if (!Enter(*finder)) return NullWith<IFileFinder>(ENOMEM);
    // The first entry is read here, so a returned finder comes with info already filled and
    // callers use it before FindNext. The error is copied before the finder is destroyed. A folder
    // that yields no entry gives null with an error of 0.
    if (!finder->FindNext(info)) return NullWith<IFileFinder>(finder->GetLastError());
    return finder;
  }

  bool Enter(OsFileHandle& handle) {
    const std::int32_t slot = Register(&handle);
    handle.SetSlot(slot);
    return slot != -1;
  }

  // Clears the thread's error first, so success leaves 0, and reads errno right after the
  // operation fails.
  template <class Op>
  bool Call(const char* path, Op op) {
    t_last_error = 0;
    if (path == nullptr) return SetError(EINVAL);
    return op() || SetError(Errno());
  }

  template <class Op>
  bool Wide(const wchar_t* path, Op op) {
    if (path == nullptr) return SetError(EINVAL);
    // The converted string is a temporary that lives until the end of this statement, so op may
    // use the pointer but must not keep it.
    return op(text::UTF16_UTF8(path).c_str());
  }

  template <class Op>
  bool Wide2(const wchar_t* a, const wchar_t* b, Op op) {
    if (a == nullptr || b == nullptr) return SetError(EINVAL);
    return op(text::UTF16_UTF8(a).c_str(), text::UTF16_UTF8(b).c_str());
  }

  static bool SetError(std::uint32_t error) {
    t_last_error = error;
    return false;
  }

  // The result has every bit set, so callers must compare with it before they test single
  // attributes.
  static std::uint32_t BadAttribs(std::uint32_t error) {
    t_last_error = error;
    return 0xFFFFFFFFu;
  }

  template <class T>
  static std::unique_ptr<T> NullWith(std::uint32_t error) {
    t_last_error = error;
    return nullptr;
  }

  HandleTable table_;
};

// Placed after implFS because it calls into it. The derived destructor has closed the system
// handle by now, so the slot is freed last. A detached handle or one that never got a slot has
// nothing to give back.
OsFileHandle::~OsFileHandle() {
  if (owner_ != nullptr && slot_ != -1) owner_->Unregister(slot_);
}

// Initialised at compile time, so global FsPointer objects in other source files can register
// whatever the order of dynamic initialisation.
constinit base_detail::SharedInstance<implFS> g_fs;

std::unique_ptr<implFS> MakeFs() { return std::make_unique<implFS>(); }

}  // namespace

FsPointer::FsPointer() { g_fs.AddUser(true); }
// An FsPointer holds no data of its own; a copy just counts as one more user, matched by the
// release in its destructor.
FsPointer::FsPointer(const FsPointer&) { g_fs.AddUser(true); }
FsPointer::~FsPointer() { g_fs.Release(); }

IFS* FsPointer::operator->() const { return g_fs.Get(MakeFs); }

void FsPointer::Finalize() { g_fs.Release(); }

// Follows links, so a dangling one counts as missing, as does a path that cannot be examined. The
// thread's last error is not touched, so the copy report can call this after storing its error.
bool exists(const std::string& path) {
  struct stat64 st;
  return ::stat64(path.c_str(), &st) == 0;
}

}  // namespace fs
