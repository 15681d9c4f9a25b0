#pragma once
// The one seam between the board layer and the operating system: the calls
// through which the layer reaches the board's devices (I2C character
// devices, /dev/mem, UIO devices and their sysfs maps, IIO and device-tree
// files), register loads and stores in mapped device memory, the shell
// command of the reboot, and sleeps. Two platforms fill it in: the Linux one
// of the device (linux_platform.h) and the simulated board of a development
// machine (board/sim). Which one the layer uses unless a program installs
// another is chosen when the tree is configured (NODE_BOARD_BACKEND: real
// for a cross build, sim otherwise).
//
// The calls have the shape and the results of the Linux calls they stand
// for: -1 with errno set on failure, MAP_FAILED from a failed Map.
//
// Thread contract: a platform's calls from any thread. CurrentPlatform from
// any thread once a platform is in place; InstallPlatform only while no
// other thread uses the board layer (before qn24_init, after the rings are
// stopped and the board is shut down).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace board {

// Durations of the seam's Sleep.
inline constexpr std::uint64_t kMicrosecond = 1000;
inline constexpr std::uint64_t kMillisecond = 1000 * kMicrosecond;

class Platform {
 public:
  Platform() = default;
  Platform(Platform const&) = delete;
  Platform& operator=(Platform const&) = delete;
  virtual ~Platform() = default;

  virtual int Open(char const* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, unsigned long argument) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t Write(int fd, void const* data, std::size_t size) = 0;
  virtual int Fsync(int fd) = 0;
  // Waits at most timeoutMs for input on fd: 1 readable, 0 timed out, -1.
  virtual int PollInput(int fd, int timeoutMs) = 0;
  virtual void* Map(std::size_t length, int protection, int flags, int fd, off_t offset) = 0;
  virtual int Unmap(void* address, std::size_t length) = 0;
  virtual long PageSize() = 0;

  // A 32-bit access to a register (or descriptor word) in mapped device
  // memory.
  virtual std::uint32_t Load(std::uint32_t const volatile* address) = 0;
  virtual void Store(std::uint32_t volatile* address, std::uint32_t value) = 0;

  // The hand-over of a DMA ring buffer between the CPU and the engine that
  // moves it. TakeBuffer: the buffer starting at `buffer` is the CPU's until
  // ReturnBuffer; false while an engine is moving it (the CPU then leaves it
  // alone). The device's engines never wait for the CPU: the program's timing
  // keeps it off the buffers they are on, so the device hands out any
  // buffer. A simulated engine shares plain memory with the CPU and keeps
  // off a buffer the CPU holds. Neither call locks, waits or allocates: the
  // DMA service thread makes them every block.
  virtual bool TakeBuffer(void const* buffer) { return buffer != nullptr; }
  virtual void ReturnBuffer(void const* buffer) { (void)buffer; }

  // Runs a shell command: the status as system() gives it.
  virtual int System(char const* command) = 0;
  virtual void Sleep(std::uint64_t nanoseconds) = 0;
};

// The platform of the board layer; the build's default is made on first use.
Platform& CurrentPlatform();
// Puts `platform` in place (null: the build's default, made on next use) and
// hands back the one it replaces.
std::unique_ptr<Platform> InstallPlatform(std::unique_ptr<Platform> platform);
// The build's default platform. Defined beside the simulated board, which
// sits above this area, so it is reached at link time.
std::unique_ptr<Platform> MakeDefaultPlatform();
// True when the build's default is the simulated board.
bool SimulatedBoardByDefault();

}  // namespace board
