#pragma once
// The PCM3168 codecs of the other analogue slot card variant (extension bus,
// at 0x47, 0x46, 0x45, 0x44 for slots 0 to 3). Channel arguments are board
// channels the board API has already checked.
//
// Thread contract: every call holds I2C_1_mutex while it uses the bus.

#include <cstdint>

#include "board/chips/board_table.h"

// Marks the present type-0 slots that no codec claimed yet and whose
// PCM3168 answers as subtype 1; a slot that does not answer is passed over.
void pcm3168i2c_identify();
// Start-up registers of every PCM3168 card; 0.
int pcm3168i2c_init();
int pcm3168i2c_deinit();
void pcm3168i2c_mute_all();
void pcm3168i2c_unmute_all();
void pcm3168i2c_set_in_volume(int channel, float dB);
void pcm3168i2c_set_out_volume(int channel, float dB);
void pcm3168i2c_set_inverse_in(int channel, int flag);
void pcm3168i2c_set_inverse_out(int channel, int flag);
void pcm3168i2c_set_out_mute(int channel, int flag);
// Sets one bit of a register by read-modify-write: 0, or -1 when the read
// fails (nothing is written then).
int pcm3168i2c_set_bit(unsigned address, unsigned reg, unsigned bit);
ChannelLimits const* pcm3168i2c_get_ch_limits();
