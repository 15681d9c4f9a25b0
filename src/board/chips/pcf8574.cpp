/*
 * Switches single expander outputs by changing one bit of the slot's shadow byte and sending the
 * whole byte, so the other seven outputs keep their last commanded level. pcf8574_bypass opens the
 * bus itself, while pcf8574_set_gpo works on a bus its caller already holds.
 */
#include "board/chips/pcf8574.h"

#include "board/chips/board_table.h"

namespace {

constexpr unsigned pcf_port_adr[board::kSlotCount] = {0x3B, 0x3A, 0x39, 0x38};

std::uint8_t gpo_ouput[board::kSlotCount] GUARDED_BY(I2C_1_mutex) = {0, 0, 0, 0};

int WriteShadowBit(int fd, int slot, unsigned bit, int flag) REQUIRES(I2C_1_mutex) {
  std::uint8_t const mask = static_cast<std::uint8_t>(1u << bit);
  std::uint8_t& shadow = gpo_ouput[slot];
  shadow = flag ? shadow | mask : shadow & ~mask;
  return board::I2cWrite(fd, pcf_port_adr[slot], &shadow, 1);
}

}  // namespace

int pcf8574_init() {
  board::ExtensionBus bus(board::kBusOpenAttempts);
  for (int slot = 0; slot < board::kSlotCount; ++slot) {
    std::uint8_t const zero = 0;
    int const wrote = board::I2cWrite(bus.fd(), pcf_port_adr[slot], &zero, 1);
    gpo_ouput[slot] = 0;
    if (wrote < 0) break;
  }
  return 0;
}

int pcf8574_bypass(int channel, int flag) {
  board::ExtensionBus bus;
  // Channel 6 is channel 2 of slot 1, so it drives bit 6 of the expander at 0x3A.
  return WriteShadowBit(bus.fd(), board::SlotOf(channel),
                        4 + static_cast<unsigned>(board::SlotChannel(channel)), flag);
}

int pcf8574_set_gpo(int fd, unsigned bit, int flag) {
  if (bit >= board::kBoardChannels) return -1;
  return WriteShadowBit(fd, static_cast<int>(bit / 4), bit % 4, flag);
}

int pcf8574_deinit() { return 0; }
