/*
 * Both apply functions skip a request equal to the stored gain; otherwise the applied value
 * becomes the ramp's target and the stored gain.
 */
#include "audio/manager/channel_params.h"

#include <algorithm>

namespace VelClient {

float GetFixedGainValue(float gainDb) { return std::clamp(gainDb, kGainMinDb, kGainMaxDb); }

float AppliedGain(float gainDb) {
  return gainDb < kGainMinDb ? kGainMutedDb : GetFixedGainValue(gainDb);
}

void ApplyInGain(float gainDb, ChannelInputParams& params) {
  if (params.gainDb == gainDb) return;
  float const applied = AppliedGain(gainDb);
  params.ramp.SetGain(applied);
  params.gainDb = applied;
}

void ApplyOutGain(float gainDb, ChannelOutputParams& params, std::function<void()> const& mute,
                  std::function<void()> const& unmute) {
  if (params.gainDb == gainDb) return;
  float const applied = AppliedGain(gainDb);
  params.ramp.SetGain(applied);
  params.gainDb = applied;
  // Just the -64 floor lies below -40: a request of -50 mutes, a following -45 changes no mute
  // state, and -40 unmutes.
  if (applied < kGainMinDb && !params.muted) {
    if (mute) mute();
    params.muted = true;
  } else if (applied >= kGainMinDb && params.muted) {
    if (unmute) unmute();
    params.muted = false;
  }
}

}  // namespace VelClient
