/*
 * Reads a mode by masking its two direction bits and by shifting them away to get the channel
 * count, so combined modes need no table.
 */
#include "intercom/stream/audio_io_mode.h"

namespace {

constexpr std::uint32_t kIn = 1;
constexpr std::uint32_t kOut = 2;

std::uint32_t Bits(EAudioIoMode mode) { return static_cast<std::uint32_t>(mode); }

}  // namespace

bool IsAudioIoModeIO(EAudioIoMode mode) { return (Bits(mode) & (kIn | kOut)) == (kIn | kOut); }

bool HasAudioIoModeInput(EAudioIoMode mode) { return (Bits(mode) & kIn) != 0; }

bool HasAudioIoModeOutput(EAudioIoMode mode) { return (Bits(mode) & kOut) != 0; }

bool IsMonoAudioIoMode(EAudioIoMode mode) { return GetAudioIoModeDimension(mode) == 1; }

bool IsStereoAudioIoMode(EAudioIoMode mode) { return GetAudioIoModeDimension(mode) == 2; }

// In | Stereo is 9, and 9 >> 2 gives 2. A mode without a width bit gives 0, and one with both
// gives 3, so it is neither mono nor stereo.
unsigned int GetAudioIoModeDimension(EAudioIoMode mode) { return Bits(mode) >> 2; }

bool IsAudioIoModeInputOnly(EAudioIoMode mode) { return (Bits(mode) & (kIn | kOut)) == kIn; }

bool IsAudioIoModeOutputOnly(EAudioIoMode mode) { return (Bits(mode) & (kIn | kOut)) == kOut; }

bool HaveAudioIoModesSameDirection(EAudioIoMode a, EAudioIoMode b) {
  // Equality alone decides for modes without a direction bit, which the three later tests all
  // reject.
  return a == b || (IsAudioIoModeIO(a) && IsAudioIoModeIO(b)) ||
         (IsAudioIoModeInputOnly(a) && IsAudioIoModeInputOnly(b)) ||
         (IsAudioIoModeOutputOnly(a) && IsAudioIoModeOutputOnly(b));
}
