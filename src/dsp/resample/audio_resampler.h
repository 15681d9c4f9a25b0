#pragma once
// A resampler of PCM bytes that keeps its own output buffer: the caller puts
// input frames in and takes output frames out once enough have gathered.
// The media chain converts the sample rate of decoded files through it.
// Frames count per channel; the io ratio is input frames per output frame.
//
// Thread contract: owner thread (one processing chain calls it at a time).

#include <memory>

namespace dsp {

class IAudioResampler {
 public:
  virtual ~IAudioResampler() = default;

  // Back to the first state: no libsoxr, default formats, empty buffer.
  virtual void Reset() = 0;
  // Float samples of 32 or 64 bits, integers of 16 or 32; other sizes select
  // 32-bit integers and give false. A channel count of 0 keeps the stored one.
  virtual bool SetPcmInFormat(unsigned rate, unsigned channels, unsigned bits, bool isFloat,
                              bool planar) = 0;
  virtual bool SetPcmOutFormat(unsigned rate, unsigned channels, unsigned bits, bool isFloat,
                               bool planar) = 0;
  // Creates the converter (counts of 0 become 2; differing counts give
  // false, and so does a variable rate whose largest ratio is not a finite
  // positive number) and feeds `primeFrames` frames of silence.
  virtual bool Start(unsigned primeFrames, bool variableRate, double largestIoRatio) = 0;
  // The converter's delay in output frames, read at Start.
  virtual double GetDelay() const = 0;
  // Converts `frames` input frames into the output buffer, growing it as
  // needed; false without a converter or on a converter error.
  virtual bool Put(const void* data, unsigned frames) = 0;
  virtual bool PutZeros(unsigned frames) = 0;
  // The end of the input: the converter gives up what it still holds (its
  // delay included) into the buffer, which grows for it. Input is refused
  // after it until Clear or Start.
  virtual bool Flush() = 0;
  virtual unsigned GetAvailableOutputSamples() const = 0;
  // Copies out and removes `frames` frames; false when fewer (or none) are held.
  virtual bool Get(void* dst, unsigned frames) = 0;
  // The oldest held frames, when at least `frames` are held; null otherwise.
  virtual const void* GetPtrToOutSamples(unsigned frames) = 0;
  // Removes `frames` frames; removing more than are held empties the buffer
  // and gives false.
  virtual bool DropSamples(unsigned frames) = 0;
  // Restarts the converter's signal and empties the buffer.
  virtual void Clear() = 0;
  // False, and the ratio in force kept, for a ratio that is not a finite
  // positive number.
  virtual bool SetIoRatio(double ratio, unsigned rampFrames) = 0;
};

// libsoxr at high quality (recipe 4).
std::shared_ptr<IAudioResampler> CreateAudioResamplerSoX();

}  // namespace dsp
