/*
 * Controls the board's reset, speaker, phantom power, clock and general-purpose lines through two
 * memory-mapped registers, one for outputs and one for inputs. gpio_init maps both and sets the
 * start levels; until then writes do nothing and reads return 0. Output changes go through
 * gpio_write, which alters one bit of the shared word, and the reset and speaker calls add timed
 * waits that block their caller. The clock mode is also kept in ms_mode, since the getter does not
 * read it back from the lines.
 */
#include "board/chips/gpio.h"

#include "board/platform/physical_register.h"
#include "board/platform/platform.h"

namespace {

constexpr std::uint32_t kOutputRegister = 0x41200000;
constexpr std::uint32_t kInputRegister = 0x41200008;
constexpr std::uint32_t kOutputsAtStart = 0x00000007;

constexpr unsigned kBoardResetBit = 1;
constexpr unsigned kFrontPanelResetBit = 2;
constexpr unsigned kPhantomBit = 3;
constexpr unsigned kSpeakerBBit = 4;
constexpr unsigned kSpeakerABit = 5;
constexpr unsigned kFirstGpoBit = 7;
constexpr unsigned kDmaResetBit = 11;
constexpr unsigned kBypassBit = 12;
constexpr unsigned kClockMode2Bit = 13;
constexpr unsigned kClockMode1Bit = 14;

board::PhysicalRegister gpioInputs;
board::PhysicalRegister gpioOutputs;
int ms_mode = 0;

// Drives the line to the opposite of its idle level, waits, and returns it to idle, so idle 1
// makes a low pulse and idle 0 a high one.
void PulseOutput(unsigned bit, unsigned idle, std::uint64_t nanoseconds) {
  gpio_write(bit, !idle);
  board::CurrentPlatform().Sleep(nanoseconds);
  gpio_write(bit, idle);
}

}  // namespace

int gpio_init() {
  if (gpio_is_mapped()) gpio_deinit();
  if (!board::MapPhysicalRegister(kInputRegister, false, gpioInputs)) return -1;
  if (!board::MapPhysicalRegister(kOutputRegister, true, gpioOutputs)) {
    // Gives the input mapping back, so that a failed init leaves neither register mapped.
    board::ReleasePhysicalRegister(gpioInputs);
    return -1;
  }
  ms_mode = 0;
  // Bits 0 to 2 start high: the line that gpio_power_off clears, and the two resets in their
  // released state. The speaker, phantom, clock and other lines start low.
  board::CurrentPlatform().Store(gpioOutputs.reg, kOutputsAtStart);
  return 0;
}

int gpio_deinit() {
  // Both mappings are released even when the first reports an error, and the error from the
  // outputs takes precedence.
  int const outputs = board::ReleasePhysicalRegister(gpioOutputs);
  int const inputs = board::ReleasePhysicalRegister(gpioInputs);
  return outputs != 0 ? outputs : inputs;
}

bool gpio_is_mapped() { return gpioOutputs.IsMapped() && gpioInputs.IsMapped(); }

void gpio_write(unsigned bit, unsigned value) {
  if (bit >= 32 || !gpioOutputs.IsMapped()) return;
  board::Platform& platform = board::CurrentPlatform();
  // Load and store are separate steps with no lock here, so calls must not overlap or one change
  // could overwrite the other.
  std::uint32_t word = platform.Load(gpioOutputs.reg);
  std::uint32_t const mask = std::uint32_t{1} << bit;
  word = value ? word | mask : word & ~mask;
  platform.Store(gpioOutputs.reg, word);
}

unsigned gpio_read(unsigned bit) {
  if (bit >= 32 || !gpioInputs.IsMapped()) return 0;
  return (board::CurrentPlatform().Load(gpioInputs.reg) >> bit) & 1u;
}

std::uint32_t gpio_read_outputs() {
  return gpioOutputs.IsMapped() ? board::CurrentPlatform().Load(gpioOutputs.reg) : 0;
}

void gpio_reset_all() {
  // Both resets are held low through the same 100 ms instead of one after the other.
  gpio_write(kBoardResetBit, 0);
  gpio_write(kFrontPanelResetBit, 0);
  board::CurrentPlatform().Sleep(100 * board::kMillisecond);
  gpio_write(kBoardResetBit, 1);
  gpio_write(kFrontPanelResetBit, 1);
}

void gpio_reset_front_panel() { PulseOutput(kFrontPanelResetBit, 1, 100 * board::kMillisecond); }
void gpio_reset_dect_prg() { PulseOutput(kGpioDectPrgReset, 1, 10 * board::kMillisecond); }
void gpio_reset_dect_app() { PulseOutput(kGpioDectAppReset, 1, 10 * board::kMillisecond); }

void gpio_reset_dma() {
  PulseOutput(kDmaResetBit, 0, 100 * board::kMicrosecond);
  // The second wait gives the DMA time after its reset line has gone low again.
  board::CurrentPlatform().Sleep(100 * board::kMicrosecond);
}

// The amplifier's two lines go in a fixed order with settling times, so
// that it neither pops nor latches up.
void gpio_spk_mute(int flag) {
  board::Platform& platform = board::CurrentPlatform();
  if (flag) {
    gpio_write(kSpeakerBBit, 0);
    platform.Sleep(100 * board::kMillisecond);
    gpio_write(kSpeakerABit, 0);
  } else {
    gpio_write(kSpeakerABit, 1);
    platform.Sleep(200 * board::kMillisecond);
    gpio_write(kSpeakerBBit, 1);
    platform.Sleep(1 * board::kMillisecond);
  }
}

int gpio_mic_phantom(int flag) {
  gpio_write(kPhantomBit, flag != 0);
  return flag != 0;
}

// n must be 0 to 3, for bits 7 to 10; 4 would reach the DMA reset line.
void gpio_set_gpo(unsigned n, int flag) { gpio_write(kFirstGpoBit + n, flag != 0); }
// n is 0 to 3, for bits 2 to 5; the board revision starts at bit 6.
unsigned gpio_get_gpi(unsigned n) { return gpio_read(2 + n); }
unsigned gpio_get_hs_status() { return gpio_read(1); }
unsigned gpio_get_pwr_btn() { return gpio_read(0); }
void gpio_power_off() { gpio_write(0, 0); }
void gpio_i2s_bypass(int flag) { gpio_write(kBypassBit, flag != 0); }

unsigned gpio_get_pcb_rev() {
  // Takes bits 6 to 9 as one number: an input word of 0x0140 gives 5.
  return gpioInputs.IsMapped() ? (board::CurrentPlatform().Load(gpioInputs.reg) >> 6) & 0x0Fu : 0;
}

unsigned gpio_get_sync_pcb_rev() {
  return gpioInputs.IsMapped() ? (board::CurrentPlatform().Load(gpioInputs.reg) >> 10) & 0x07u : 0;
}

unsigned gpio_get_sync_present() { return gpio_read(13); }
unsigned gpio_get_board_type() { return gpio_read(14); }

int gpio_set_master_slave_mode(int mode) {
  // Both lines are cleared first, so a switch between modes 1 and 2 never has both high. Other
  // modes leave both low but are still stored and returned.
  gpio_write(kClockMode2Bit, 0);
  gpio_write(kClockMode1Bit, 0);
  if (mode == 1) gpio_write(kClockMode1Bit, 1);
  if (mode == 2) gpio_write(kClockMode2Bit, 1);
  ms_mode = mode;
  return mode;
}

int gpio_get_master_slave_mode() { return ms_mode; }
