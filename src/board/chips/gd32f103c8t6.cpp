/*
 * Identifies the microphone boards and sends gain, mode and output-line commands to their
 * microcontrollers. gd32f103c8t6_identify asks about all four channels and stores the outcome in
 * the board table: answers in the name, channel mask and ready state in the subtype. The later
 * calls read that subtype before they send, so identification must run first or they send nothing
 * to a board not yet marked ready. The per-channel setters turn their argument into one value byte
 * and share SendToMicChannel, which does the checks and opens the bus.
 */
#include "board/chips/gd32f103c8t6.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/chips/eeprom_i2c.h"
#include "board/platform/board_log.h"
#include "board/platform/i2c_bus.h"
#include "board/platform/platform.h"

namespace {

constexpr unsigned gd32f103c8t6_adr[board::kSlotCount] = {0x64, 0x65, 0x66, 0x67};

constexpr std::uint8_t kIdentifyRequest = 0x20;
constexpr std::uint8_t kIdentifyRead = 0x80;
constexpr std::uint8_t kCommand = 0x30;
constexpr std::uint8_t kGainCommand = 0x12;
constexpr std::uint8_t kOutputsCommand = 0x14;
constexpr std::uint8_t kModeCommand = 0x16;
constexpr std::uint8_t kReadyAnswer = 0x84;
constexpr int kMicGainAtStart = 8;
constexpr int kMicChannels = 4;
// Room for the whole identification: the name is cut so that "[" and "]"
// still fit in 31 characters, and a channel's part is added only while the
// text is at most 27 characters long.
constexpr std::size_t kIdentifiedNameCut = board::kNameCapacity - 3;
constexpr std::size_t kLongestTextBeforePart = 27;

bool ValidMicChannel(int channel) { return channel >= 1 && channel <= kMicChannels; }

// The mask sits in bits 4 to 7 of the subtype, channel 1 lowest. With subtype 0xF2 the mask is
// 0x0F and channel 3 tests its bit 2.
bool ChannelEnabled(brd_info const& record, int channel) {
  return ((record.subtype >> 4) >> (channel - 1)) & 1;
}

// One channel's identification answer: false when a transfer failed.
bool IdentifyChannel(int fd, unsigned address, int channel, std::uint8_t& answer)
    REQUIRES(I2C_1_mutex) {
  board::Platform& platform = board::CurrentPlatform();
  // The channel is in the low half of this request but in the high half of the read byte: channel
  // 3 sends 0x23, then 0xB0. The pauses give the microcontroller time between the steps.
  std::uint8_t const request[3] = {static_cast<std::uint8_t>(kIdentifyRequest | channel), 0, 0};
  if (board::I2cWrite(fd, address, request, sizeof(request)) <= 0) return false;
  platform.Sleep(500 * board::kMicrosecond);
  std::uint8_t const read = static_cast<std::uint8_t>(kIdentifyRead | (channel * 16));
  if (board::I2cWrite(fd, address, &read, 1) <= 0) return false;
  platform.Sleep(300 * board::kMicrosecond);
  return board::I2cRead(fd, address, &answer, 1) > 0;
}

// Rewrites the name and subtype in place. "QN24A-MIC" with four answers of 0x84 grows from 9 to 22
// characters. The longest result is 31 characters, which with the terminator just fills the name
// buffer.
void IdentifySlot(int fd, brd_info& record, int slot) REQUIRES(I2C_1_mutex) {
  char text[board::kNameCapacity + 8];
  std::size_t length = strnlen(record.name, kIdentifiedNameCut);
  std::memcpy(text, record.name, length);
  text[length++] = '[';
  std::uint8_t lastAnswer = 0;
  for (int channel = 1; channel <= kMicChannels; ++channel) {
    std::uint8_t answer = 0;
    bool const answered = IdentifyChannel(fd, gd32f103c8t6_adr[slot], channel, answer);
    if (!answered) answer = 0;
    lastAnswer = answer;
    // A name without room skips only the text; the channel has already been asked and its answer
    // still counts.
    if (length > kLongestTextBeforePart) continue;
    int const added = answered
                          ? std::snprintf(text + length, sizeof(text) - length, "%s%02X",
                                          channel == 1 ? "" : ",", static_cast<unsigned>(answer))
                          : std::snprintf(text + length, sizeof(text) - length, ",-");
    if (added > 0) length += static_cast<std::size_t>(added);
  }
  text[length++] = ']';
  text[length] = '\0';
  std::memcpy(record.name, text, length + 1);
  // All four mask bits are set whatever the answers were, and the last channel's answer alone
  // decides readiness. The result is 0xF2 or 0xFF; the latter equals the unidentified subtype, so
  // both read as not ready.
  record.subtype = 0xF0 | (lastAnswer == kReadyAnswer ? board::kMicReady : board::kMicNotReady);
}

void SendMicCommand(int fd, int slot, int channel, std::uint8_t command, int value)
    REQUIRES(I2C_1_mutex) {
  // Gain code 8 for channel 2 goes out as 0x32, 0x12, 0x08.
  std::uint8_t const bytes[3] = {static_cast<std::uint8_t>(kCommand | channel), command,
                                 static_cast<std::uint8_t>(value)};
  board::I2cWrite(fd, gd32f103c8t6_adr[slot], bytes, sizeof(bytes));
}

// Sends one message to a ready microphone board's channel; other slots,
// boards and channels take nothing.
void SendToMicChannel(int slot, int channel, std::uint8_t command, int value) {
  // The slot is checked before it indexes the table, and the bus is opened only once the board and
  // channel have passed every test.
  if (slot < 0 || slot >= board::kSlotCount || !ValidMicChannel(channel)) return;
  brd_info const& record = eeprom_i2c_get_brd_info()[slot];
  if (!board::IsMicrophoneBoard(record)) return;
  board::LogLevelF(board::kBoardChatterLevel, "analog: %u", static_cast<unsigned>(record.subtype));
  if (!board::IsMicrophoneReady(record) || !ChannelEnabled(record, channel)) return;
  if (command == kGainCommand)
    board::LogLevelF(board::kBoardChatterLevel, "write: %d, %d, v=%d", slot, channel, value);
  board::ExtensionBus bus;
  SendMicCommand(bus.fd(), slot, channel, command, value);
}

int GainCode(float dB) {
  // Written as a negated comparison so that NaN also gives 0. In between, 20 dB gives 14, while 10
  // dB gives 4 and so becomes 0.
  if (!(dB > 5.6f)) return 0;
  if (dB > 68.6f) return 63;
  int const code = static_cast<int>(std::trunc(dB - 5.6f));
  return code < 8 ? 0 : code;
}

int TestGainCode(float dB) {
  if (dB < -80.0f) return 0;
  if (dB > 12.0f) return 63;
  if (!(dB == dB)) return 0;
  // The divisor spreads the 92 dB span over 63 codes: 0 dB becomes 80 / 1.4603175, truncated to
  // 54. NaN must be caught before this, since converting it to int is undefined.
  int const code = static_cast<int>(std::trunc(std::trunc(dB + 80.0f) / 1.4603175));
  return code < 8 ? 0 : code;
}

}  // namespace

int gd32f103c8t6_identify() {
  // The bus stays held for all slots, and the pauses alone take at least 3.2 ms for a board whose
  // channels all answer.
  board::ExtensionBus bus;
  brd_info* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot)
    if (board::IsMicrophoneBoard(boards[slot])) IdentifySlot(bus.fd(), boards[slot], slot);
  return 0;
}

int gd32f103c8t6_mic_init() {
  board::ExtensionBus bus;
  brd_info const* const boards = eeprom_i2c_get_brd_info();
  for (int slot = 0; slot < board::kSlotCount; ++slot) {
    brd_info const& record = boards[slot];
    // The ready state comes from gd32f103c8t6_identify, so a board that has not been through it is
    // passed over.
    if (!board::IsMicrophoneBoard(record) || !board::IsMicrophoneReady(record)) continue;
    for (int channel = 1; channel <= kMicChannels; ++channel)
      if (ChannelEnabled(record, channel))
        SendMicCommand(bus.fd(), slot, channel, kGainCommand, kMicGainAtStart);
  }
  return 0;
}

void gd32f103c8t6_volume5171(int slot, int channel, float dB) {
  SendToMicChannel(slot, channel, kGainCommand, GainCode(dB));
}

void gd32f103c8t6_gain5171(int slot, int channel, int code) {
  // Codes 1 to 7 are refused here, whereas the dB conversions turn them into 0.
  if (code != 0 && (code < 8 || code > 63)) return;
  SendToMicChannel(slot, channel, kGainCommand, code);
}

void gd32f103c8t6_test_volume5171(int slot, int channel, float dB) {
  SendToMicChannel(slot, channel, kGainCommand, TestGainCode(dB));
}

void gd32f103c8t6_mode5171(int slot, int channel, int mode) {
  if (mode < 0 || mode > 1) return;
  SendToMicChannel(slot, channel, kModeCommand, mode);
}

void gd32f103c8t6_gpio5171(int slot, int channel, int value) {
  // Only the low four bits are sent, one for each line: 0x1F goes out as 0x0F.
  SendToMicChannel(slot, channel, kOutputsCommand, value & 0x0F);
}

// The argument is ignored, as every channel of these boards has the same input range and no output
// volume.
ChannelLimits const* gd32f103c8t6_get_ch_limits(int) { return &board::kThat5171Limits; }

int gd32f103c8t6_deinit() { return 0; }
