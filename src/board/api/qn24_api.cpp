/*
 * Turns channel numbers and settings into calls on the chip drivers. A per-channel call checks the
 * number, finds the slot's record in the EEPROM table, compares the value with the chip's limits
 * where it has them, and picks the driver by the record's type and subtype. That table is shared
 * state: a microphone board's type is changed in it once the board is ready, which alters the
 * routing of later calls. The DMA calls keep the chain and block size in two variables, read when
 * the rings start, and translate engine answers into result codes.
 */
#include "board/api/qn24_api.h"

#include <cstring>

#include "board/chips/cs42448i2c.h"
#include "board/chips/eeprom_i2c.h"
#include "board/chips/gd32f103c8t6.h"
#include "board/chips/gpio.h"
#include "board/chips/mcp4726.h"
#include "board/chips/pcf8574.h"
#include "board/chips/pcm3168i2c.h"
#include "board/chips/sample_counter.h"
#include "board/chips/si5351.h"
#include "board/chips/src4382i2c.h"
#include "board/dma/dma_engine.h"
#include "board/platform/platform.h"

namespace {

constexpr int kResultBadNumber = -1;
constexpr int kResultBadValue = -2;
constexpr int kResultNotPossible = -3;
constexpr int kResultStartFailed = -10;
constexpr int kResultStopFailed = -11;
constexpr int kResultOffRing = -12;
constexpr int kResultBufferBusy = -13;

constexpr int kGpoCount = 4;
constexpr float kSpeakerPadFrom = -87.5f;
constexpr float kSpeakerPad = 20.0f;

// Defaults of 5 buffers of 48 frames. The setters store what they are given without a check, and a
// change reaches the engine only at the next qn24_dma_start.
int audio_buf_num = 5;
int audio_sample_num = 48;
// Returned to callers by address, so the text belongs to this module and the next
// qn24_get_pcb_revision call rewrites it.
char pcbRevisionText[8];

// Yields the table entry itself, not a copy, so a change of type made through it lasts. The
// channel must have passed IsBoardChannel first, since nothing is checked here. Channel 6, for
// example, uses the record of slot 1.
brd_info& SlotRecord(int channel) { return eeprom_i2c_get_brd_info()[board::SlotOf(channel)]; }

// A microphone board comes from its EEPROM as an analogue card; once its
// microcontroller said it is ready it is driven as type 5.
void RemarkMicrophoneBoard(brd_info& record) {
  if (board::IsUnmarkedReadyMicrophoneBoard(record)) record.type = board::kTypeMicrophone;
}

// Leaves out the on-board codec's channel 16, which has setters of its own.
bool IsBoardChannel(int channel) { return channel >= 0 && channel < board::kBoardChannels; }

int PerChannelCodecCall(int channel, int flag, void (*cs42448)(int, int),
                        void (*pcm3168)(int, int)) {
  if (!IsBoardChannel(channel)) return kResultBadNumber;
  brd_info const& record = SlotRecord(channel);
  // A re-marked microphone board is no longer of the analogue type and ends here with -3. Among
  // analogue cards, any subtype other than kSubtypeCs42448 goes to the PCM3168 driver.
  if (record.type != board::kTypeAnalog) return kResultNotPossible;
  (record.subtype == board::kSubtypeCs42448 ? cs42448 : pcm3168)(channel, flag);
  return 0;
}

int MicBoardCall(int channel, int value, int maximum, void (*send)(int, int, int)) {
  if (!IsBoardChannel(channel)) return kResultBadNumber;
  brd_info& record = SlotRecord(channel);
  // Must come before the type test below; otherwise the first call after the board became ready
  // would still see an analogue card and send nothing. It also takes effect when the value is then
  // rejected.
  RemarkMicrophoneBoard(record);
  if (value < 0 || value > maximum) return kResultBadValue;
  // The driver counts a board's channels from 1: channel 6 is sent as slot 1, channel 3. Where no
  // ready microphone board is fitted, nothing is sent and the result is still 0.
  if (record.type == board::kTypeMicrophone && board::IsMicrophoneReady(record))
    send(board::SlotOf(channel), board::SlotChannel(channel) + 1, value);
  return 0;
}

int CurrentRingBuffer(std::uint32_t index, int buffers) {
  // The comparison is unsigned, so a huge index such as 0xFFFFFFFF gives -12 instead of turning
  // into a negative buffer number.
  return index < static_cast<std::uint32_t>(buffers) ? static_cast<int>(index) : kResultOffRing;
}

int RingBuffer(void** buffer, int index, int buffers, void* (*address)(int)) {
  // The index is checked before the engine is asked for an address, and *buffer is written only on
  // success, so after -2 or -13 the caller's pointer is unchanged.
  if (index < 0 || index >= buffers) return kResultBadValue;
  void* const at = address(index);
  if (!at) return kResultBufferBusy;
  *buffer = at;
  return 0;
}

}  // namespace

int qn24_init() {
  if (gpio_init() != 0) return kResultStartFailed;
  gpio_write(1, 1);
  gpio_write(2, 1);
  // Read once and kept, so that both clock-board steps below follow the same answer.
  bool const clockBoard = gpio_get_sync_present() != 0;
  if (clockBoard) si5351_init();
  pcf8574_init();
  eeprom_i2c_init();
  // The slot types tested below come from this table, so eeprom_i2c_init has to run first.
  brd_info const* const boards = eeprom_i2c_get_brd_info();
  if (gpio_get_pcb_rev() != 0) {
    // Slot 0 is tested before slot 2, so with double-width boards in both the mode is 1. With
    // neither, the mode is left as it was.
    if (boards[0].type == board::kTypeDoubleWidth)
      gpio_set_master_slave_mode(1);
    else if (boards[2].type == board::kTypeDoubleWidth)
      gpio_set_master_slave_mode(2);
  }
  if (clockBoard) {
    si5351_init();
    mcp4726_init();
    sample_counter_init();
  }
  cs42448i2c_init();
  pcm3168i2c_init();
  src4382i2c_init();
  ChannelLimits const* const onBoard = cs42448i2c_get_ch_limits(1);
  // Needs the codec initialised above. A level of 0 dB reaches the codec as -20 dB, because
  // qn24_spk_set_volume takes off the amplifier's gain.
  if (onBoard->outMin <= 0.0f && 0.0f <= onBoard->outMax) qn24_spk_set_volume(0.0f);
  hw_mon_init();
  gd32f103c8t6_identify();
  // The result of this last step becomes the result of the whole bring-up; apart from it, only a
  // GPIO failure is reported.
  return gd32f103c8t6_mic_init();
}

// The clock-board modules are released whether or not the board reads as
// fitted now: releasing what was never taken does nothing.
int qn24_deinit() {
  hw_mon_deinit();
  eeprom_i2c_deinit();
  pcf8574_deinit();
  src4382i2c_deinit();
  pcm3168i2c_deinit();
  cs42448i2c_deinit();
  gd32f103c8t6_deinit();
  si5351_deinit();
  mcp4726_deinit();
  sample_counter_deinit();
  // GPIO is released last, as it was set up first, and its result is the one returned.
  return gpio_deinit();
}

int qn24_get_board_type() { return static_cast<int>(gpio_get_board_type()); }

char const* qn24_get_pcb_revision() {
  unsigned const revision = gpio_get_pcb_rev();
  if (revision == 0) {
    std::strcpy(pcbRevisionText, "<1.3");
  } else {
    // The offset depends on the board type: revision 1 on type 0 gives 3 and so "1.3", while other
    // types need revision 4 for the same text. There is room for one digit only, so the sum must
    // not exceed 9.
    unsigned const digit = gpio_get_board_type() ? revision - 1 : revision + 2;
    pcbRevisionText[0] = '1';
    pcbRevisionText[1] = '.';
    pcbRevisionText[2] = static_cast<char>('0' + digit);
    pcbRevisionText[3] = '\0';
  }
  return pcbRevisionText;
}

int qn24_get_master_slave_mode() { return gpio_get_master_slave_mode(); }
char const* qn24_get_fw_version() { return hw_mon_get_fw_version(); }

double qn24_get_cpu_temp() {
  // Refreshed first, so the caller gets a new reading without a separate update call.
  hw_mon_update_cpu_temp();
  return hw_mon_get_cpu_temp();
}

HwMonInfo const* qn24_get_hw_info() { return hw_mon_get_hw_info(); }
void qn24_update_hw_info() { hw_mon_update_hw_info(); }
int qn24_get_sync_present() { return static_cast<int>(gpio_get_sync_present()); }

int qn24_get_sync_pcb_rev() {
  // The added 1 keeps 0 free to mean that no clock board is fitted: a raw revision of 0 is
  // returned as 1.
  return gpio_get_sync_present() ? static_cast<int>(gpio_get_sync_pcb_rev()) + 1 : 0;
}

int qn24_set_sync_freq(unsigned code) {
  // Without a clock board the code is dropped and the call still reports success.
  if (gpio_get_sync_present()) mcp4726_set(code);
  return 0;
}

// A result of 0 can mean either no clock board or a counter standing at 0.
std::uint32_t qn24_sample_counter() { return gpio_get_sync_present() ? sample_counter_read() : 0; }

brd_info* qn24_get_brd_info() { return eeprom_i2c_get_brd_info(); }

// A microphone board gets the preamplifiers' limits even before a
// per-channel call has re-marked it: its EEPROM calls it an analogue card,
// but it has no codec.
ChannelLimits const* qn24_get_ch_limits(int channel) {
  // An unknown channel gets a real record instead of null, because the volume setters dereference
  // the result without a test.
  if (channel < 0 || channel > board::kLocalChannel) return &board::kNoLimits;
  if (channel == board::kLocalChannel) return cs42448i2c_get_ch_limits(1);
  brd_info const& record = SlotRecord(channel);
  if (board::IsNamedMicrophoneBoard(record)) return gd32f103c8t6_get_ch_limits(0);
  switch (record.type) {
    case board::kTypeAnalog:
      return record.subtype == board::kSubtypeCs42448 ? cs42448i2c_get_ch_limits(0)
                                                      : pcm3168i2c_get_ch_limits();
    case board::kTypeDigital:
      return src4382i2c_get_ch_limits();
    // These boards share the microphone board's limits, yet qn24_set_input_volume refuses them. A
    // level outside the limits gets -2 there before the -3 for the board type.
    case board::kTypeDoubleWidth:
    case board::kTypeDoubleWidthEx:
    case board::kTypeNoDriver:
    case board::kTypeMicrophone:
      return gd32f103c8t6_get_ch_limits(0);
    default:
      return &board::kNoLimits;
  }
}

int qn24_set_input_volume(int channel, float dB) {
  if (!IsBoardChannel(channel)) return kResultBadNumber;
  // May be fetched before the re-marking below, since a named microphone board gets the same
  // limits whether its type still says analogue or already microphone.
  ChannelLimits const& limits = *qn24_get_ch_limits(channel);
  brd_info& record = SlotRecord(channel);
  RemarkMicrophoneBoard(record);
  // Limits of 0 to 0 mean the direction has no control. Tested ahead of the range, so that the
  // caller learns -3 and not -2.
  if (limits.inMin == 0.0f && limits.inMax == 0.0f) return kResultNotPossible;
  if (!board::WithinLimits(dB, limits.inMin, limits.inMax)) return kResultBadValue;
  switch (record.type) {
    case board::kTypeDigital:
      src4382i2c_set_in_volume(channel, dB);
      break;
    case board::kTypeAnalog:
      // Leaving the switch here gives result 0, so a caller cannot tell from it that the level was
      // not sent.
      if (board::IsNamedMicrophoneBoard(record)) break;  // not ready: nothing to send to
      if (record.subtype == board::kSubtypeCs42448)
        cs42448i2c_set_in_volume(channel, dB);
      else
        pcm3168i2c_set_in_volume(channel, dB);
      break;
    case board::kTypeMicrophone:
      if (board::IsMicrophoneReady(record))
        gd32f103c8t6_volume5171(board::SlotOf(channel), board::SlotChannel(channel) + 1, dB);
      break;
    case board::kTypeDoubleWidth:
    case board::kTypeDoubleWidthEx:
    case board::kTypeNoDriver:
      return kResultNotPossible;
    default:
      break;
  }
  return 0;
}

int qn24_set_output_volume(int channel, float dB) {
  if (!IsBoardChannel(channel)) return kResultBadNumber;
  ChannelLimits const& limits = *qn24_get_ch_limits(channel);
  if (limits.outMin == 0.0f && limits.outMax == 0.0f) return kResultNotPossible;
  if (!board::WithinLimits(dB, limits.outMin, limits.outMax)) return kResultBadValue;
  brd_info const& record = SlotRecord(channel);
  // Output level exists only on analogue cards here; other types end with -3 even if their limits
  // allow the value.
  if (record.type != board::kTypeAnalog) return kResultNotPossible;
  if (record.subtype == board::kSubtypeCs42448)
    cs42448i2c_set_out_volume(channel, dB);
  else
    pcm3168i2c_set_out_volume(channel, dB);
  return 0;
}

int qn24_set_input_invert(int channel, int flag) {
  return PerChannelCodecCall(channel, flag, cs42448i2c_set_inverse_in, pcm3168i2c_set_inverse_in);
}

int qn24_set_output_invert(int channel, int flag) {
  return PerChannelCodecCall(channel, flag, cs42448i2c_set_inverse_out, pcm3168i2c_set_inverse_out);
}

int qn24_set_output_mute(int channel, int flag) {
  return PerChannelCodecCall(channel, flag, cs42448i2c_set_out_mute, pcm3168i2c_set_out_mute);
}

int qn24_unmute_all_outputs() {
  gpio_spk_mute(0);
  cs42448i2c_unmute_all();
  pcm3168i2c_unmute_all();
  src4382i2c_mute_all(0);
  return 0;
}

int qn24_channel_bypass(int channel, int flag) {
  if (!IsBoardChannel(channel)) return kResultBadNumber;
  pcf8574_bypass(channel, flag);
  return 0;
}

int qn24_set_zero_crossing_mode(int channel, int mode) {
  // Modes 0 and 1 are accepted; anything else gives -2, whatever board is in the slot.
  return MicBoardCall(channel, mode, 1, gd32f103c8t6_mode5171);
}

int qn24_set_mic_board_gpo(int channel, int value) {
  return MicBoardCall(channel, value, 15, gd32f103c8t6_gpio5171);
}

int qn24_hs_set_volume(float dB) {
  // Index 1 selects the on-board codec's limits, the same record qn24_get_ch_limits gives for
  // channel 16; index 0 serves the extension cards.
  ChannelLimits const& limits = *cs42448i2c_get_ch_limits(1);
  if (!board::WithinLimits(dB, limits.outMin, limits.outMax)) return kResultBadValue;
  cs42448i2c_set_hs_out_volume(dB);
  return 0;
}

// The speaker's amplifier adds 20 dB, taken off the codec's output except
// near the bottom of its range, where the codec has no room left.
int qn24_spk_set_volume(float dB) {
  ChannelLimits const& limits = *cs42448i2c_get_ch_limits(1);
  if (!board::WithinLimits(dB, limits.outMin, limits.outMax)) return kResultBadValue;
  // A request of 0 dB is sent as -20 dB. The threshold itself is included, so -87.5 dB is sent as
  // -107.5 dB. The limits above apply to the requested level, not to the padded one.
  cs42448i2c_set_spk_out_volume(dB >= kSpeakerPadFrom ? dB - kSpeakerPad : dB);
  return 0;
}

int qn24_hs_mute(int) { return 0; }
int qn24_spk_mute(int) { return 0; }

int qn24_select_mic(int mic) {
  if (mic != board::kLocalChannel && mic != board::kLocalChannel + 1) return kResultBadNumber;
  // Microphone 16 passes true and 17 passes false; other numbers were refused above.
  cs42448i2c_select_mic(mic == board::kLocalChannel);
  return 0;
}

int qn24_mic_set_level(float dB) {
  ChannelLimits const& limits = *cs42448i2c_get_ch_limits(1);
  if (!board::WithinLimits(dB, limits.inMin, limits.inMax)) return kResultBadValue;
  cs42448i2c_set_mic_level(dB);
  return 0;
}

int qn24_mic_phantom(int flag) {
  gpio_mic_phantom(flag);
  return 0;
}

int qn24_get_hs_status() { return static_cast<int>(gpio_get_hs_status()); }
int qn24_get_pwr_btn() { return static_cast<int>(gpio_get_pwr_btn()); }

int qn24_power_off() {
  gpio_power_off();
  return 0;
}

int qn24_gpo(int output, int flag) {
  // Checked before the cast, which would turn -1 into 4294967295.
  if (output < 0 || output >= kGpoCount) return kResultBadNumber;
  gpio_set_gpo(static_cast<unsigned>(output), flag);
  return 0;
}

int qn24_gpi(int input) {
  if (input < 0 || input >= kGpoCount) return kResultBadNumber;
  return static_cast<int>(gpio_get_gpi(static_cast<unsigned>(input)));
}

int qn24_gpio_reset() {
  gpio_reset_all();
  return 0;
}

int qn24_reset_front_panel() {
  gpio_reset_front_panel();
  return 0;
}

int qn24_reset_dect_prg() {
  gpio_reset_dect_prg();
  return 0;
}

int qn24_reset_dect_app() {
  gpio_reset_dect_app();
  return 0;
}

int qn24_set_dect_rst_prg(int level) {
  // The line stays at this level until it is written again, so the caller times the reset itself,
  // unlike with qn24_reset_dect_prg. Any non-zero level counts as 1.
  gpio_write(kGpioDectPrgReset, level != 0);
  return 0;
}

int qn24_set_dect_rst_app(int level) {
  gpio_write(kGpioDectAppReset, level != 0);
  return 0;
}

int qn24_dect_led(int led, int flag) {
  if (led != 0 && led != 1) return kResultBadNumber;
  // The LED number is added to the first line's number, so the two LED lines must stay
  // consecutive.
  gpio_write(kGpioDectLed0 + static_cast<unsigned>(led), flag != 0);
  return 0;
}

int qn24_get_dma_chain_size() { return audio_buf_num; }

int qn24_set_dma_chain_size(int buffers) {
  audio_buf_num = buffers;
  return buffers;
}

int qn24_get_dma_block_size() { return audio_sample_num; }

int qn24_set_dma_block_size(int frames) {
  audio_sample_num = frames;
  return frames;
}

int qn24_get_dma_num_channels() { return dma_get_num_channels(); }
int qn24_get_dma_block_bytes() { return dma_get_buffer_length(); }

int qn24_dma_start() {
  // Any negative engine code becomes -10 and any other value 0, so engine codes do not reach the
  // caller.
  return dma_init_x(audio_buf_num, audio_buf_num, audio_sample_num) < 0 ? kResultStartFailed : 0;
}

int qn24_dma_stop() { return dma_deinit() < 0 ? kResultStopFailed : 0; }

int qn24_dma_get_curr_rx_buf_num() {
  return CurrentRingBuffer(dma_get_curr_rx_buf_num(), dma_get_rx_buf_count());
}

int qn24_dma_get_curr_tx_buf_num() {
  return CurrentRingBuffer(dma_get_curr_tx_buf_num(), dma_get_tx_buf_count());
}

int qn24_dma_get_rx_buf(void** buffer, int index) {
  // The bound comes from the engine and not from audio_buf_num, so a chain size set after the
  // start does not change which indexes are valid.
  return RingBuffer(buffer, index, dma_get_rx_buf_count(), dma_get_rx_buf);
}

int qn24_dma_get_tx_buf(void** buffer, int index) {
  return RingBuffer(buffer, index, dma_get_tx_buf_count(), dma_get_tx_buf);
}

int qn24_system(char const* command) { return board::CurrentPlatform().System(command); }
