#pragma once
// The identification EEPROMs of the four extension slots (2-byte addresses,
// 32-byte pages) and the board table they fill: byte 0 is the board type
// code, the 32 bytes at 0x20 the board name (ending at its first zero byte,
// blank when the first byte is 0xFF). Bring-up also has the codec chips
// identified and double-width boards copied to their second slot.
//
// Thread contract: EEPROM traffic under I2C_1_mutex; the table as
// board_table.h says.

#include <cstdint>

#include "board/chips/board_table.h"
#include "board/platform/i2c_bus.h"

// Fills the board table from the four EEPROMs; 0.
int eeprom_i2c_init();
// Reads the four EEPROMs into the table over the open extension bus.
void eeprom_i2c_update_brd_info(int fd) REQUIRES(I2C_1_mutex);
brd_info* eeprom_i2c_get_brd_info();
// Writes 32 bytes to page 0 to 127 of a slot's EEPROM: the write's result,
// or -1 for a slot above 3 or a page above 127.
int eeprom_i2c_write(int slot, int page, std::uint8_t const* data);
// Reads 32 bytes at address 0 of a slot's EEPROM: the read's result, or -1
// for a slot above 3.
int eeprom_i2c_check(int slot);
// Empties the names; 0.
int eeprom_i2c_deinit();
