#pragma once
// The device's platform: each call of the seam is the Linux call it stands
// for, register accesses are volatile loads and stores in the mapping.
//
// Thread contract: any thread.

#include "board/platform/platform.h"

namespace board {

class LinuxPlatform final : public Platform {
 public:
  int Open(char const* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, unsigned long argument) override;
  ssize_t Read(int fd, void* buffer, std::size_t size) override;
  ssize_t Write(int fd, void const* data, std::size_t size) override;
  int Fsync(int fd) override;
  int PollInput(int fd, int timeoutMs) override;
  void* Map(std::size_t length, int protection, int flags, int fd, off_t offset) override;
  int Unmap(void* address, std::size_t length) override;
  long PageSize() override;
  std::uint32_t Load(std::uint32_t const volatile* address) override { return *address; }
  void Store(std::uint32_t volatile* address, std::uint32_t value) override { *address = value; }
  int System(char const* command) override;
  // Sleeps the whole time, resuming after signals.
  void Sleep(std::uint64_t nanoseconds) override;
};

}  // namespace board
