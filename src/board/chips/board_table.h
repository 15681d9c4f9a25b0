#pragma once
// The board table (one record per extension slot, filled from the slot
// EEPROMs at bring-up and refined by the chip modules), the channel limit
// sets of the chips, and the rules that several modules share about both.
//
// Board channel c (0 to 15) is channel c mod 4 of slot c / 4; channel 16 is
// the on-board codec (headset, speaker, microphones).
//
// Thread contract: the table is written during bring-up on the main thread
// and by the re-marking of microphone boards on the event-queue thread; the
// limit sets are read-only.

#include <cstdint>

// One extension slot.
struct brd_info {
  std::int8_t present;   // 1 when the slot's EEPROM answered (or it is a double-width board's half)
  std::int32_t type;     // board type code 0 to 5; 255 unknown or empty
  std::int32_t subtype;  // 255 unidentified; see kSubtype... below
  char* name;            // at most 31 characters
};

// Gains and levels a channel accepts, in dB; a direction whose minimum and
// maximum are both 0 has no volume control.
struct ChannelLimits {
  float inMin, inMax, inStep;
  float outMin, outMax, outStep;
};

namespace board {

inline constexpr int kSlotCount = 4;
inline constexpr int kChannelsPerSlot = 4;
inline constexpr int kBoardChannels = kSlotCount * kChannelsPerSlot;
inline constexpr int kLocalChannel = 16;
inline constexpr int kNameCapacity = 32;  // 31 characters and the terminator

// Board type codes.
inline constexpr std::int32_t kTypeAnalog = 0;
inline constexpr std::int32_t kTypeDigital = 1;
inline constexpr std::int32_t kTypeDoubleWidth = 2;
inline constexpr std::int32_t kTypeDoubleWidthEx = 3;
inline constexpr std::int32_t kTypeNoDriver = 4;
inline constexpr std::int32_t kTypeMicrophone = 5;
inline constexpr std::int32_t kTypeUnknown = 255;

// Subtypes of an analogue card, and the low half of a microphone board's.
inline constexpr std::int32_t kSubtypeCs42448 = 0;
inline constexpr std::int32_t kSubtypePcm3168 = 1;
inline constexpr std::int32_t kSubtypeUnidentified = 255;
inline constexpr std::int32_t kMicReady = 2;
inline constexpr std::int32_t kMicNotReady = 15;

inline constexpr char kMicBoardName[] = "QN24A-MIC";

extern ChannelLimits const kOnBoardCs42448Limits;
extern ChannelLimits const kCs42448CardLimits;
extern ChannelLimits const kPcm3168CardLimits;
extern ChannelLimits const kSrc4382CardLimits;
extern ChannelLimits const kThat5171Limits;
extern ChannelLimits const kNoLimits;

inline int SlotOf(int channel) { return channel / kChannelsPerSlot; }
inline int SlotChannel(int channel) { return channel % kChannelsPerSlot; }

// Type 0 with a name that begins with "QN24A-MIC": a microphone board as
// its EEPROM describes it, not yet re-marked.
bool IsNamedMicrophoneBoard(brd_info const& record);
// Present, and type 5 or named as a microphone board.
bool IsMicrophoneBoard(brd_info const& record);
// A named microphone board whose microcontroller said it is ready: the
// per-channel calls re-mark it type 5.
bool IsUnmarkedReadyMicrophoneBoard(brd_info const& record);
// Low 4 bits of the subtype are kMicReady.
inline bool IsMicrophoneReady(brd_info const& record) {
  return (record.subtype & 0x0F) == kMicReady;
}
// True when value lies in [minimum, maximum]; never for NaN.
inline bool WithinLimits(float value, float minimum, float maximum) {
  return value >= minimum && value <= maximum;
}
// A dB value times `factor`, truncated toward zero and taken modulo 256, as
// the chips' volume registers hold it; values beyond the 32-bit range are
// held at its ends first.
std::uint8_t VolumeCode(float dB, float factor, int offset = 0);

}  // namespace board
