#pragma once
// The buffered libsoxr resampler behind IAudioResampler.
//
// A converter asked for more output room than its estimate from the rates
// (a variable ratio beyond the largest one given to Start, say) would stop
// consuming input once the buffer is full; Put then grows the buffer from
// the current ratio, and gives up with false should libsoxr take nothing
// while it has room: a Put never spins.
//
// After Flush the converter takes no input (Put and PutZeros give false)
// until Clear or a new Start.
//
// Planar (split) formats are taken by the format calls but refused by
// Start: the output buffer holds interleaved frames only.
//
// Thread contract: owner thread.

#include <soxr.h>

#include <cstdint>
#include <vector>

#include "dsp/resample/audio_resampler.h"

namespace dsp {

class AudioResamplerSoX final : public IAudioResampler {
 public:
  AudioResamplerSoX();
  AudioResamplerSoX(const AudioResamplerSoX&) = delete;
  AudioResamplerSoX& operator=(const AudioResamplerSoX&) = delete;
  ~AudioResamplerSoX() override;

  void Reset() override;
  bool SetPcmInFormat(unsigned rate, unsigned channels, unsigned bits, bool isFloat,
                      bool planar) override;
  bool SetPcmOutFormat(unsigned rate, unsigned channels, unsigned bits, bool isFloat,
                       bool planar) override;
  bool Start(unsigned primeFrames, bool variableRate, double largestIoRatio) override;
  double GetDelay() const override { return delay_; }
  bool Put(const void* data, unsigned frames) override;
  bool PutZeros(unsigned frames) override;
  bool Flush() override;
  unsigned GetAvailableOutputSamples() const override;
  bool Get(void* dst, unsigned frames) override;
  const void* GetPtrToOutSamples(unsigned frames) override;
  bool DropSamples(unsigned frames) override;
  void Clear() override;
  bool SetIoRatio(double ratio, unsigned rampFrames) override;

  // Bytes the output buffer can hold without growing.
  std::size_t OutputCapacityBytes() const { return buffer_.size(); }

 private:
  struct Format {
    double rate = 0.0;
    unsigned channels = 0;
    unsigned bytesPerSample = 4;
    soxr_datatype_t type = SOXR_INT32_I;
  };
  static bool SetFormat(Format& format, unsigned rate, unsigned channels, unsigned bits,
                        bool isFloat, bool planar);
  std::size_t InFrameBytes() const {
    return std::size_t(inFormat_.bytesPerSample) * inFormat_.channels;
  }
  std::size_t OutFrameBytes() const {
    return std::size_t(outFormat_.bytesPerSample) * inFormat_.channels;
  }
  // Makes room for at least `frames` more output frames after the held ones.
  void EnsureRoom(std::uint64_t frames);
  void EmptyBuffer() { begin_ = end_ = 0; }
  // Moves the held bytes to the start of the buffer.
  void Compact();
  void DeleteConverter();

  soxr_t soxr_ = nullptr;
  Format inFormat_;
  Format outFormat_;
  soxr_io_spec_t ioSpec_;
  soxr_quality_spec_t qualitySpec_;
  soxr_runtime_spec_t runtimeSpec_;
  std::vector<std::uint8_t> buffer_;  // its size is the buffer's capacity
  std::size_t begin_ = 0;             // first held byte
  std::size_t end_ = 0;               // one past the last held byte
  bool variable_ = false;
  double largestIoRatio_ = 2.0;
  double ioRatio_ = 1.0;
  double delay_ = 0.0;
  // Flush has run: input is refused until Clear or Start.
  bool drained_ = false;
};

}  // namespace dsp
