#pragma once
// The CS42448 codecs: one on each analogue slot card of the CS42448 variant
// (extension bus, at 0x4B, 0x4A, 0x49, 0x48 for slots 0 to 3) and one on the
// main board (on-board bus at 0x48: headset, speaker and microphones).
// Channel arguments are board channels the board API has already checked.
//
// Thread contract: slot-card calls hold I2C_1_mutex; the on-board codec's
// kept descriptor is used without a lock from the main thread at start and
// stop and from the event-queue thread.

#include <cstdint>

#include "board/chips/board_table.h"
#include "board/platform/i2c_bus.h"

// Marks the present type-0 slots whose CS42448 answers as subtype 0.
void cs42448i2c_identify(int fd) REQUIRES(I2C_1_mutex);
// Start-up registers of every CS42448 card, then opens the on-board bus
// (kept until deinit) and sets up the on-board codec; 0.
int cs42448i2c_init();
int cs42448i2c_deinit();
void cs42448i2c_mute_all();
void cs42448i2c_unmute_all();
void cs42448i2c_set_in_volume(int channel, float dB);
void cs42448i2c_set_out_volume(int channel, float dB);
void cs42448i2c_set_inverse_in(int channel, int flag);
void cs42448i2c_set_inverse_out(int channel, int flag);
void cs42448i2c_set_out_mute(int channel, int flag);
void cs42448i2c_set_hs_out_volume(float dB);
void cs42448i2c_set_spk_out_volume(float dB);
void cs42448i2c_set_mic_level(float dB);
void cs42448i2c_select_mic(int flag);
void cs42448i2c_mute(unsigned value);
ChannelLimits const* cs42448i2c_get_ch_limits(int local);
