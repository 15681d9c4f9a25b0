// The signal blocks of the audio thread side by side with the free
// libraries that do the same work, in ns per output sample per channel
// ("s_per_sample"):
//  - variable-ratio resampling at a drift ratio of 1.0001 (each engine, our
//    libsoxr kind as the stretch buffers start it, raw libsoxr in
//    variable-rate mode, speexdsp at qualities 3 and 5, libsamplerate's
//    linear and fastest sinc converters), and locked at a ratio of exactly 1
//    against memcpy of the same frames; shapes 17 channels x 16 frames and
//    1 channel x 48 frames;
//  - biquad chains of 6 sections over 17 channels x 48 samples, in ns per
//    sample and section ("s_per_section"), and a decaying tail through our
//    section against the same arithmetic left to run into denormals;
//  - the buffered libsoxr resampler against raw soxr_process.
// Every benchmark counts the heap allocations made inside its timed loop.

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/filter/biquad.h"
#include "dsp/filter/biquad_resampler.h"
#include "dsp/resample/audio_resampler.h"
#include "dsp/resample/audio_resampler_direct.h"
#include "support/allocation_counter.h"

namespace {

constexpr double kDrift = 1.0001;

std::vector<float> Signal(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = float(0.5 * std::sin(0.01 * double(i)) + 0.1 * std::sin(1.3 * double(i)));
  return v;
}

// Runs one block through `step`, which returns the output frames it made;
// reports seconds per output sample per channel and the allocations made
// inside the timed loop.
void RunResampler(benchmark::State& state, unsigned channels,
                  const std::function<unsigned()>& step) {
  for (int i = 0; i < 64; ++i) step();  // past start-up, into lock where it locks
  const test_support::AllocationCounter allocations;
  double made = 0;
  for (auto _ : state) {
    made += step();
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = double(allocations.Count()) / double(state.iterations());
  state.counters["s_per_sample"] = benchmark::Counter(
      made * channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// args: channels, frames per block, locked (ratio exactly 1).
void Shapes(benchmark::internal::Benchmark* b) {
  for (int locked : {0, 1}) {
    b->Args({17, 16, locked});
    b->Args({1, 48, locked});
  }
}

void BM_Engine(benchmark::State& state, dsp::AudioResamplerType type, unsigned quality) {
  const auto channels = unsigned(state.range(0)), frames = unsigned(state.range(1));
  const bool locked = state.range(2) != 0;
  auto r = dsp::CreateAudioResamplerDirect(type);
  if (!r->Start(1.1, 1.0, channels, true, quality)) return state.SkipWithError("Start failed");
  r->SetIoRatio(locked ? 1.0 : kDrift, 0);
  const std::vector<float> in = Signal(std::size_t(channels) * frames);
  std::vector<float> out(std::size_t(channels) * frames * 2);
  RunResampler(state, channels, [&] {
    unsigned used = 0, made = 0;
    r->Process(in.data(), frames, used, out.data(), frames * 2, made);
    return made;
  });
}

void BM_Memcpy(benchmark::State& state) {
  const auto channels = unsigned(state.range(0)), frames = unsigned(state.range(1));
  const std::vector<float> in = Signal(std::size_t(channels) * frames);
  std::vector<float> out(in.size());
  RunResampler(state, channels, [&] {
    std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
    return frames;
  });
}

// libsoxr in variable-rate mode straight, at its high-quality recipe.
void BM_SoxrVr(benchmark::State& state) {
  const auto channels = unsigned(state.range(0)), frames = unsigned(state.range(1));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, SOXR_VR);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_t s = soxr_create(1.1, 1.0, channels, nullptr, &io, &q, &rt);
  if (s == nullptr) return state.SkipWithError("soxr_create failed");
  soxr_set_io_ratio(s, state.range(2) ? 1.0 : kDrift, 0);
  const std::vector<float> in = Signal(std::size_t(channels) * frames);
  std::vector<float> out(std::size_t(channels) * frames * 2);
  RunResampler(state, channels, [&] {
    std::size_t used = 0, made = 0;
    soxr_process(s, in.data(), frames, &used, out.data(), frames * 2, &made);
    return unsigned(made);
  });
  soxr_delete(s);
}

void BM_Speex(benchmark::State& state, int quality) {
  const auto channels = unsigned(state.range(0)), frames = unsigned(state.range(1));
  int error = 0;
  // The drift as a fraction: 10001 input frames per 10000 output frames.
  SpeexResamplerState* s =
      state.range(2)
          ? speex_resampler_init(channels, 48000, 48000, quality, &error)
          : speex_resampler_init_frac(channels, 10001, 10000, 48000, 48000, quality, &error);
  if (s == nullptr) return state.SkipWithError("speex_resampler_init failed");
  speex_resampler_skip_zeros(s);
  const std::vector<float> in = Signal(std::size_t(channels) * frames);
  std::vector<float> out(std::size_t(channels) * frames * 2);
  RunResampler(state, channels, [&] {
    spx_uint32_t inLen = frames, outLen = frames * 2;
    speex_resampler_process_interleaved_float(s, in.data(), &inLen, out.data(), &outLen);
    return unsigned(outLen);
  });
  speex_resampler_destroy(s);
}

void BM_Samplerate(benchmark::State& state, int converter) {
  const auto channels = unsigned(state.range(0)), frames = unsigned(state.range(1));
  int error = 0;
  SRC_STATE* s = src_new(converter, int(channels), &error);
  if (s == nullptr) return state.SkipWithError("src_new failed");
  const std::vector<float> in = Signal(std::size_t(channels) * frames);
  std::vector<float> out(std::size_t(channels) * frames * 2);
  SRC_DATA data{};
  data.src_ratio = state.range(2) ? 1.0 : 1.0 / kDrift;  // output per input
  RunResampler(state, channels, [&] {
    data.data_in = in.data();
    data.input_frames = long(frames);
    data.data_out = out.data();
    data.output_frames = long(frames) * 2;
    src_process(s, &data);
    return unsigned(data.output_frames_gen);
  });
  src_delete(s);
}

#define ENGINE(Name, Type, Quality) \
  BENCHMARK_CAPTURE(BM_Engine, Name, dsp::AudioResamplerType::Type, Quality)->Apply(Shapes);
ENGINE(Lin, Lin, 0)
ENGINE(Bez2, Bez2, 0)
ENGINE(Bez3, Bez3, 0)
ENGINE(Chb44, Chb44, 0)
ENGINE(Bez3f, Bez3f, 0)
ENGINE(Bez6, Bez6, 0)
ENGINE(Lg6, Lg6, 0)
ENGINE(SoxrKind, Soxr, 0)
BENCHMARK(BM_Memcpy)->Apply(Shapes);
BENCHMARK(BM_SoxrVr)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Speex, q3, 3)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Speex, q5, 5)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Samplerate, linear, SRC_LINEAR)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_Samplerate, sinc_fastest, SRC_SINC_FASTEST)->Apply(Shapes);

// Biquads: 6 sections, 17 channels, 48 samples.

constexpr unsigned kSections = 6, kChannels = 17;

void RunSections(benchmark::State& state, unsigned samplesPerChannel,
                 const std::function<void()>& op) {
  for (int i = 0; i < 8; ++i) op();
  const test_support::AllocationCounter allocations;
  for (auto _ : state) {
    op();
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = double(allocations.Count()) / double(state.iterations());
  state.counters["s_per_section"] =
      benchmark::Counter(double(state.iterations()) * kSections * kChannels * samplesPerChannel,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

dsp::BiquadResampler SixSections(dsp::BiquadResampler::Mode mode, unsigned in, unsigned out) {
  dsp::BiquadResampler r;
  r.SetMode(mode, dsp::BiquadResampler::RateMode::Factor3,
            dsp::BiquadResampler::DataFormat::PlanarFloat, 3, kChannels, in, out);
  std::vector<dsp::BiquadResampler::FilterParams> chain;
  for (unsigned k = 0; k < kSections; ++k)
    chain.push_back(
        {dsp::BiquadFilterf::Type::PeakingEq, 0.01f + 0.05f * float(k), 1.0f, 1.0f, 1.3f});
  r.SetFilters(chain);
  return r;
}

// The chains over 48 samples of every channel at 48 kHz.
void BM_BiquadApplyFilters(benchmark::State& state) {
  dsp::BiquadResampler r = SixSections(dsp::BiquadResampler::Mode::Interpolate, 16, 48);
  std::vector<float> block = Signal(kChannels * 48);
  RunSections(state, 48, [&] { r.ApplyFilters(block.data(), 48); });
}
BENCHMARK(BM_BiquadApplyFilters);

// 16 to 48 frames: the hold, then the chains over the 48 output samples.
void BM_BiquadInterpolate(benchmark::State& state) {
  dsp::BiquadResampler r = SixSections(dsp::BiquadResampler::Mode::Interpolate, 16, 48);
  const std::vector<float> in = Signal(kChannels * 16);
  std::vector<float> out(kChannels * 48);
  RunSections(state, 48, [&] { r.Process(in.data(), out.data()); });
}
BENCHMARK(BM_BiquadInterpolate);

// 48 to 16 frames: the chains over the 48 input samples, every third kept.
void BM_BiquadDecimate(benchmark::State& state) {
  dsp::BiquadResampler r = SixSections(dsp::BiquadResampler::Mode::Decimate, 48, 16);
  const std::vector<float> in = Signal(kChannels * 48);
  std::vector<float> out(kChannels * 16);
  RunSections(state, 48, [&] { r.Process(in.data(), out.data()); });
}
BENCHMARK(BM_BiquadDecimate);

// A chain of 6 low sections long after its input stopped, on blocks of 48
// zeros: ours has cleared the decayed state; the same arithmetic without
// that (a plain direct-form loop after the same tail) is left computing on
// subnormal numbers.
constexpr unsigned kTail = 48;
constexpr float kA1 = -1.99f, kA2 = 0.9901f, kB0 = 1e-5f, kB1 = 2e-5f, kB2 = 1e-5f;

void TailPerSection(benchmark::State& state) {
  state.counters["s_per_section"] =
      benchmark::Counter(double(state.iterations()) * kSections * kTail,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BiquadTailOurs(benchmark::State& state) {
  dsp::BiquadFilterf chain[kSections];
  for (auto& f : chain) f.SetFilterCoefficients(kA1, kA2, kB0, kB1, kB2);
  std::vector<float> block(kTail, 0.0f);
  block[0] = 1.0f;
  for (int i = 0; i < 20000; ++i) {  // the tail
    dsp::ProcessBiquadChain(chain, kSections, block.data(), kTail);
    std::fill(block.begin(), block.end(), 0.0f);
  }
  for (auto _ : state) {
    dsp::ProcessBiquadChain(chain, kSections, block.data(), kTail);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["state_subnormal"] = std::fpclassify(chain[kSections - 1].W1()) == FP_SUBNORMAL;
  TailPerSection(state);
}
BENCHMARK(BM_BiquadTailOurs);

void BM_BiquadTailUnflushed(benchmark::State& state) {
  float w1[kSections] = {}, w2[kSections] = {};
  std::vector<float> block(kTail, 0.0f);
  auto run = [&] {
    for (unsigned k = 0; k < kSections; ++k)
      for (unsigned i = 0; i < kTail; ++i) {
        const float w = block[i] - kA1 * w1[k] - kA2 * w2[k];
        block[i] = kB0 * w + kB1 * w1[k] + kB2 * w2[k];
        w2[k] = w1[k];
        w1[k] = w;
      }
  };
  block[0] = 1.0f;
  for (int i = 0; i < 20000; ++i) {
    run();
    std::fill(block.begin(), block.end(), 0.0f);
  }
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["state_subnormal"] = std::fpclassify(w1[kSections - 1]) == FP_SUBNORMAL;
  TailPerSection(state);
}
BENCHMARK(BM_BiquadTailUnflushed);

// Buffered resampler: 48 kHz to 44.1 kHz stereo float in blocks of 1024
// frames, all output taken after each, against soxr_process on the same
// blocks into a fixed buffer.
constexpr unsigned kBlock = 1024;

void BM_BufferedResampler(benchmark::State& state) {
  auto r = dsp::CreateAudioResamplerSoX();
  r->SetPcmInFormat(48000, 2, 32, true, false);
  r->SetPcmOutFormat(44100, 2, 32, true, false);
  if (!r->Start(0, false, 1.0)) return state.SkipWithError("Start failed");
  const std::vector<float> in = Signal(2 * kBlock);
  std::vector<float> out(4 * kBlock);
  double made = 0;
  for (auto _ : state) {
    r->Put(in.data(), kBlock);
    const unsigned n = r->GetAvailableOutputSamples();
    r->Get(out.data(), n);
    made += n;
  }
  state.counters["s_per_sample"] =
      benchmark::Counter(made * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BufferedResampler);

void BM_SoxrProcess(benchmark::State& state) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_t s = soxr_create(48000, 44100, 2, nullptr, &io, &q, &rt);
  if (s == nullptr) return state.SkipWithError("soxr_create failed");
  const std::vector<float> in = Signal(2 * kBlock);
  std::vector<float> out(4 * kBlock);
  double made = 0;
  for (auto _ : state) {
    std::size_t used = 0, got = 0;
    soxr_process(s, in.data(), kBlock, &used, out.data(), 2 * kBlock, &got);
    made += double(got);
  }
  state.counters["s_per_sample"] =
      benchmark::Counter(made * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  soxr_delete(s);
}
BENCHMARK(BM_SoxrProcess);

}  // namespace
