/*
 * Opens an I2C bus, selects a chip and moves bytes, all through the current platform. Each
 * transfer selects its address anew, so one descriptor can serve several chips in turn.
 */
#include "board/platform/i2c_bus.h"

#include <fcntl.h>

#include "board/platform/platform.h"

os::Mutex I2C_1_mutex;

namespace board {

int I2cOpenBus(char const* path, int attempts) {
  int fd = -1;
  // Stops at the first success and does not pause between tries; with attempts below 1 it returns
  // -1 without trying.
  for (int attempt = 0; attempt < attempts && fd < 0; ++attempt)
    fd = CurrentPlatform().Open(path, O_RDWR);
  return fd;
}

void I2cCloseBus(int fd) {
  if (fd >= 0) CurrentPlatform().Close(fd);
}

namespace {

bool Select(Platform& platform, int fd, unsigned address) {
  // The descriptor is tested first, so callers may pass on a failed open and simply get -1.
  return fd >= 0 && platform.Ioctl(fd, kI2cSlave, address) >= 0;
}

}  // namespace

int I2cWrite(int fd, unsigned address, void const* data, unsigned length) {
  Platform& platform = CurrentPlatform();
  if (!Select(platform, fd, address)) return -1;
  return static_cast<int>(platform.Write(fd, data, length));
}

int I2cRead(int fd, unsigned address, void* data, unsigned length) {
  Platform& platform = CurrentPlatform();
  if (!Select(platform, fd, address)) return -1;
  return static_cast<int>(platform.Read(fd, data, length));
}

int I2cWriteRegister(int fd, unsigned address, unsigned reg, unsigned value) {
  // Only the low 8 bits of each are sent; success returns 2, the bytes moved.
  std::uint8_t const bytes[2] = {static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)};
  return I2cWrite(fd, address, bytes, sizeof(bytes));
}

ExtensionBus::ExtensionBus(int attempts) {
  // The lock is held even if the open fails, which matches the destructor's unconditional unlock.
  I2C_1_mutex.Lock();
  fd_ = I2cOpenBus(kI2cBus1, attempts);
}

ExtensionBus::~ExtensionBus() {
  // Closing before unlocking keeps the next holder from opening the bus while this descriptor is
  // still open.
  I2cCloseBus(fd_);
  I2C_1_mutex.Unlock();
}

}  // namespace board
