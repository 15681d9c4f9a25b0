#pragma once
// The parameters of a duplicate-delete stretch buffer (one that drops or
// repeats short stretches of quiet audio instead of resampling), in
// milliseconds and decibels as configured, and in frames and linear levels
// at a sample rate. No buffer of this system is of that kind; the record
// keeps the configuration form.
// Thread contract: plain values, one thread at a time.

#include <cstdint>

namespace Media {

struct StretchBufParamsMs {
  std::uint32_t targetDelay = 80;
  std::uint32_t maxDelay = 800;
  std::uint32_t sampleRate = 16000;  // Hz
  std::uint32_t observationPeriod = 16000;
  std::uint32_t searchWindow = 320;
  std::uint32_t minCut = 64;
  std::uint32_t maxCut = 128;
  std::uint32_t cutPeriod = 160;
  float shortFade = 8;
  float longFade = 32;
  float silenceLevelDb = -50;
  float signalLevelDb = -20;
  std::uint32_t cutsPerPeriod = 1;
  std::uint32_t steps = 16;
};

struct StretchBufParams {
  std::uint32_t targetDelay = 80;
  std::uint32_t maxDelay = 800;
  std::uint32_t sampleRate = 16000;
  std::uint32_t observationPeriod = 16000;
  std::uint32_t searchWindow = 320;
  std::uint32_t minCut = 64;
  std::uint32_t maxCut = 128;
  std::uint32_t cutPeriod = 160;
  std::uint32_t shortFade = 8;
  std::uint32_t longFade = 32;
  float silenceLevel;  // linear
  float signalLevel;   // linear
  std::uint32_t cutsPerPeriod = 1;
  std::uint32_t steps = 16;

  StretchBufParams();
  // Milliseconds become frames at `rate` (whole frames per millisecond),
  // decibels linear levels; the sample rate and the steps keep their
  // defaults.
  StretchBufParams(const StretchBufParamsMs& ms, std::uint32_t rate);
};

}  // namespace Media
