#pragma once
// The board's discrete lines: two registers of the programmable logic
// mapped from /dev/mem, the output word (resets, power hold, speaker and
// phantom power, general outputs, DMA reset, clock mode, DECT lines and
// LEDs) and the input word (power button, headset, general inputs, PCB
// revisions, clock board, board type).
//
// Output bits: 0 power hold, 1 board reset (low = reset), 2 front-panel
// reset (low = reset), 3 phantom power, 4 and 5 speaker lines B and A,
// 7 to 10 general outputs 0 to 3, 11 DMA reset (high = reset), 12
// serial-audio bypass, 13 clock mode 2, 14 clock mode 1, 15 and 16 DECT
// LEDs, 17 DECT programmer reset, 18 DECT application reset (low = reset).
// Input bits: 0 power button, 1 headset, 2 to 5 general inputs, 6 to 9 main
// PCB revision, 10 to 12 clock-board PCB revision, 13 clock board present,
// 14 board type.
//
// Every output change is one read-modify-write of the output register.
// Until gpio_init has mapped the registers (or when it could not), writes
// change nothing and reads answer 0.
//
// Thread contract: not locked. The main thread (start, stop, resets) and
// the event-queue thread (outputs, LEDs, resets) never write at the same
// time; inputs are read from any thread.

#include <cstdint>

// Output lines the board API drives by number.
inline constexpr unsigned kGpioDectLed0 = 15;
inline constexpr unsigned kGpioDectPrgReset = 17;
inline constexpr unsigned kGpioDectAppReset = 18;

// Maps both registers and sets the outputs to 0x00000007 (power hold on,
// both reset lines high): 0, or -1 when a register cannot be mapped (then
// nothing stays open).
int gpio_init();
// Releases both mappings and their descriptors: 0 or the failing result.
int gpio_deinit();
bool gpio_is_mapped();

void gpio_write(unsigned bit, unsigned value);
unsigned gpio_read(unsigned bit);
std::uint32_t gpio_read_outputs();

void gpio_reset_all();
void gpio_reset_front_panel();
void gpio_reset_dect_prg();
void gpio_reset_dect_app();
void gpio_reset_dma();
void gpio_spk_mute(int flag);
int gpio_mic_phantom(int flag);
void gpio_set_gpo(unsigned n, int flag);
unsigned gpio_get_gpi(unsigned n);
unsigned gpio_get_hs_status();
unsigned gpio_get_pwr_btn();
void gpio_power_off();
void gpio_i2s_bypass(int flag);
unsigned gpio_get_pcb_rev();
unsigned gpio_get_sync_pcb_rev();
unsigned gpio_get_sync_present();
unsigned gpio_get_board_type();
int gpio_set_master_slave_mode(int mode);
int gpio_get_master_slave_mode();
