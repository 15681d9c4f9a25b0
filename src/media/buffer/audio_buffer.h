#pragma once
// One block of audio: a start position, a shared audio format and shared
// sample memory (an AlignedMemoryBuffer that several buffers may share). It
// is the unit the audio paths pass around (RTP, codecs, stretch buffers,
// the mixer). PCM data lies interleaved (frame after frame) or planar (one
// block per channel whose stride follows the frames held, so resizing a
// planar buffer moves its channel blocks); compressed data is a byte run.
// Buffers are made by the static factories and held through AudioBufferPtr,
// whose deleter hands them back to the process-wide pool: a steady flow of
// buffers of one size reuses nodes and memory without heap allocation. A
// buffer from the pool may come with memory left by the pool node's
// previous buffer (data size 0).
// Failures are false results, null pointers, 0 frames or no change; nothing
// is logged or thrown here (the memory buffer logs allocation failures).
// Counts may be negative or huge: no size computation wraps, a negative
// count or a byte size beyond 4 GiB is refused.
// Every live buffer is counted as "AudioBuffer" by the usage counters.
// Thread contract: owner thread (one thread at a time). The factories may
// run on any thread. Sizing within the memory size, dropping, gains and
// clearing are realtime-safe: no lock, no allocation, no system call.

#include <memory>
#include <utility>

#include "base/process/usage_counter.h"
#include "media/buffer/audio_position.h"
#include "media/buffer/object_pool.h"
#include "media/buffer/pool_shared_ptr.h"
#include "media/buffer/sample_counter.h"
#include "media/format/audio_codec_type.h"

namespace media {

class AlignedMemoryBuffer;
class AudioFormat;
class VideoPosition;

class AudioBuffer;
using AudioBufferPtr = pool_shared_ptr<AudioBuffer>;

class AudioBuffer {
 public:
  using FormatPtr = std::shared_ptr<const AudioFormat>;

  AudioBuffer();
  virtual ~AudioBuffer();

  // --- Factories: an empty pointer on every refusal. ---------------------
  // Not set up.
  [[nodiscard]] static AudioBufferPtr Allocate();
  // Shares the other's position, format and memory.
  [[nodiscard]] static AudioBufferPtr Allocate(const AudioBuffer& other);
  // Set up, no data; the format must be valid. The `const AudioFormat&`
  // forms set the buffer up with a private copy of the format.
  [[nodiscard]] static AudioBufferPtr Allocate(FormatPtr format);
  [[nodiscard]] static AudioBufferPtr Allocate(const AudioFormat& format);
  // Valid PCM format; data of `frames` frames.
  [[nodiscard]] static AudioBufferPtr Allocate(FormatPtr format, const SampleCounter& frames);
  [[nodiscard]] static AudioBufferPtr Allocate(const AudioFormat& format,
                                               const SampleCounter& frames);
  // Valid format; data of `bytes` bytes, whole frames for PCM. An int
  // argument names bytes too (negative: refused).
  [[nodiscard]] static AudioBufferPtr Allocate(FormatPtr format, unsigned int bytes);
  [[nodiscard]] static AudioBufferPtr Allocate(const AudioFormat& format, unsigned int bytes);
  [[nodiscard]] static AudioBufferPtr Allocate(FormatPtr format, int bytes);
  [[nodiscard]] static AudioBufferPtr Allocate(const AudioFormat& format, int bytes);
  // The caller's memory as data: `memoryFrames` frames of room, `dataFrames`
  // of data (0: all of the room). Valid PCM format whose sample type is
  // (bits, isFloat); refused for null memory, negative counts, data beyond
  // the room and sizes beyond 4 GiB. The memory stays the caller's: it is
  // never freed or grown.
  [[nodiscard]] static AudioBufferPtr AllocateAndAttachMemory(FormatPtr format, void* memory,
                                                              unsigned int bits, bool isFloat,
                                                              const SampleCounter& memoryFrames,
                                                              const SampleCounter& dataFrames);
  [[nodiscard]] static AudioBufferPtr AllocateAndAttachMemory(const AudioFormat& format,
                                                              void* memory, unsigned int bits,
                                                              bool isFloat,
                                                              const SampleCounter& memoryFrames,
                                                              const SampleCounter& dataFrames);
  // The same in bytes (0 data bytes: all of the room); PCM room must be
  // whole frames.
  [[nodiscard]] static AudioBufferPtr AllocateAndAttachMemory(FormatPtr format, void* memory,
                                                              unsigned int memoryBytes,
                                                              unsigned int dataBytes);
  [[nodiscard]] static AudioBufferPtr AllocateAndAttachMemory(const AudioFormat& format,
                                                              void* memory,
                                                              unsigned int memoryBytes,
                                                              unsigned int dataBytes);

  // --- Setting up and releasing. -----------------------------------------
  // A valid format: stored, memory made when missing (its data kept),
  // position (0, rate). Otherwise false: format kept, position (0, 0), data
  // size 0.
  [[nodiscard]] bool SetupAudioBuffer(const FormatPtr& format);
  [[nodiscard]] bool SetupAudioBuffer(const FormatPtr& format, unsigned int bytes);
  [[nodiscard]] bool SetupAudioBuffer(const FormatPtr& format, int bytes);
  [[nodiscard]] bool SetupAudioBuffer(const FormatPtr& format, SampleCounter frames);
  // Format dropped, position (0, 0), data size 0, memory kept.
  void ResetAudioBuffer();
  // Format dropped, position (0, 0), owned memory freed (attached memory
  // and its data size stay).
  void CleanupAudioBuffer();
  // Frees owned memory; false without memory.
  bool ReleaseDataBuffer();

  // --- Queries. ----------------------------------------------------------
  FormatPtr GetAudioFormatPtr() const { return format_; }
  std::shared_ptr<AlignedMemoryBuffer> GetBufferPtr() const { return memory_; }
  unsigned char* GetMemoryPtr() const;
  unsigned int GetDataSize() const;
  unsigned int GetMemorySize() const;
  bool IsValidAudioBuffer() const;
  bool IsPcmAudioBuffer() const;
  bool IsCompressedAudioBuffer() const;
  AudioCodecType GetAudioCodecType() const;
  unsigned int GetNumChannels() const;
  unsigned int GetSampleFrequency() const;
  // Whole frames held (PCM with memory), else 0.
  SampleCounter GetNumPcmSamples() const;
  // The frame inside the data of an interleaved PCM buffer, else null.
  unsigned char* GetSampleMemoryPtrByOffset(const SampleCounter& frame) const;

  const AudioPosition& GetAudioPosition() const { return position_; }
  double GetAudioPositionSeconds() const { return position_.GetSeconds(); }
  long long GetAudioPositionMillisecs() const { return position_.GetMillisecs(); }
  long long GetAudioPositionMicrosecs() const { return position_.GetMicrosecs(); }
  SampleCounter GetAudioPositionCounter() const { return position_.GetSampleCounter(); }
  // Position + frames held; (0, 0) without PCM format or position.
  AudioPosition GetEndingAudioPosition() const;
  // (frames held, format rate); (0, 0) without a rate.
  AudioPosition GetBufferDuration() const;

  // --- Sizing and writing space. -----------------------------------------
  // Sets the data size (growing the memory; exact: to that size). The
  // channel blocks of planar data move to the new stride. A shrink whose
  // memory cannot be reallocated keeps the larger memory and succeeds.
  [[nodiscard]] bool SetDataBufferSize(unsigned int bytes, bool exact);
  [[nodiscard]] bool SetPcmSampleSize(SampleCounter frames, bool exact);
  // Room for `frames` interleaved frames from frame `offset`, growing the
  // data (never shrinking it): the first byte and the byte count; (null, 0)
  // when refused (also for planar data of two or more channels).
  [[nodiscard]] std::pair<unsigned char*, unsigned int> GetBufferSpaceForWriting(
      const SampleCounter& offset, const SampleCounter& frames);
  // Drops up to `frames` frames from the front; returns the frames left.
  SampleCounter DropFrontAudioSamples(SampleCounter frames);

  // --- Positions. --------------------------------------------------------
  void SetAudioPositionCounter(const SampleCounter& count) { position_.SetSampleCounter(count); }
  bool SetAudioPosition(const AudioPosition& position) { return position_.Set(position); }
  bool SetAudioPosition(const VideoPosition& position);
  bool SetAudioPosition(double seconds) { return position_.SetSeconds(seconds); }
  void AddAudioPosition(const AudioPosition& position) { position_ += position; }
  void AddAudioPosition(const VideoPosition& position);
  void AddAudioPosition(double seconds) { position_.AddSeconds(seconds); }
  void AddAudioPositionCounter(const SampleCounter& frames) { position_ = position_ + frames; }

  // --- Gains and clearing. -----------------------------------------------
  // 32- and 64-bit float PCM only. Frames from `offset` (count 0: the whole
  // buffer) are multiplied by a gain moving linearly from startGain by
  // (endGain - startGain) / count per frame; a range reaching outside the
  // buffer is cut at the gain it has there. Planar data ramps per channel.
  void ApplyGain(double gain, SampleCounter offset, SampleCounter count);
  void ApplyGainFade(double startGain, double endGain, SampleCounter offset, SampleCounter count);
  // Sets the channels of the mask (all: every data byte) to their silence.
  void ClearAudioChannels(unsigned int mask);
  // Sets frames [offset, offset + count) to silence; the whole buffer also
  // silences the spare memory behind the data. A negative count clears
  // nothing.
  void ClearAudioSamples(SampleCounter offset, SampleCounter count);

  // --- Sample transfers. -------------------------------------------------
  // The members that move samples between this buffer and caller memory or
  // another buffer (run-time sample type, and their typed templates) join
  // here; they build on the layout and memory helpers below.

 private:
  template <class>
  friend class ObjectPool;
  template <class>
  friend class pool_shared_ptr;

  // A buffer in a pool node, counted through the node's manager.
  explicit AudioBuffer(impl::PoolConstruct construct);

  // How the PCM data of the buffer lies.
  struct PcmLayout {
    unsigned int bits = 0;
    unsigned int bytesPerSample = 0;
    bool isFloat = false;
    bool planar = false;
    unsigned int channels = 0;
    unsigned int frameBytes = 0;  // never 0 in a layout given out
    SampleCounter frames = 0;     // whole frames of the data
  };
  // The layout when the format is PCM with channels and a frame that fits
  // 32 bits; `valid` also asks for a valid format.
  bool GetPcmLayout(PcmLayout& layout, bool valid) const;
  // Makes the memory object when there is none; false when that fails.
  bool EnsureMemory() noexcept;
  void _RelocatePLanarPcmData(unsigned int oldBytes, unsigned int newBytes);
  // Takes memory the pool node's previous buffer left, when it has none.
  void AdoptPoolMemory() noexcept;
  // A pooled buffer set up with the format and `bytes` of data.
  [[nodiscard]] static AudioBufferPtr AllocateSetUp(const FormatPtr& format, unsigned int bytes);
  // A pooled buffer set up with the format over the caller's memory.
  static AudioBufferPtr AttachSetUp(const FormatPtr& format, void* memory, unsigned int memoryBytes,
                                    unsigned int dataBytes);
  static void ReturnToPool(AudioBuffer* buffer) noexcept;

  AudioPosition position_;
  FormatPtr format_;
  std::shared_ptr<AlignedMemoryBuffer> memory_;
  cmn::UsageCounter<AudioBuffer> usageCounter_;
  impl::PoolLink poolLink_;
};

// The pool of every audio buffer of the process: exists while the media
// library is initialised.
extern ObjectPool<AudioBuffer>* _AudioBufferPool;

}  // namespace media
