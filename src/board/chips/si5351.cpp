/*
 * Sends a fixed register table to the clock chip, in table order, over a bus descriptor that stays
 * open from init to deinit. Deinit puts the descriptor back to -1, which is what makes a later
 * init open the bus again.
 */
#include "board/chips/si5351.h"

#include <cstdint>

#include "board/platform/i2c_bus.h"

namespace {

constexpr unsigned kSi5351Address = 0x60;

struct Si5351Register {
  std::uint8_t reg;
  std::uint8_t value;
};

// Register set of the Si5351B, revision B, in the order it is written.
constexpr Si5351Register si5351b_revb_registers[] = {
    {2, 0x33},   {3, 0x00},   {4, 0x10},   {7, 0x01},   {15, 0x00},  {16, 0x2F},  {17, 0x8C},
    {18, 0x8C},  {19, 0x8C},  {20, 0x8C},  {21, 0x8C},  {22, 0x8C},  {23, 0x8C},  {34, 0x42},
    {35, 0xBD},  {36, 0x00},  {37, 0x0E},  {38, 0x9C},  {39, 0xF8},  {40, 0x84},  {41, 0xD4},
    {42, 0x00},  {43, 0x02},  {44, 0x00},  {45, 0x10},  {46, 0x40},  {47, 0x00},  {48, 0x00},
    {49, 0x00},  {90, 0x00},  {91, 0x00},  {149, 0x00}, {150, 0x00}, {151, 0x00}, {152, 0x00},
    {153, 0x00}, {154, 0x00}, {155, 0x00}, {162, 0x2D}, {163, 0x47}, {164, 0x0D}, {165, 0x00},
    {183, 0xD2},
};

int si5351Fd = -1;

}  // namespace

int si5351_init() {
  if (si5351Fd < 0) si5351Fd = board::I2cOpenBus(board::kI2cBus0);
  int result = -1;
  // A failed write does not end the loop, so the remaining pairs are still sent and a later
  // success replaces the earlier failure in the result.
  for (Si5351Register const& pair : si5351b_revb_registers)
    result = board::I2cWriteRegister(si5351Fd, kSi5351Address, pair.reg, pair.value);
  return result;
}

int si5351_deinit() {
  board::I2cCloseBus(si5351Fd);
  si5351Fd = -1;
  return 0;
}
