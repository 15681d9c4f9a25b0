/*
 * Converts between linear levels and decibels, works out the step factors of exponential
 * smoothing, and decodes raw integer or float samples into shorts, normalised levels or peaks per
 * channel. Samples are read through memcpy or byte by byte, so they need no alignment; 8-bit
 * samples are unsigned around 128, the wider integers signed. An unsupported format decodes as 0,
 * while the peak search reports it with false. Nothing is kept between calls except what the
 * caller holds in the peaks vector.
 */
#include "dsp/analysis/level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dsp {

namespace {

constexpr double kEpsilon = 2.220446049250313e-15;
constexpr double kAlmostOne = 0.9999999999999978;

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::int32_t Load24(const unsigned char* b) {
  const std::uint32_t u =
      std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16;
  // Moves the sign bit up to bit 31 and back down, which copies it through the top byte: 0xFFFFFF
  // becomes 0xFFFFFF00, then -1.
  return std::int32_t(u << 8) >> 8;
}

// x x 32767 as a 16-bit value: saturated, NaN as 0.
short FloatToShort(double scaled) {
  // NaN fails this comparison and must be gone before the conversion to int, which is undefined
  // for it.
  if (!(scaled == scaled)) return 0;
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return short(int(scaled));
}

}  // namespace

float ValueToDb(float value) { return value > 0.0f ? 20.0f * std::log10(value) : kNoLevelDbFloat; }

double ValueToDb(double value) { return value > 0.0 ? 20.0 * std::log10(value) : kNoLevelDb; }

float DbToValue(float db) { return std::pow(10.0f, db * 0.05f); }

double DbToValue(double db) { return std::pow(10.0, db * 0.05); }

double SampleStepFactorByTimeConst(double timeMs, unsigned sampleRate) {
  if (timeMs <= kEpsilon || sampleRate == 0) return 1.0;
  // 10 ms at 48000 Hz is 480 samples, so e is exp(-1/480) and the step factor about 0.00208.
  const double e = std::exp(-1.0 / (timeMs * 0.001 * sampleRate));
  return e < kEpsilon ? kAlmostOne : 1.0 - e;
}

unsigned NumExponentialSampleSteps(double stepFactor, double fraction) {
  if (stepFactor < kEpsilon || stepFactor > kAlmostOne || fraction < kEpsilon || fraction > 0.5)
    return 1;
  // Solves (1 - stepFactor)^n = fraction for n and truncates: with a step of 0.1, a fraction of
  // 0.5 is reached after 6.58 steps, given as 6. The range check above keeps the divisor from
  // being 0 or infinite.
  return unsigned(std::log10(fraction) / std::log10(1.0 - stepFactor));
}

short GetSampleAsShort(const void* sample, unsigned bits, bool isFloat) {
  const auto* b = static_cast<const unsigned char*>(sample);
  if (isFloat) {
    if (bits == 32) return FloatToShort(double(Load<float>(b)) * 32767.0);
    if (bits == 64) return FloatToShort(Load<double>(b) * 32767.0);
    return 0;
  }
  switch (bits) {
    case 8:
      return short((int(b[0]) - 128) * 256);
    case 16:
      return Load<std::int16_t>(b);
    case 24:
      // Takes the upper two of the three bytes, so the lowest 8 bits are cut off, not rounded.
      return Load<std::int16_t>(b + 1);
    case 32:
      return short(Load<std::int32_t>(b) >> 16);
    default:
      return 0;
  }
}

namespace {

// A sample as a level of type T (full scale 1.0), scaled in T.
template <class T>
T SampleLevel(const void* sample, unsigned bits, bool isFloat) {
  const auto* b = static_cast<const unsigned char*>(sample);
  if (isFloat) {
    if (bits == 32) return T(Load<float>(b));
    if (bits == 64) return T(Load<double>(b));
    return T(0);
  }
  switch (bits) {
    case 8:
      return T(int(b[0]) - 128) * T(0x1p-7);
    case 16:
      return T(Load<std::int16_t>(b)) * T(0x1p-15);
    case 24:
      return T(Load24(b)) * T(0x1p-23);
    case 32:
      return T(Load<std::int32_t>(b)) * T(0x1p-31);
    default:
      return T(0);
  }
}

}  // namespace

float GetSampleAsFloat(const void* sample, unsigned bits, bool isFloat) {
  return SampleLevel<float>(sample, bits, isFloat);
}

double GetSampleAsDouble(const void* sample, unsigned bits, bool isFloat) {
  return SampleLevel<double>(sample, bits, isFloat);
}

bool PlainPeakSearch(std::vector<double>& peaks, const void* samples, unsigned frames,
                     unsigned channels, unsigned bits, bool isFloat, bool keepMaximum) {
  // Only added channels are filled with kNoLevelDb; existing entries stay, and keepMaximum
  // compares against them further down.
  peaks.resize(channels, kNoLevelDb);
  const bool supported =
      isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!supported) return false;
  const unsigned bytes = (bits + 7) / 8;
  const auto* base = static_cast<const unsigned char*>(samples);
  double fullScale = 1.0;
  if (!isFloat)
    fullScale = bits == 8 ? 128.0 : bits == 16 ? 32768.0 : bits == 24 ? 8388608.0 : 2147483648.0;
  for (unsigned c = 0; c < channels; ++c) {
    double largest = 0.0;
    for (unsigned f = 0; f < frames; ++f) {
      const unsigned char* p = base + (std::size_t(f) * channels + c) * bytes;
      double m = 0.0;
      if (isFloat) {
        m = std::fabs(bits == 32 ? double(Load<float>(p)) : Load<double>(p));
      } else if (bits == 8) {
        m = std::abs(int(p[0]) - 128);
      } else if (bits == 16) {
        m = std::abs(int(Load<std::int16_t>(p)));
      } else if (bits == 24) {
        const std::int32_t v = Load24(p);
        // For example, -8388608 gives 8388607 and -1 gives 0.
        m = v >= 0 ? v : (~v & 0x7FFFFF);  // one less than |v| for negatives
      } else {
        m = std::fabs(double(Load<std::int32_t>(p)));  // |INT32_MIN| fits a double
      }
      // A NaN sample loses this comparison, so largest stays as it was.
      largest = std::max(largest, m);
    }
    const double db = largest > 0.0 ? 20.0 * std::log10(largest / fullScale) : kNoLevelDb;
    if (!keepMaximum || db > peaks[c]) peaks[c] = db;
  }
  return true;
}

}  // namespace dsp
