// The counting forms of the C library's descriptor calls: each counts one
// call of the calling thread and hands it to the function of that name
// behind this program's own definitions (the sanitizer's interceptor, then
// the C library). A statically linked program has nothing behind them: the
// call then goes to the kernel directly.
//
// Both the plain and the 64-bit names are defined, so the build's 64-bit
// file offsets, which rename the plain ones in the headers, are left out
// here. The C library's stream functions (fopen, fwrite, ...) are not
// counted: they reach the kernel by the library's inner names, and the
// program's files go through descriptors.
#undef _FILE_OFFSET_BITS

#include "support/file_call_counter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

thread_local std::uint64_t tCalls = 0;
thread_local char const* tLast = "";

void Note(char const* name) {
  ++tCalls;
  tLast = name;
}

template <class Function>
Function Next(char const* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The mode argument is there only when the flags create a file.
mode_t ModeOf(int flags, va_list& arguments) {
  bool const creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

int Opened(long result) { return static_cast<int>(result); }

}  // namespace

namespace test_support {

std::uint64_t ThreadFileCalls() { return tCalls; }
char const* LastThreadFileCall() { return tLast; }

}  // namespace test_support

// Counts the call and finds the next definition once.
#define NODE_COUNTED(function)                                     \
  static auto const next = Next<decltype(&::function)>(#function); \
  Note(#function)

extern "C" {

int open(char const* path, int flags, ...) {
  NODE_COUNTED(open);
  va_list arguments;
  va_start(arguments, flags);
  mode_t const mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (next != nullptr) return next(path, flags, mode);
  return Opened(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

int open64(char const* path, int flags, ...) {
  NODE_COUNTED(open64);
  va_list arguments;
  va_start(arguments, flags);
  mode_t const mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (next != nullptr) return next(path, flags, mode);
  return Opened(syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}

int openat(int folder, char const* path, int flags, ...) {
  NODE_COUNTED(openat);
  va_list arguments;
  va_start(arguments, flags);
  mode_t const mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (next != nullptr) return next(folder, path, flags, mode);
  return Opened(syscall(SYS_openat, folder, path, flags, mode));
}

int openat64(int folder, char const* path, int flags, ...) {
  NODE_COUNTED(openat64);
  va_list arguments;
  va_start(arguments, flags);
  mode_t const mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (next != nullptr) return next(folder, path, flags, mode);
  return Opened(syscall(SYS_openat, folder, path, flags | O_LARGEFILE, mode));
}

int close(int fd) {
  NODE_COUNTED(close);
  return next != nullptr ? next(fd) : static_cast<int>(syscall(SYS_close, fd));
}

ssize_t read(int fd, void* buffer, size_t size) {
  NODE_COUNTED(read);
  return next != nullptr ? next(fd, buffer, size) : syscall(SYS_read, fd, buffer, size);
}

ssize_t write(int fd, void const* data, size_t size) {
  NODE_COUNTED(write);
  return next != nullptr ? next(fd, data, size) : syscall(SYS_write, fd, data, size);
}

ssize_t readv(int fd, iovec const* parts, int count) {
  NODE_COUNTED(readv);
  return next != nullptr ? next(fd, parts, count) : syscall(SYS_readv, fd, parts, count);
}

ssize_t writev(int fd, iovec const* parts, int count) {
  NODE_COUNTED(writev);
  return next != nullptr ? next(fd, parts, count) : syscall(SYS_writev, fd, parts, count);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  NODE_COUNTED(ioctl);
  va_list arguments;
  va_start(arguments, request);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  if (next != nullptr) return next(fd, request, argument);
  return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

int fsync(int fd) {
  NODE_COUNTED(fsync);
  return next != nullptr ? next(fd) : static_cast<int>(syscall(SYS_fsync, fd));
}

int fdatasync(int fd) {
  NODE_COUNTED(fdatasync);
  return next != nullptr ? next(fd) : static_cast<int>(syscall(SYS_fdatasync, fd));
}

}  // extern "C"
