#pragma once
// The microcontroller of a "QN24A-MIC" microphone board (extension bus, at
// 0x64, 0x65, 0x66, 0x67 for slots 0 to 3), which sets the gain, the gain
// update mode and four output lines of each of the board's four THAT5171
// preamplifiers. Channels here are 1 to 4.
//
// A message for a channel goes to its slot's microcontroller once, and only
// when that slot's own record is a microphone board that said it is ready
// and has the channel in its mask.
//
// Thread contract: every call holds I2C_1_mutex while it uses the bus; the
// board table as board_table.h says.

#include "board/chips/board_table.h"

// Asks every microphone board for its identification: the board's name
// gets the answers ("QN24A-MIC[84,84,84,84]"), the subtype the channel mask
// and the ready state; 0.
int gd32f103c8t6_identify();
// Gain code 8 (13.6 dB) on every enabled channel of every ready board; 0.
int gd32f103c8t6_mic_init();
// Gain from dB: 0 up to 5.6 dB, 63 above 68.6 dB, else trunc(dB - 5.6),
// where 1 to 7 become 0.
void gd32f103c8t6_volume5171(int slot, int channel, float dB);
// A raw gain code; nothing is sent unless it is 0 or 8 to 63.
void gd32f103c8t6_gain5171(int slot, int channel, int code);
// Test mapping of -80 ... +12 dB onto the gain codes.
void gd32f103c8t6_test_volume5171(int slot, int channel, float dB);
// Gain update mode 0 (immediate) or 1 (at zero crossings); others send nothing.
void gd32f103c8t6_mode5171(int slot, int channel, int mode);
// The channel's four output lines.
void gd32f103c8t6_gpio5171(int slot, int channel, int value);
ChannelLimits const* gd32f103c8t6_get_ch_limits(int local);
int gd32f103c8t6_deinit();
