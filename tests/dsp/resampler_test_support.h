#pragma once
// Helpers of the resampler tests: the engines by name, a streaming driver
// that feeds a resampler in given block sizes, and the THD+N of a tone.

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/resample/audio_resampler_direct.h"
#include "dsp/resample/audio_resampler_t.h"

namespace dsp::test {

struct EngineCase {
  const char* name;
  AudioResamplerType type;
  unsigned delay;  // frames a locked resampler lags; 0 where it is not a plain delay
};

inline const std::vector<EngineCase>& InterpolationEngines() {
  static const std::vector<EngineCase> engines = {
      {"Lin", AudioResamplerType::Lin, 1},     {"Bez2", AudioResamplerType::Bez2, 2},
      {"Bez3", AudioResamplerType::Bez3, 2},   {"Chb44", AudioResamplerType::Chb44, 2},
      {"Bez3f", AudioResamplerType::Bez3f, 0}, {"Bez6", AudioResamplerType::Bez6, 3},
      {"Lg6", AudioResamplerType::Lg6, 3}};
  return engines;
}

// Feeds `input` (interleaved, `channels` wide) through `r` in blocks whose
// sizes `nextBlock` picks, with room for `room` output frames per call, and
// returns everything made. `beforeCall` runs before each call with the input
// frames consumed so far.
inline std::vector<float> Stream(IAudioResamplerDirect& r, const std::vector<float>& input,
                                 unsigned channels, const std::function<unsigned()>& nextBlock,
                                 unsigned room = 4096,
                                 const std::function<void(std::size_t)>& beforeCall = {}) {
  std::vector<float> out;
  std::vector<float> buffer(std::size_t(room) * channels);
  const std::size_t frames = input.size() / channels;
  std::size_t at = 0;
  while (at < frames) {
    if (beforeCall) beforeCall(at);
    const auto n = unsigned(std::min<std::size_t>(nextBlock(), frames - at));
    unsigned used = 0, made = 0;
    r.Process(input.data() + at * channels, n, used, buffer.data(), room, made);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::size_t(made) * channels);
    at += used;
  }
  return out;
}

inline std::vector<float> Tone(std::size_t frames, double cyclesPerSample, double amplitude) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i)
    v[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerSample * double(i)));
  return v;
}

// THD+N in dB of `signal` from `skip` on: the energy left after removing the
// least-squares sine, cosine and offset at `cyclesPerSample`, relative to
// the energy of the fitted tone.
inline double ThdPlusNoiseDb(const std::vector<float>& signal, double cyclesPerSample,
                             std::size_t skip) {
  const double w = 2.0 * std::numbers::pi * cyclesPerSample;
  double m[3][4] = {};
  for (std::size_t i = skip; i < signal.size(); ++i) {
    const double b[3] = {std::sin(w * double(i)), std::cos(w * double(i)), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
      m[r][3] += b[r] * signal[i];
    }
  }
  for (int p = 0; p < 3; ++p)  // Gauss-Jordan on a well-conditioned 3x3
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  const double a = m[0][3] / m[0][0], bc = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
  double tone = 0.0, rest = 0.0;
  for (std::size_t i = skip; i < signal.size(); ++i) {
    const double fit = a * std::sin(w * double(i)) + bc * std::cos(w * double(i));
    tone += fit * fit;
    const double e = signal[i] - fit - dc;
    rest += e * e;
  }
  return 10.0 * std::log10(rest / tone);
}

}  // namespace dsp::test
