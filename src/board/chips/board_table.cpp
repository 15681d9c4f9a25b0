/*
 * Defines the dB limit sets that the chip modules hand out by pointer, the tests that pick out
 * microphone boards, and the shared conversion from dB to a volume register byte.
 */
#include "board/chips/board_table.h"

#include <cmath>
#include <cstring>

ChannelLimits const board::kOnBoardCs42448Limits{-64.0f, 24.0f, 0.5f, -107.5f, 0.0f, 0.5f};
ChannelLimits const board::kCs42448CardLimits{-64.0f, 24.0f, 0.5f, -127.5f, 0.0f, 0.5f};
ChannelLimits const board::kPcm3168CardLimits{-100.0f, 20.0f, 0.5f, -100.0f, 0.0f, 0.5f};
ChannelLimits const board::kSrc4382CardLimits{-127.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
ChannelLimits const board::kThat5171Limits{5.6f, 68.6f, 1.0f, 0.0f, 0.0f, 0.0f};
ChannelLimits const board::kNoLimits{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

namespace board {

bool IsNamedMicrophoneBoard(brd_info const& record) {
  // The compare leaves out the terminator, so a name still matches after the identification
  // answers are appended in brackets.
  return record.type == kTypeAnalog && record.name &&
         std::strncmp(record.name, kMicBoardName, sizeof(kMicBoardName) - 1) == 0;
}

bool IsMicrophoneBoard(brd_info const& record) {
  return record.present && (record.type == kTypeMicrophone || IsNamedMicrophoneBoard(record));
}

bool IsUnmarkedReadyMicrophoneBoard(brd_info const& record) {
  return IsNamedMicrophoneBoard(record) && IsMicrophoneReady(record);
}

std::uint8_t VolumeCode(float dB, float factor, int offset) {
  // With factor -2, -10.5 dB gives 21; with factor 2, -64 dB gives -128, stored as 0x80. NaN
  // passes none of the comparisons below and stays 0.
  double const scaled = std::trunc(static_cast<double>(dB) * factor);
  std::int64_t whole = 0;
  if (scaled >= 2147483647.0)
    whole = 2147483647;
  else if (scaled <= -2147483648.0)
    whole = -2147483647 - 1;
  else if (scaled == scaled)
    whole = static_cast<std::int64_t>(scaled);
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(whole + offset) & 0xFFu);
}

}  // namespace board
