#pragma once
// The gain state of one audio channel as the stored settings last set it,
// and the rules that turn a requested gain into a ramp target: below the
// lowest usable gain a channel is muted at a fixed floor, otherwise the
// gain is held to the usable range. An output that crosses into or out of
// the muted range also switches the board's mute.
//
//   VelClient::ChannelOutputParams out;
//   VelClient::ApplyOutGain(-50.0f, out, [] { mute(); }, [] { unmute(); });
//   // out.gainDb == -64, the ramp heads for -64 dB, mute() ran once
//
// A gain that was never set holds a value no real gain has, so the first
// setting always applies. The stored value is the applied (clamped) one,
// so a request outside the range is applied again on every read.
//
// Thread contract: the setting thread (the event-queue thread); the ramps
// are read by the audio thread as GainAdjuster allows.

#include <cstdint>
#include <functional>

#include "audio/gain/gain_adjuster.h"

namespace VelClient {

inline constexpr float kUnsetGainDb = -6140.0f;
inline constexpr float kGainMaxDb = 12.0f;
inline constexpr float kGainMinDb = -40.0f;
inline constexpr float kGainMutedDb = -64.0f;

struct ChannelInputParams {
  float gainDb = kUnsetGainDb;
  GainAdjuster ramp;
};

struct ChannelOutputParams {
  float gainDb = kUnsetGainDb;
  bool muted = false;
  GainAdjuster ramp;
};

struct ChannelStateData {
  ChannelInputParams input;
  ChannelOutputParams output;
  std::uint32_t lastBypassMode = 0;
};

// The gain held to -40 ... 12 dB.
float GetFixedGainValue(float gainDb);
// What a requested gain is applied as: the muted floor below -40 dB, else
// the gain held to the range.
float AppliedGain(float gainDb);
void ApplyInGain(float gainDb, ChannelInputParams& params);
void ApplyOutGain(float gainDb, ChannelOutputParams& params, std::function<void()> const& mute,
                  std::function<void()> const& unmute);

}  // namespace VelClient
