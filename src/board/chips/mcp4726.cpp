#include "board/chips/mcp4726.h"

#include <cstdint>

#include "board/platform/i2c_bus.h"

namespace {

constexpr unsigned kMcp4726Address = 0x60;
constexpr unsigned kTrimMidScale = 0x800;

}  // namespace

int mcp4726_init() { return mcp4726_set(kTrimMidScale); }

// A fast write: power-down bits 0 in the high nibble of the first byte.
int mcp4726_set(unsigned v) {
  std::uint8_t const bytes[2] = {static_cast<std::uint8_t>((v / 256) & 0x0F),
                                 static_cast<std::uint8_t>(v & 0xFF)};
  board::ExtensionBus bus;
  return board::I2cWrite(bus.fd(), kMcp4726Address, bytes, sizeof(bytes));
}

int mcp4726_deinit() { return 0; }
