/*
 * Carries out the platform calls with the matching Linux system calls. Open, Read and Write repeat
 * after a signal, Sleep resumes with the time left, and the other calls return the system's result
 * at once.
 */
#include "board/platform/linux_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace board {

namespace {

// One system call, repeated while a signal interrupts it.
template <class Call>
auto RetryWhileInterrupted(Call call) {
  // The call must report failure as a negative result with errno set, as errno decides whether it
  // is repeated.
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

}  // namespace

int LinuxPlatform::Open(char const* path, int flags) {
  // Close-on-exec keeps these descriptors out of the commands started by System.
  return RetryWhileInterrupted([&] { return ::open(path, flags | O_CLOEXEC); });
}

// Not repeated on EINTR: Linux has already freed the descriptor by then, and a second close could
// hit one another thread just opened.
int LinuxPlatform::Close(int fd) { return ::close(fd); }

int LinuxPlatform::Ioctl(int fd, unsigned long request, unsigned long argument) {
  return ::ioctl(fd, request, argument);
}

ssize_t LinuxPlatform::Read(int fd, void* buffer, std::size_t size) {
  return RetryWhileInterrupted([&] { return ::read(fd, buffer, size); });
}

ssize_t LinuxPlatform::Write(int fd, void const* data, std::size_t size) {
  return RetryWhileInterrupted([&] { return ::write(fd, data, size); });
}

int LinuxPlatform::Fsync(int fd) { return ::fsync(fd); }

int LinuxPlatform::PollInput(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  // 0 means timeout; a signal ends the wait early with -1 and EINTR.
  int const result = ::poll(&entry, 1, timeoutMs);
  if (result > 0 && !(entry.revents & POLLIN)) {
    errno = EIO;  // an error or hang-up of the device, not an interrupt
    return -1;
  }
  return result;
}

void* LinuxPlatform::Map(std::size_t length, int protection, int flags, int fd, off_t offset) {
  // Failure is MAP_FAILED, not null.
  return ::mmap(nullptr, length, protection, flags, fd, offset);
}

int LinuxPlatform::Unmap(void* address, std::size_t length) { return ::munmap(address, length); }

long LinuxPlatform::PageSize() { return ::sysconf(_SC_PAGESIZE); }

int LinuxPlatform::System(char const* command) { return std::system(command); }

void LinuxPlatform::Sleep(std::uint64_t nanoseconds) {
  // 1500000000 ns become 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(nanoseconds / 1000000000u),
                static_cast<long>(nanoseconds % 1000000000u)};
  // The call returns its error number instead of setting errno, and writes the remaining time to
  // left for the next round.
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

}  // namespace board
