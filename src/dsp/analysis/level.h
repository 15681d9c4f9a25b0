#pragma once
// Levels and time constants: decibel conversions, the exponential step
// factor of a time constant, the sample readers of the peak meters, and a
// peak search over interleaved PCM frames. Levels are linear amplitudes with
// full scale 1.0 unless named in dB.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call
// (PlainPeakSearch allocates when its peak list grows).

#include <vector>

namespace dsp {

// 20 log10(x); a level at or below 0 (or NaN) gives the floor: -740 dB in
// the float form, -6140 dB in the double form, which stands for no level.
float ValueToDb(float value);
double ValueToDb(double value);
// 10^(dB / 20); the float form takes dB x 0.05 in single precision.
float DbToValue(float db);
double DbToValue(double db);

inline constexpr float kNoLevelDbFloat = -740.0f;
inline constexpr double kNoLevelDb = -6140.0;

// 1 - exp(-1 / (time x rate)): the share of the distance an exponential
// follower with that time constant covers per sample. 1 for a time at or
// below the double epsilon or a rate of 0.
double SampleStepFactorByTimeConst(double timeMs, unsigned sampleRate);
// The steps after which such a follower has `fraction` of the distance left
// (1 for factors or fractions outside their useful range).
unsigned NumExponentialSampleSteps(double stepFactor, double fraction);

// One little-endian sample at `sample` read as a 16-bit value or as a level
// (full scale 1.0): unsigned 8-bit, 16-, 24- and 32-bit integers, 32- and
// 64-bit floats; other sizes give 0. A float reads as 16 bits saturated to
// the 16-bit range, NaN as 0: a float-to-integer conversion out of range is
// never made.
short GetSampleAsShort(const void* sample, unsigned bits, bool isFloat);
float GetSampleAsFloat(const void* sample, unsigned bits, bool isFloat);
double GetSampleAsDouble(const void* sample, unsigned bits, bool isFloat);

// Per channel of `frames` interleaved frames, the largest magnitude in dB
// relative to full scale (kNoLevelDb for silence or no frames). `peaks` is
// resized to the channel count (new entries kNoLevelDb); with keepMaximum an
// entry is only raised. False for an unsupported sample format.
bool PlainPeakSearch(std::vector<double>& peaks, const void* samples, unsigned frames,
                     unsigned channels, unsigned bits, bool isFloat, bool keepMaximum);

}  // namespace dsp
