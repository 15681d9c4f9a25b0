/*
 * Controls the converter pairs of the digital cards, whose chips share two bus addresses across
 * slots. Each register access therefore raises the slot's visibility bit through pcf8574_set_gpo,
 * talks to the chip and lowers the bit again, all while one ExtensionBus is held. Start-up, muting
 * and volume all follow this pattern; muting also reads the control register first so that its
 * other bits survive.
 */
#include "board/chips/src4382i2c.h"

#include <cstdint>

#include "board/chips/eeprom_i2c.h"
#include "board/chips/pcf8574.h"
#include "board/platform/platform.h"

namespace {

constexpr unsigned kSrcAddress[2] = {0x72, 0x73};
constexpr unsigned kSrcControl = 0x08;
constexpr std::uint8_t kSrcOutputMute = 0x02;
constexpr unsigned kSrcFirstAttenuation = 0x30;

struct SrcRegisterValue {
  std::uint8_t reg;
  std::uint8_t value;
};

// Register 0x7F selects the page of the registers that follow.
constexpr SrcRegisterValue kSrcStartUp[] = {
    {0x7F, 0x00}, {0x01, 0x80}, {0x01, 0x3F}, {0x03, 0x41}, {0x05, 0x31}, {0x07, 0x20},
    {0x08, 0x0A}, {0x09, 0x01}, {0x0D, 0x08}, {0x0E, 0x01}, {0x0F, 0x12}, {0x10, 0x00},
    {0x11, 0x00}, {0x2D, 0x02}, {0x2E, 0x00}, {0x2F, 0x00}, {0x30, 0x00}, {0x31, 0x00},
    {0x7F, 0x02}, {0x00, 0xA1}, {0x01, 0xA1}, {0x02, 0x40}, {0x03, 0x40}, {0x04, 0x34},
    {0x05, 0x34}, {0x7F, 0x00}, {0x08, 0x02},
};

bool IsDigitalCard(brd_info const& record) { return record.type == board::kTypeDigital; }

// The number is in the form pcf8574_set_gpo takes: slot 2 gives 8, which it splits into slot 8 / 4
// = 2 and bit 8 % 4 = 0.
unsigned VisibilityBit(int slot) { return static_cast<unsigned>(4 * slot); }

bool RaisePair(int fd, int slot) REQUIRES(I2C_1_mutex) {
  return pcf8574_set_gpo(fd, VisibilityBit(slot), 1) > 0;
}

bool LowerPair(int fd, int slot) REQUIRES(I2C_1_mutex) {
  return pcf8574_set_gpo(fd, VisibilityBit(slot), 0) > 0;
}

// One register write with the pair raised around it; the bit stays raised
// when the write fails.
void WriteSrcRegister(int fd, int slot, unsigned address, unsigned reg, unsigned value)
    REQUIRES(I2C_1_mutex) {
  if (!RaisePair(fd, slot)) return;
  if (board::I2cWriteRegister(fd, address, reg, value) > 0) LowerPair(fd, slot);
}

// The control register of one chip, 0 when it cannot be read.
std::uint8_t ReadSrcControl(int fd, int slot, unsigned address) REQUIRES(I2C_1_mutex) {
  std::uint8_t value = 0;
  if (!RaisePair(fd, slot)) return 0;
  std::uint8_t const reg = kSrcControl;
  // The register number must be written before the read. If either transfer fails the value is
  // forced to 0, and the pair is lowered in both cases so that it does not stay on the shared
  // addresses.
  if (board::I2cWrite(fd, address, &reg, 1) <= 0 || board::I2cRead(fd, address, &value, 1) <= 0)
    value = 0;
  LowerPair(fd, slot);
  return value;
}

}  // namespace

int src4382i2c_init() {
  board::ExtensionBus bus;
  brd_info const* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot) {
    if (!boards[slot].present || !IsDigitalCard(boards[slot])) continue;
    for (unsigned address : kSrcAddress)
      for (SrcRegisterValue const& row : kSrcStartUp)
        WriteSrcRegister(bus.fd(), slot, address, row.reg, row.value);
  }
  return 0;
}

int src4382i2c_deinit() { return 0; }

void src4382i2c_mute_all(int flag) {
  board::ExtensionBus bus;
  brd_info const* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot) {
    if (!IsDigitalCard(boards[slot])) continue;
    for (unsigned address : kSrcAddress) {
      std::uint8_t const old = ReadSrcControl(bus.fd(), slot, address);
      board::CurrentPlatform().Sleep(board::kMicrosecond);
      // Only the mute bit changes: unmuting turns 0x0A into 0x08, and muting turns it back.
      std::uint8_t const value = flag ? old | kSrcOutputMute : old & ~kSrcOutputMute;
      // A failing step ends the whole call, so the chips after it keep their present mute state.
      if (!RaisePair(bus.fd(), slot)) return;
      if (board::I2cWriteRegister(bus.fd(), address, kSrcControl, value) <= 0) return;
      if (!LowerPair(bus.fd(), slot)) return;
    }
  }
}

void src4382i2c_set_in_volume(int channel, float dB) {
  board::ExtensionBus bus;
  int const slot = board::SlotOf(channel);
  unsigned const address = kSrcAddress[board::SlotChannel(channel) < 2 ? 0 : 1];
  // Board channel 7 is channel 3 of slot 1: the second chip at 0x73, register 0x31. The board
  // channel's parity serves directly because each slot holds four channels.
  WriteSrcRegister(bus.fd(), slot, address, kSrcFirstAttenuation + channel % 2,
                   board::VolumeCode(dB, -2.0f));
}

ChannelLimits const* src4382i2c_get_ch_limits() { return &board::kSrc4382CardLimits; }
