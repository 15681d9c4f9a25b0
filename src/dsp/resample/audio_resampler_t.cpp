/*
 * Resamples interleaved float frames by walking a fractional position through the input, with one
 * engine per channel holding recent samples. Process turns the position into take and output
 * steps; Advance moves it after each output frame and, at a steady ratio of 1.0, nudges it to a
 * whole frame. From there the stream is locked and frames pass through delayed, long runs by block
 * copy. Block copies bypass the engines, so blockMode_ marks them stale until the history refills
 * them.
 */
#include "dsp/resample/audio_resampler_t.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace dsp {

// The ratio and a ramp under way are left alone, so both carry over a restart. Engines and history
// get their memory here.
template <class Engine>
bool AudioResamplerT<Engine>::Start(double /*inRate*/, double /*outRate*/, unsigned channels,
                                    bool variableRate, unsigned /*quality*/) {
  channels_ = channels;
  engines_.assign(channels, Engine{});
  for (Engine& e : engines_) e.Reset();
  history_.assign(std::size_t(channels) * kHistory, 0.0f);
  position_ = Engine::kStartPosition;
  locked_ = false;
  blockMode_ = false;
  // The oversampler has to see every input sample.
  blockDisabled_ = std::is_same_v<Engine, AudioResamplerEngineBez3f>;
  return variableRate;
}

template <class Engine>
void AudioResamplerT<Engine>::SetIoRatio(double ratio, unsigned rampFrames) {
  if (!IsUsableRatio(ratio)) return;
  if (rampFrames != 0) {
    target_ = ratio;
    // From 1.0 to 1.002 over 100 frames the step is about 0.00002. A new ramp starts from the
    // ratio reached so far, not from the old target.
    step_ = (ratio - ratio_) / rampFrames;
    if (step_ != 0.0) {
      // Block mode stays: the next Process rebuilds the engines from the
      // history before it interpolates, so the output runs on seamlessly.
      locked_ = false;
      return;
    }
    ratio_ = ratio;
  } else {
    ratio_ = target_ = ratio;
    step_ = 0.0;
  }
  // Ratio 1.0 keeps an existing lock but makes none: that is left to Advance.
  if (locked_ && ratio != 1.0) locked_ = false;
}

template <class Engine>
void AudioResamplerT<Engine>::Clear() {
  position_ = Engine::kStartPosition;
  for (Engine& e : engines_) e.Reset();
}

// Needs n of at least kHistory, or saving the history would read before the start of in; in and
// out must not overlap. The last kDelay input frames are held back for the next call.
template <class Engine>
bool AudioResamplerT<Engine>::BlockPassThrough(const float* in, unsigned n, float* out) {
  const std::size_t c = channels_;
  if (blockMode_) {
    std::memcpy(out, history_.data() + kKept * c, kDelay * c * sizeof(float));
  } else {
    // The engines still hold the newest kDelay samples not yet output.
    for (unsigned k = 0; k < kDelay; ++k)
      for (std::size_t ch = 0; ch < c; ++ch) {
        engines_[ch].Shift(0.0f);
        out[k * c + ch] = engines_[ch].Delayed();
      }
  }
  std::memcpy(out + kDelay * c, in, (n - kDelay) * c * sizeof(float));
  std::memcpy(history_.data(), in + (n - kHistory) * c, kHistory * c * sizeof(float));
  blockMode_ = true;
  return true;
}

template <class Engine>
void AudioResamplerT<Engine>::RebuildFromHistory() {
  const std::size_t c = channels_;
  for (unsigned h = 0; h < kHistory; ++h)
    for (std::size_t ch = 0; ch < c; ++ch) engines_[ch].Shift(history_[h * c + ch]);
  blockMode_ = false;
}

// At a steady 1.0, a position of 1.3 takes about 30,000 output frames to come down to 1.0 and
// lock. From 1.5 up it climbs past 2.0 instead, where one input frame is taken without output, and
// then locks from just above 1.0.
template <class Engine>
void AudioResamplerT<Engine>::Advance() {
  position_ += ratio_;
  if (step_ != 0.0) {
    ratio_ += step_;
    // Rounding can miss the target slightly, so the test is for passing it; storing the exact
    // value lets the comparison with 1.0 work.
    if ((step_ > 0.0 && ratio_ >= target_) || (step_ < 0.0 && ratio_ <= target_)) {
      ratio_ = target_;
      step_ = 0.0;
    }
  } else if (ratio_ == 1.0) {
    // Pull the phase to whole frames; lock once there.
    if (position_ < 1.5) {
      position_ -= 1e-5;
      if (position_ <= 1.0) {
        position_ = 1.0;
        locked_ = true;
      }
    } else {
      position_ += 1e-5;
    }
  }
}

// At ratio 2.5 from position 0.5: an output at 0.5 moves it to 3.0, two takes without output bring
// it to 1.0, and a third take outputs at 0.0.
template <class Engine>
unsigned AudioResamplerT<Engine>::Schedule(unsigned inFrames, unsigned outRoom, unsigned& ip,
                                           unsigned& op) {
  unsigned steps = 0;
  while (steps < kMaxSteps && ip < inFrames && op < outRoom && !locked_) {
    Step& step = steps_[steps++];
    if (position_ < 1.0) {
      step = {position_, kOutput};
      ++op;
      Advance();
    } else if (position_ >= 2.0) {
      position_ -= 1.0;
      step = {0.0, kTake};
      ++ip;
    } else {
      position_ -= 1.0;
      step = {position_, kTake | kOutput};
      ++ip;
      ++op;
      Advance();
    }
  }
  return steps;
}

template <class Engine>
bool AudioResamplerT<Engine>::Process(const float* in, unsigned inFrames, unsigned& inUsed,
                                      float* out, unsigned outRoom, unsigned& outMade) {
  const unsigned n = std::min(inFrames, outRoom);
  if (!blockDisabled_ && locked_ && n >= 2 * kHistory) {
    BlockPassThrough(in, n, out);
    inUsed = outMade = n;
    return true;
  }
  if (blockMode_) RebuildFromHistory();
  const std::size_t c = channels_;
  unsigned ip = 0, op = 0;
  if constexpr (Engine::kChannelRuns) {
    // The position decides the same steps for every channel: plan a run of
    // them, then take each channel through the run with its engine held in
    // locals.
    while (ip < inFrames && op < outRoom && !locked_) {
      // Schedule moves ip and op past the whole run, so each channel needs the run's start to walk
      // it again.
      const unsigned firstIn = ip, firstOut = op;
      const unsigned steps = Schedule(inFrames, outRoom, ip, op);
      for (std::size_t ch = 0; ch < c; ++ch) {
        Engine e = engines_[ch];
        const float* x = in + firstIn * c + ch;
        float* y = out + firstOut * c + ch;
        for (unsigned s = 0; s < steps; ++s) {
          const Step step = steps_[s];
          if (step.kind & kTake) {
            e.Shift(*x);
            x += c;
          }
          if (step.kind & kOutput) {
            *y = e.Value(step.t);
            y += c;
          }
        }
        engines_[ch] = e;
      }
    }
  } else {
    // Frame by frame across the channels: what a value needs of the fraction
    // alone is worked out once per frame.
    while (ip < inFrames && op < outRoom && !locked_) {
      const float* x = in + ip * c;
      float* y = out + op * c;
      if (position_ < 1.0) {
        for (std::size_t ch = 0; ch < c; ++ch) y[ch] = engines_[ch].Value(position_);
        ++op;
        Advance();
      } else if (position_ >= 2.0) {
        position_ -= 1.0;
        for (std::size_t ch = 0; ch < c; ++ch) engines_[ch].Shift(x[ch]);
        ++ip;
      } else {
        position_ -= 1.0;
        for (std::size_t ch = 0; ch < c; ++ch) {
          engines_[ch].Shift(x[ch]);
          y[ch] = engines_[ch].Value(position_);
        }
        ++ip;
        ++op;
        Advance();
      }
    }
  }
  if (locked_) {
    // Nothing unlocks inside a call: the rest is one run of delayed frames.
    const unsigned run = std::min(inFrames - ip, outRoom - op);
    const float* x = in + ip * c;
    float* y = out + op * c;
    for (unsigned f = 0; f < run; ++f, x += c, y += c)
      for (std::size_t ch = 0; ch < c; ++ch) {
        engines_[ch].Shift(x[ch]);
        y[ch] = engines_[ch].Delayed();
      }
    ip += run;
    op += run;
  }
  // Input left when the room ran out has to be offered again. An output due without new input
  // waits for a call that brings some.
  inUsed = ip;
  outMade = op;
  return true;
}

// The template bodies live in this file, so an engine used elsewhere needs its line here to link.
template class AudioResamplerT<AudioResamplerEngineLin>;
template class AudioResamplerT<AudioResamplerEngineBez2>;
template class AudioResamplerT<AudioResamplerEngineBez3>;
template class AudioResamplerT<AudioResamplerEngineChb<4u, 4u>>;
template class AudioResamplerT<AudioResamplerEngineBez3f>;
template class AudioResamplerT<AudioResamplerEngineBez6>;
template class AudioResamplerT<AudioResamplerEngineLg6>;

}  // namespace dsp
