#pragma once
// The two SRC4382 sample-rate converters of each digital audio card
// (extension bus, 0x72 and 0x73 for every slot). All slots' pairs share the
// two addresses; a pair is on the bus only while bit 0 of its slot's
// expander is raised, so every transfer is wrapped in raising and lowering
// that bit. Channels 0 and 1 of a card are the first chip's, 2 and 3 the
// second's.
//
// Thread contract: every call holds I2C_1_mutex while it uses the bus.

#include "board/chips/board_table.h"

// The start-up sequence on both chips of every digital card (ends muted); 0.
int src4382i2c_init();
int src4382i2c_deinit();
// Sets (flag non-zero) or clears the output mute of every digital card.
void src4382i2c_mute_all(int flag);
// Attenuation of board channel c.
void src4382i2c_set_in_volume(int channel, float dB);
ChannelLimits const* src4382i2c_get_ch_limits();
