// The duplicate-delete parameters turn milliseconds into whole frames at a
// rate and decibels into levels; a fade length that is negative or not a
// number is no frames rather than an undefined conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stretch/stretch_buf_params.h"

namespace stretch_test {
namespace {

TEST(StretchBufParams, MillisecondsBecomeFramesAndDecibelsLevels) {
  const Media::StretchBufParams defaults;
  EXPECT_EQ(defaults.targetDelay, 80u);
  EXPECT_FLOAT_EQ(defaults.silenceLevel, float(std::pow(10.0, -50.0 / 20)));

  Media::StretchBufParamsMs ms;
  ms.shortFade = 8.5f;
  ms.sampleRate = 44100;
  ms.steps = 3;
  const Media::StretchBufParams at48(ms, 48000);
  EXPECT_EQ(at48.targetDelay, 80u * 48);
  EXPECT_EQ(at48.maxDelay, 800u * 48);
  EXPECT_EQ(at48.cutPeriod, 160u * 48);
  EXPECT_EQ(at48.shortFade, 408u);
  EXPECT_EQ(at48.longFade, 32u * 48);
  EXPECT_FLOAT_EQ(at48.signalLevel, float(std::pow(10.0, -20.0 / 20)));
  EXPECT_EQ(at48.sampleRate, 16000u);  // kept
  EXPECT_EQ(at48.steps, 16u);          // kept

  ms.shortFade = -1;
  ms.longFade = std::numeric_limits<float>::quiet_NaN();
  const Media::StretchBufParams odd(ms, 16000);
  EXPECT_EQ(odd.shortFade, 0u);
  EXPECT_EQ(odd.longFade, 0u);
}

}  // namespace
}  // namespace stretch_test
