#include "media/transfer/audio_sin_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "dsp/sample_convert.h"
#include "media/internal/sample_dispatch.h"

namespace {

// Tables of 2^28 entries and more are refused: 2 GiB of doubles.
constexpr std::uint64_t kMaxTableEntries = std::uint64_t{1} << 28;
// Values converted per step of a fill, on the stack.
constexpr unsigned int kChunk = 64;

}  // namespace

void AUDIO_SIN_GEN::SetFrequency(unsigned int rate, unsigned int frequency) {
  frequency_ = frequency;
  if (table_ && quarter_ != 0 && quarter_ == rate / 4) return;
  table_.reset();
  quarter_ = rate / 4;
  if (quarter_ == 0) {
    quarter_ = 1;
    sampleRate_ = 4;
  } else {
    sampleRate_ = rate & ~3u;
  }
  half_ = 2 * quarter_;
  phase_ = 0;
  if (std::uint64_t{quarter_} + 1 >= kMaxTableEntries) return;
  table_.reset(new (std::nothrow) double[quarter_ + 1]);
  if (!table_) return;
  table_[0] = 0.0;
  for (unsigned int i = 1; i < quarter_; ++i)
    table_[i] = std::sin(i * 1.5707963267948966 / quarter_);
  table_[quarter_] = 1.0;
}

void AUDIO_SIN_GEN::SetPhase(double position) {
  // Converted toward 0 and clamped: a negative or NaN position is 0.
  const double top = 4294967295.0;
  const unsigned int phase =
      position >= 1.0 ? static_cast<unsigned int>(std::min(position, top)) : 0u;
  // Below the period by remainder (taking the period away one at a time
  // would take 2^32 steps); without a period the phase is 0.
  phase_ = sampleRate_ != 0 ? phase % sampleRate_ : 0;
}

void AUDIO_SIN_GEN::SetBegPhaseGrd(double degrees) { SetPhase(sampleRate_ * degrees / 360 + 0.5); }

void AUDIO_SIN_GEN::SetBegPhaseRad(double radians) {
  SetPhase(sampleRate_ * radians / 6.283185307179586 + 0.5);
}

void AUDIO_SIN_GEN::SetGainDB(double db) { gain_ = std::pow(10.0, db / 20); }

double AUDIO_SIN_GEN::ValueAt(unsigned int phase) const {
  if (phase < half_) return table_[phase <= quarter_ ? phase : half_ - phase];
  const unsigned int mirrored = phase - half_;
  return -table_[mirrored <= quarter_ ? mirrored : half_ - mirrored];
}

void AUDIO_SIN_GEN::Advance() {
  // The phase and the step are below the period; their sum may pass 32 bits.
  const std::uint64_t next = std::uint64_t{phase_} + frequency_ % sampleRate_;
  phase_ = static_cast<unsigned int>(next >= sampleRate_ ? next - sampleRate_ : next);
}

double AUDIO_SIN_GEN::implGetNextSinValue() {
  if (!table_) return 0.0;
  const double value = ValueAt(phase_) * gain_;
  Advance();
  return value;
}

template <class T>
void AUDIO_SIN_GEN::Fill(T* out, unsigned int frames, unsigned int channels, unsigned int mask) {
  double values[kChunk];
  T converted[kChunk];
  T zero;
  const double silence = 0.0;
  dsp::CopyConvertSamples(&zero, &silence, 1);
  const bool monoTone = channels == 1 && (mask & 1u) != 0;
  for (unsigned int done = 0; done < frames;) {
    const unsigned int n = std::min(kChunk, frames - done);
    for (unsigned int i = 0; i < n; ++i) {
      double v = 0.0;
      if (table_) {
        v = ValueAt(phase_) * gain_;
        Advance();
      }
      // NaN passes to the conversion, which makes it 0 for integers.
      values[i] = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    }
    if (monoTone) {
      dsp::CopyConvertSamples(out + done, values, n);
    } else {
      dsp::CopyConvertSamples(converted, values, n);
      T* const first = out + std::size_t{done} * channels;
      // Channel by channel: one plain strided loop each.
      for (unsigned int c = 0; c < channels; ++c) {
        T* sample = first + c;
        if (c < 32 && ((mask >> c) & 1u) != 0) {
          for (unsigned int i = 0; i < n; ++i, sample += channels) *sample = converted[i];
        } else {
          for (unsigned int i = 0; i < n; ++i, sample += channels) *sample = zero;
        }
      }
    }
    done += n;
  }
}

void AUDIO_SIN_GEN::GetSinusData(void* buffer, unsigned int frames, unsigned int channels,
                                 unsigned int bits, bool isFloat, unsigned int mask) {
  if (!buffer || frames == 0 || channels == 0) return;
  media::impl::WithPcmSample(bits, isFloat, false, [&](auto type) {
    using T = typename decltype(type)::type;
    Fill(static_cast<T*>(buffer), frames, channels, mask);
    return true;
  });
}
