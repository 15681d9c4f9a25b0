// The engines' distortion, measured as THD+N of 1 kHz and 6 kHz tones at
// 16 kHz resampled at a drifting ratio, with libsoxr (its high-quality
// recipe) measured the same way as the reference.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "resampler_test_support.h"

namespace dsp::test {
namespace {

constexpr double kRatio = 1.013;  // visits every phase, as drift does

double MeasureThdN(IAudioResamplerDirect& r, double toneHz) {
  const std::vector<float> tone = Tone(24000, toneHz / 16000.0, 0.5);
  const std::vector<float> out = Stream(r, tone, 1, [] { return 16u; });
  return ThdPlusNoiseDb(out, toneHz / 16000.0 * kRatio, 512);
}

TEST(ResamplerQuality, ThdPlusNoiseOrder) {
  for (double toneHz : {1000.0, 6000.0}) {
    SCOPED_TRACE(toneHz);
    std::map<std::string, double> thd;
    for (const EngineCase& e : InterpolationEngines()) {
      auto r = CreateAudioResamplerDirect(e.type);
      ASSERT_TRUE(r->Start(1.1, 1.0, 1, true, 0));
      r->SetIoRatio(kRatio, 0);
      thd[e.name] = MeasureThdN(*r, toneHz);
    }
    auto soxr = CreateAudioResamplerDirect(AudioResamplerType::Soxr);
    const bool haveSoxr = soxr->Start(1.1, 1.0, 1, true, 4);
    if (haveSoxr) {
      soxr->SetIoRatio(kRatio, 0);
      thd["Soxr"] = MeasureThdN(*soxr, toneHz);
    }
    std::string figures;
    for (const auto& [name, db] : thd) {
      char line[64];
      std::snprintf(line, sizeof line, " %s %.1f", name.c_str(), db);
      figures += line;
    }
    std::printf("THD+N dB at %.0f Hz:%s\n", toneHz, figures.c_str());
    RecordProperty("thd_n_" + std::to_string(int(toneHz)), figures);

    if (toneHz > 3000.0) {
      // Near the band edge the kernels part: linear worst, the oversampled
      // and the six-point kernels ahead of every four-point one.
      for (const auto& [name, db] : thd) {
        if (name != "Lin") {
          EXPECT_LT(db, thd["Lin"]) << name;
        }
      }
      for (const char* six : {"Bez3f", "Bez6", "Lg6"})
        for (const char* four : {"Lin", "Bez2", "Bez3", "Chb44"})
          EXPECT_LT(thd[six], thd[four]) << six << " vs " << four;
    } else {
      // Low in the band Lagrange leads by far. Bez3f stays at the floor that
      // its oversampling filter sets: the four phases of that filter differ
      // in gain by about 0.25 dB, which the ratio's sweep through the phases
      // turns into distortion at about -40 dB whatever the tone.
      for (const auto& [name, db] : thd) {
        if (name != "Lg6" && name != "Soxr") {
          EXPECT_LT(thd["Lg6"], db) << name;
        }
        if (name != "Lin" && name != "Bez3f") {
          EXPECT_LT(db, thd["Lin"]) << name;
        }
      }
      EXPECT_NEAR(thd["Bez3f"], -40.0, 3.0);
    }
    for (const auto& [name, db] : thd) {
      if (haveSoxr && name != "Soxr") {
        EXPECT_LT(thd["Soxr"], db) << name;
      }
    }
  }
}

}  // namespace
}  // namespace dsp::test
