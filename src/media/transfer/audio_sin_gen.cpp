#include "media/transfer/audio_sin_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#include "dsp/convert/sample_types.h"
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

namespace {

// The value at `phase` of the quarter table mirrored into a whole period.
double TableValue(const double* table, unsigned int quarter, unsigned int half,
                  unsigned int phase) {
  if (phase < half) return table[phase <= quarter ? phase : half - phase];
  const unsigned int mirrored = phase - half;
  return -table[mirrored <= quarter ? mirrored : half - mirrored];
}

// The phase after `phase` by `step`, both below `period`, brought below the
// period without passing 32 bits.
unsigned int NextPhase(unsigned int phase, unsigned int step, unsigned int period) {
  const unsigned int wrap = period - step;
  return phase >= wrap ? phase - wrap : phase + step;
}

}  // namespace

double AUDIO_SIN_GEN::ValueAt(unsigned int phase) const {
  return TableValue(table_.get(), quarter_, half_, phase);
}

void AUDIO_SIN_GEN::Advance() { phase_ = NextPhase(phase_, frequency_ % sampleRate_, sampleRate_); }

double AUDIO_SIN_GEN::implGetNextSinValue() {
  if (!table_) return 0.0;
  const double value = ValueAt(phase_) * gain_;
  Advance();
  return value;
}

// One tone value v in [-1, 1] (or NaN) as a sample: floating types take v,
// integer types v x full scale truncated toward 0 and limited to the type's
// range; 8-bit samples are v x 128 + 128 truncated, so that negative values
// step down like the others step up. NaN gives the zero level.
template <class T>
T ToneSample(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else if constexpr (std::is_same_v<T, unsigned char>) {
    const double y = v * 128.0;
    if (y > 127.0) return 255;
    return y >= -128.0 ? static_cast<unsigned char>(y + 128.0) : 128;
  } else {
    constexpr double kScale = std::is_same_v<T, dsp::Sample24>
                                  ? 8388608.0
                                  : (std::is_same_v<T, short> ? 32768.0 : 2147483648.0);
    const double y = v * kScale;
    const std::int32_t code = y >= kScale - 1 ? static_cast<std::int32_t>(kScale - 1)
                              : y >= -kScale  ? static_cast<std::int32_t>(y)
                                              : 0;
    if constexpr (std::is_same_v<T, dsp::Sample24>) {
      const auto bits = static_cast<std::uint32_t>(code);
      return {{static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
               static_cast<unsigned char>(bits >> 16)}};
    } else {
      return static_cast<T>(code);
    }
  }
}

template <class T>
void AUDIO_SIN_GEN::Fill(T* out, unsigned int frames, unsigned int channels, unsigned int mask) {
  T converted[kChunk];
  const T zero = ToneSample<T>(0.0);
  const bool monoTone = channels == 1 && (mask & 1u) != 0;
  // The state in locals: stores into 8-bit samples could alias the fields.
  const double* const table = table_.get();
  const unsigned int quarter = quarter_;
  const unsigned int half = half_;
  const unsigned int period = sampleRate_;
  const unsigned int step = table ? frequency_ % period : 0;
  const double gain = gain_;
  unsigned int phase = phase_;
  for (unsigned int done = 0; done < frames;) {
    const unsigned int n = std::min(kChunk, frames - done);
    // A mono tone goes straight to the buffer.
    T* const values = monoTone ? out + done : converted;
    for (unsigned int i = 0; i < n; ++i) {
      double v = 0.0;
      if (table) {
        v = TableValue(table, quarter, half, phase) * gain;
        phase = NextPhase(phase, step, period);
      }
      values[i] = ToneSample<T>(v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v));
    }
    if (!monoTone) {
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
  phase_ = phase;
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
