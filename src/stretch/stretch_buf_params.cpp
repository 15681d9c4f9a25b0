/*
 * Converts configured milliseconds and decibels into frame counts and linear levels at a sample
 * rate.
 */
#include "stretch/stretch_buf_params.h"

#include "dsp/analysis/level.h"

namespace Media {

namespace {

// k x ms truncated to whole frames; a negative or not-a-number length is 0.
std::uint32_t FadeFrames(std::uint32_t k, float ms) {
  const float frames = float(k) * ms;
  return frames > 0.0f ? std::uint32_t(frames) : 0u;
}

}  // namespace

// The two levels have no initialiser in the struct; the converting constructor delegates here too.
StretchBufParams::StretchBufParams()
    : silenceLevel(float(dsp::DbToValue(-50.0))), signalLevel(float(dsp::DbToValue(-20.0))) {}

StretchBufParams::StretchBufParams(const StretchBufParamsMs& ms, std::uint32_t rate)
    : StretchBufParams() {
  // Integer division: 44100 Hz gives k = 44, so 80 ms become 3520 frames rather than 3528, and a
  // rate below 1000 turns every length into 0.
  const std::uint32_t k = rate / 1000;
  targetDelay = ms.targetDelay * k;
  maxDelay = ms.maxDelay * k;
  observationPeriod = ms.observationPeriod * k;
  searchWindow = ms.searchWindow * k;
  minCut = ms.minCut * k;
  maxCut = ms.maxCut * k;
  cutPeriod = ms.cutPeriod * k;
  shortFade = FadeFrames(k, ms.shortFade);
  longFade = FadeFrames(k, ms.longFade);
  silenceLevel = float(dsp::DbToValue(ms.silenceLevelDb));
  signalLevel = float(dsp::DbToValue(ms.signalLevelDb));
  cutsPerPeriod = ms.cutsPerPeriod;
}

}  // namespace Media
