#pragma once
// The board API: everything above the board layer calls only these
// functions. qn24_init brings the board up in a fixed order; per-channel
// calls are checked against the limits of the chip that serves the channel
// and routed to it; the rest wraps the GPIO lines, the hardware monitor and
// the DMA rings.
//
// Channels: board channel c (0 to 15) is channel c mod 4 of extension slot
// c / 4; channel 16 is the on-board codec (headset, speaker, microphones).
// Results: 0 success; -1 channel, LED or line number out of range or not
// settable through the call; -2 value outside the limits or flag out of
// range (for the DMA buffer queries: index out of range); -3 the slot's
// board cannot do this, or the direction has no limits; -10 bring-up or
// DMA start failed; -11 DMA stop failed; -12 DMA position outside the ring;
// -13 the DMA engine is moving that buffer now (it stays the engine's).
//
// The board layer runs on the platform of board/platform/platform.h: the
// device's own interfaces, or on a development machine the simulated board
// (board/sim/sim_board.h), which the program configures before qn24_init.
//
// Thread contract: qn24_init and qn24_deinit once each on the main thread,
// before the audio manager exists and after it is gone; the DMA ring start
// and stop on the main thread while the DMA service thread is not running;
// the DMA queries, qn24_sample_counter and qn24_set_sync_freq also from the
// DMA service thread; everything else on the main thread before the event
// queue runs and on the event-queue thread while it runs. Extension-bus
// traffic is serialised by I2C_1_mutex.

#include <cstdint>

#include "board/chips/board_table.h"
#include "board/chips/hw_mon.h"

// Start-up, shutdown and information.
int qn24_init();
int qn24_deinit();
int qn24_get_board_type();
char const* qn24_get_pcb_revision();
int qn24_get_master_slave_mode();
char const* qn24_get_fw_version();
double qn24_get_cpu_temp();
HwMonInfo const* qn24_get_hw_info();
void qn24_update_hw_info();
int qn24_get_sync_present();
int qn24_get_sync_pcb_rev();
int qn24_set_sync_freq(unsigned code);
std::uint32_t qn24_sample_counter();
brd_info* qn24_get_brd_info();
ChannelLimits const* qn24_get_ch_limits(int channel);

// Per-channel audio.
int qn24_set_input_volume(int channel, float dB);
int qn24_set_output_volume(int channel, float dB);
int qn24_set_input_invert(int channel, int flag);
int qn24_set_output_invert(int channel, int flag);
int qn24_set_output_mute(int channel, int flag);
int qn24_unmute_all_outputs();
int qn24_channel_bypass(int channel, int flag);
int qn24_set_zero_crossing_mode(int channel, int mode);
int qn24_set_mic_board_gpo(int channel, int value);

// On-board audio.
int qn24_hs_set_volume(float dB);
int qn24_spk_set_volume(float dB);
int qn24_hs_mute(int flag);
int qn24_spk_mute(int flag);
int qn24_select_mic(int mic);
int qn24_mic_set_level(float dB);
int qn24_mic_phantom(int flag);
int qn24_get_hs_status();

// Power, lines, resets and LEDs. Every reset returns after its pulse.
int qn24_get_pwr_btn();
int qn24_power_off();
int qn24_gpo(int output, int flag);
int qn24_gpi(int input);
int qn24_gpio_reset();
int qn24_reset_front_panel();
int qn24_reset_dect_prg();
int qn24_reset_dect_app();
int qn24_set_dect_rst_prg(int level);
int qn24_set_dect_rst_app(int level);
int qn24_dect_led(int led, int flag);

// DMA rings: set the chain size (buffers per ring) and the block size
// (frames per buffer) before qn24_dma_start and leave them while the rings
// run. A buffer holds block-size frames of 32 signed 32-bit words.
int qn24_get_dma_chain_size();
int qn24_set_dma_chain_size(int buffers);
int qn24_get_dma_block_size();
int qn24_set_dma_block_size(int frames);
int qn24_get_dma_num_channels();
int qn24_get_dma_block_bytes();
int qn24_dma_start();
int qn24_dma_stop();
int qn24_dma_get_curr_rx_buf_num();
int qn24_dma_get_curr_tx_buf_num();
// A buffer query hands that buffer to the caller until its next buffer or
// position query of the ring (dma_engine.h).
int qn24_dma_get_rx_buf(void** buffer, int index);
int qn24_dma_get_tx_buf(void** buffer, int index);

// Runs a shell command through the platform (the reboot after a persistent
// DMA channel shift): the status system() gives. The simulated board only
// records it.
int qn24_system(char const* command);
