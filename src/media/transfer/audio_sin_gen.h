#pragma once
// The sine test tone: a tone of an integer frequency from a quarter-wave
// table, one value per sample frame, written into interleaved buffers of
// any of the six dsp sample types, into the channels a mask selects (the
// others get the type's zero level). The period is the sample rate rounded
// down to a multiple of 4, one table step per sample, so the frequency is
// exact whenever the rate is a multiple of 4. The phase carries on between
// calls: consecutive fills continue the tone without a break. A generator
// whose frequency was never set writes the zero level.
// Thread contract: owner thread. GetSinusData and implGetNextSinValue are
// realtime-safe: no lock, no allocation, no system call (the table is
// built by SetFrequency).

#include <memory>

class AUDIO_SIN_GEN {
 public:
  AUDIO_SIN_GEN() = default;
  virtual ~AUDIO_SIN_GEN() = default;
  AUDIO_SIN_GEN(const AUDIO_SIN_GEN&) = delete;
  AUDIO_SIN_GEN& operator=(const AUDIO_SIN_GEN&) = delete;

  // Sets the phase step; builds the table for `rate` (phase 0) unless the
  // table of that rate exists, which is kept with its phase. No table when
  // it cannot be allocated.
  void SetFrequency(unsigned int rate, unsigned int frequency);
  // The tone starts at 0 rising, or at its maximum.
  void SetBegSin() { phase_ = 0; }
  void SetBegCos() { phase_ = quarter_; }
  // The phase of an angle, rounded, below the period (0 without one; a
  // negative or NaN angle gives 0).
  void SetBegPhaseGrd(double degrees);
  void SetBegPhaseRad(double radians);
  void SetGain(double gain) { gain_ = gain; }
  void SetGainDB(double db);

  // The next value x gain (0.0 without a table; the phase then stays).
  double implGetNextSinValue();
  // `frames` interleaved frames of `channels` samples of the type (bits,
  // isFloat): one tone value per frame, clamped to [-1, 1], into each
  // channel below 32 whose mask bit is set. Nothing for 0 frames or
  // channels, a null buffer or a pair that names no sample type.
  void GetSinusData(void* buffer, unsigned int frames, unsigned int channels, unsigned int bits,
                    bool isFloat, unsigned int mask);

  // The period in samples (the rate rounded down to a multiple of 4).
  unsigned int GetSampleRate() const { return sampleRate_; }
  unsigned int GetFrequency() const { return frequency_; }
  double GetGain() const { return gain_; }

  // Frees the table; the other fields stay.
  void implFreeMemory() { table_.reset(); }

 private:
  template <class T>
  void Fill(T* out, unsigned int frames, unsigned int channels, unsigned int mask);
  double ValueAt(unsigned int phase) const;
  void Advance();
  void SetPhase(double position);

  std::unique_ptr<double[]> table_;
  unsigned int quarter_ = 0;
  unsigned int half_ = 0;
  unsigned int sampleRate_ = 0;
  unsigned int phase_ = 0;
  unsigned int frequency_ = 0;
  double gain_ = 1.0;
};
