#pragma once
// Transfers on the board's I2C buses through their character devices: the
// chip's 7-bit address is selected with the I2C_SLAVE request before each
// transfer. The extension bus ("/dev/i2c-1": slot EEPROMs, slot codecs,
// expanders, converters, microcontrollers, trim DAC) is shared by every
// module and by the realtime clock servo, so every call that uses it holds
// I2C_1_mutex from opening the bus to closing it (ExtensionBus); the
// on-board bus ("/dev/i2c-0") is used without a lock.
//
// Thread contract: any thread; extension-bus traffic under I2C_1_mutex.

#include <cstdint>

#include "base/thread/annotated_mutex.h"

// Held around every transaction on the extension bus.
extern os::Mutex I2C_1_mutex;

namespace board {

inline constexpr char kI2cBus0[] = "/dev/i2c-0";
inline constexpr char kI2cBus1[] = "/dev/i2c-1";
inline constexpr unsigned long kI2cSlave = 0x0703;
// How often bring-up tries to open the extension bus before it gives up.
inline constexpr int kBusOpenAttempts = 101;

// A descriptor of the bus, or -1; tried up to `attempts` times while the
// open fails.
int I2cOpenBus(char const* path, int attempts = 1);
// Nothing for -1.
void I2cCloseBus(int fd);

// One transfer to the chip at `address`: the bytes moved, or -1 when the
// address cannot be selected or the chip does not answer.
int I2cWrite(int fd, unsigned address, void const* data, unsigned length);
int I2cRead(int fd, unsigned address, void* data, unsigned length);
// Writes [register, value].
int I2cWriteRegister(int fd, unsigned address, unsigned reg, unsigned value);

// The extension bus for the span of one module call: the lock is taken and
// the bus opened on construction, the bus closed and the lock released on
// destruction. fd() is -1 when the bus did not open.
class SCOPED_CAPABILITY ExtensionBus {
 public:
  explicit ExtensionBus(int attempts = 1) ACQUIRE(I2C_1_mutex);
  ~ExtensionBus() RELEASE();
  ExtensionBus(ExtensionBus const&) = delete;
  ExtensionBus& operator=(ExtensionBus const&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace board
