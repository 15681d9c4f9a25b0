#pragma once
// The PCF8574A I/O expanders, one per extension slot (extension bus, at
// 0x3B, 0x3A, 0x39, 0x38 for slots 0 to 3). The chip has no readback here,
// so a shadow byte per slot keeps what was last written: bits 0 to 3 are
// general outputs (bit 0 makes the slot's SRC4382 pair visible on the bus),
// bits 4 to 7 the bypass switches of the slot's channels 0 to 3.
//
// Thread contract: shadows change only under I2C_1_mutex.

#include <cstdint>

#include "board/platform/i2c_bus.h"

// Every slot's expander to 0 (the first failing write ends the loop); 0.
int pcf8574_init();
// Bypass switch of board channel c: bit 4 + (c mod 4) of slot c / 4.
int pcf8574_bypass(int channel, int flag);
// Bit b mod 4 of slot b / 4 over the open extension bus: the write's result
// (-1 for b above 15).
int pcf8574_set_gpo(int fd, unsigned bit, int flag) REQUIRES(I2C_1_mutex);
int pcf8574_deinit();
