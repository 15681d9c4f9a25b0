// The realtime contract of the signal blocks: after set-up (Start, SetMode
// and SetFilters, Init, SetId) nothing the audio thread calls allocates, in
// any mode: locked copies, per-frame interpolation, ramps, silence skips and
// analyser reports.

#include <gtest/gtest.h>

#include <vector>

#include "dsp/analysis/io_rate_meter.h"
#include "dsp/analysis/noise_gate.h"
#include "dsp/analysis/peak_detector.h"
#include "dsp/analysis/peak_silence_analyzer.h"
#include "dsp/filter/biquad_resampler.h"
#include "dsp/filter/buffer_meter.h"
#include "dsp/filter/fifo_buffer.h"
#include "dsp/resample/audio_resampler_direct.h"
#include "dsp_test_support.h"
#include "resampler_test_support.h"
#include "support/allocation_counter.h"

namespace dsp::test {
namespace {

// The counter is created once Start has returned, so set-up may allocate but the fifty rounds, the
// ratio changes and the final Clear may not.
TEST(BlocksRealtime, ResamplersAllocateNothingAfterStart) {
  constexpr unsigned kChannels = 17;
  std::vector<float> in(kChannels * 64), out(kChannels * 128);
  SplitMix rng(1);
  for (float& v : in) v = float(rng.UnitDouble());
  std::vector<EngineCase> engines = InterpolationEngines();
  engines.push_back({"Soxr", AudioResamplerType::Soxr, 0});
  for (const EngineCase& e : engines) {
    auto r = CreateAudioResamplerDirect(e.type);
    // Soxr alone may fail to start; its calls are still made below and still must not allocate.
    ASSERT_TRUE(r->Start(1.1, 1.0, kChannels, true, 0) || e.type == AudioResamplerType::Soxr);
    test_support::AllocationCounter counter;
    unsigned used = 0, made = 0;
    for (int round = 0; round < 50; ++round) {
      // Rounds cycle through blocks of 48, 16 and 3 frames, so state carried between calls meets
      // uneven sizes. All fit the 64 input frames.
      const unsigned n = round % 3 == 0 ? 48u : round % 3 == 1 ? 16u : 3u;
      r->Process(in.data(), n, used, out.data(), 128, made);
      if (round == 20) r->SetIoRatio(1.0001, 32);
      if (round == 30) r->SetIoRatio(0.999, 0);
      if (round == 40) r->SetIoRatio(1.0, 0);
    }
    // Clear and the first block after it also count, since a reset that dropped and rebuilt
    // buffers would show up here.
    r->Clear();
    r->Process(in.data(), 48, used, out.data(), 128, made);
    EXPECT_EQ(counter.Count(), 0u) << e.name;
  }
}

TEST(BlocksRealtime, BiquadsAllocateNothing) {
  constexpr unsigned kChannels = 17;
  // Both buffers hold 48 frames, the larger side of either direction: 16 in and 48 out when
  // interpolating, the reverse when decimating.
  std::vector<float> in(kChannels * 48), out(kChannels * 48);
  SplitMix rng(2);
  for (float& v : in) v = float(rng.UnitDouble());
  std::vector<float> zeros(in.size(), 0.0f);
  for (auto mode : {BiquadResampler::Mode::Interpolate, BiquadResampler::Mode::Decimate}) {
    const bool up = mode == BiquadResampler::Mode::Interpolate;
    BiquadResampler r;
    ASSERT_TRUE(r.SetMode(mode, BiquadResampler::RateMode::Factor3,
                          BiquadResampler::DataFormat::PlanarFloat, 3, kChannels, up ? 16 : 48,
                          up ? 48 : 16));
    ASSERT_TRUE(r.SetFilters(6, BiquadFilterf::Type::PeakingEq, 0.02f, 1.0f, 1.0f, 1.5f));
    test_support::AllocationCounter counter;
    // Blocks 6 to 29 are silent and the rest carry signal, so both transitions happen while the
    // counter runs.
    for (int block = 0; block < 40; ++block)  // into silence and out of it
      r.Process(block > 5 && block < 30 ? zeros.data() : in.data(), out.data());
    r.ApplyFilters(out.data(), 16);
    r.ApplyFilters(out.data(), 16, 3);
    EXPECT_EQ(counter.Count(), 0u) << (up ? "interpolation" : "decimation");
  }
}

TEST(BlocksRealtime, AnalysisAllocatesNothing) {
  int reports = 0;
  // A short id could be copied without touching the heap, so a long one is needed for a copy made
  // per report to be counted. The callback only increments an integer and adds no allocation of
  // its own.
  PeakAndSilenceAnalyzer analyzer({L"a stream id far longer than any short-string buffer",
                                   [&](const std::wstring&, bool) { ++reports; }});
  NoiseGateControl gate;
  ASSERT_TRUE(gate.Setup({48000, -50, 10, 0.016927, 28.912}));
  PeakDetector detector(1.0, 10.0, 48000);
  IoRateMeter meter;
  meter.Init(48000, 48000ull * 1000, 4800);
  BufferMeter bufferMeter;
  bufferMeter.averageFilter.Init(10000, 500);
  bufferMeter.medianFilter.Init(25, 1.0);
  TFifoBuffer<float> fifo;
  fifo.EnsureMemorySize(4096);
  std::vector<float> block(48, 0.3f), quiet(48, 0.0f), sink(48);

  test_support::AllocationCounter counter;
  for (int i = 0; i < 8000; ++i) {
    // Blocks 0 to 99 and 4000 to 4099 are loud, each burst followed by 3900 quiet ones.
    const std::vector<float>& b = i % 4000 < 100 ? block : quiet;
    analyzer.Analyze(b.data(), 48, 1.0f);
    gate.ProcessSampleBlock(b.data(), 48, 1);
    gate.ProcessSample(b[0]);
    detector.ProcessSampleBlockAbs(b.data(), 16, 3);
    meter.OnIn(49);
    if (meter.OnOut(48)) bufferMeter.medianFilter.AddValue(meter.GetRate());
    bufferMeter.averageFilter.AddValue(i, 48);
    // Each write is read back at once, so 384,000 samples pass through storage prepared with 4096
    // and it has to be reused.
    ASSERT_TRUE(fifo.Write(b.data(), 48));
    ASSERT_TRUE(fifo.Read(sink.data(), 48));
  }
  analyzer.GetAudioLevel();
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_GE(reports, 3);  // the reports were among the calls counted
}

}  // namespace
}  // namespace dsp::test
