#pragma once
// The audio direction and width of a stream as the RTP side sees it: a bit
// set of In 1, Out 2, Mono 4 and Stereo 8, the bits above the direction bits
// giving the channel count.
// Thread contract: any thread (pure functions).

#include <cstdint>

enum class EAudioIoMode : std::uint32_t { In = 1, Out = 2, Mono = 4, Stereo = 8 };

constexpr EAudioIoMode operator|(EAudioIoMode a, EAudioIoMode b) {
  return static_cast<EAudioIoMode>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

bool IsAudioIoModeIO(EAudioIoMode mode);
bool HasAudioIoModeInput(EAudioIoMode mode);
bool HasAudioIoModeOutput(EAudioIoMode mode);
bool IsMonoAudioIoMode(EAudioIoMode mode);
bool IsStereoAudioIoMode(EAudioIoMode mode);
// 1 mono, 2 stereo.
unsigned int GetAudioIoModeDimension(EAudioIoMode mode);
bool IsAudioIoModeInputOnly(EAudioIoMode mode);
bool IsAudioIoModeOutputOnly(EAudioIoMode mode);
// Equal modes, or both input only, both output only or both two-way; the
// width does not matter.
bool HaveAudioIoModesSameDirection(EAudioIoMode a, EAudioIoMode b);
