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
// run on any thread. Sizing within the memory size, dropping, gains,
// clearing and the sample transfers whose data stays within the memory size
// are realtime-safe: no lock, no allocation, no system call.

#include <memory>
#include <type_traits>
#include <utility>

#include "base/process/usage_counter.h"
#include "dsp/convert/sample_types.h"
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

// The sample types of caller memory in the typed transfers, and their
// (bits, isFloat) pairs.
template <class T>
concept PcmSample = std::is_same_v<T, double> || std::is_same_v<T, float> ||
    std::is_same_v<T, int> || std::is_same_v<T, dsp::Sample24> || std::is_same_v<T, short> ||
    std::is_same_v<T, unsigned char>;
template <class T>
concept FloatPcmSample = std::is_same_v<T, double> || std::is_same_v<T, float>;

template <PcmSample T>
inline constexpr unsigned int kPcmSampleBits = std::is_same_v<T, dsp::Sample24>
                                                   ? 24u
                                                   : static_cast<unsigned int>(sizeof(T) * 8);
template <PcmSample T>
inline constexpr bool kPcmSampleIsFloat = FloatPcmSample<T>;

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

  // Moves a buffer made over the caller's memory to other memory of the
  // caller's, under the rules of AllocateAndAttachMemory in bytes: the
  // format stays, the position starts again. For a view that goes from one
  // packet to the next without a buffer made for each. False, and nothing
  // changed, for a buffer whose memory is its own or is shared with another
  // buffer, or for memory those rules refuse.
  [[nodiscard]] bool ReattachMemory(void* memory, unsigned int memoryBytes, unsigned int dataBytes);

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

  // --- Sample transfers (defined in media/transfer/). ---------------------
  // Move samples between this buffer and caller memory or another buffer,
  // converting sample type, layout and channel count with the dsp routines.
  // The caller's sample type comes at run time as (bits, isFloat) or, in the
  // templates, as T (one of the six dsp sample types); an unsupported pair
  // gives 0 and changes nothing. Results are frames transferred, 0 when
  // nothing was done. Every member refuses (0, buffer unchanged) a buffer
  // without a valid PCM format, null pointers, negative offsets or counts
  // and counts beyond 32 bits; none reads or writes outside the buffer's
  // data or the caller memory the arguments describe. Caller memory given
  // as `planar` is one block per channel whose stride is the frame count
  // named (the buffer's frames held for the reads); channel-pointer arrays
  // give one array per channel. A mask's bit n selects channel n.
  // Transfers between buffers refuse a source whose data lies in this
  // buffer's memory. Nothing allocates while the data stays within the
  // memory size.

  // Reads. The window from `offset` (count 0: to the end) as interleaved
  // frames of every channel; a planar buffer of several channels is read
  // from offset 0 only.
  SampleCounter GetAudioSamplesFromBufferInterleaved(void* memory, unsigned int bits, bool isFloat,
                                                     SampleCounter offset,
                                                     SampleCounter count) const;
  template <PcmSample T>
  SampleCounter GetAudioSamplesFromBufferInterleaved(T* memory, SampleCounter offset,
                                                     SampleCounter count) const;
  // Every frame held into one block (channels equal to the buffer's).
  SampleCounter CopyAudioFromBufferToMemory(void* memory, unsigned int bits, bool isFloat,
                                            unsigned int channels, bool memoryPlanar) const;
  template <FloatPcmSample T>
  SampleCounter CopyAudioFromBufferToMemory(T* memory, unsigned int channels,
                                            bool memoryPlanar) const;
  // Every frame held, one array per channel.
  SampleCounter CopyAudioFromBufferToMemory(void* const* channelArrays, unsigned int bits,
                                            bool isFloat, unsigned int channels) const;
  template <PcmSample T>
  SampleCounter CopyAudioFromBufferToMemory(T* const* channelArrays, unsigned int channels) const;
  // min(count, frames behind bufferOffset) frames from bufferOffset into
  // every channel array from memoryOffset.
  SampleCounter ScatterAudioFromBuffer(void* const* channelArrays, unsigned int bits, bool isFloat,
                                       SampleCounter memoryOffset, SampleCounter count,
                                       SampleCounter bufferOffset) const;
  // The channels the mask selects, packed in ascending order, into memory
  // of exactly that many channels.
  SampleCounter SelectAudioChannelsFromBuffer(void* memory, unsigned int bits, bool isFloat,
                                              unsigned int memoryChannels, unsigned int mask,
                                              bool memoryPlanar) const;
  template <PcmSample T>
  SampleCounter SelectAudioChannelsFromBuffer(T* memory, unsigned int memoryChannels,
                                              unsigned int mask, bool memoryPlanar) const;
  SampleCounter SelectAudioChannelsFromBuffer(void* const* channelArrays, unsigned int bits,
                                              bool isFloat, unsigned int channels,
                                              unsigned int mask) const;
  template <PcmSample T>
  SampleCounter SelectAudioChannelsFromBuffer(T* const* channelArrays, unsigned int channels,
                                              unsigned int mask) const;
  // Every buffer channel, in order, into the memory channels the mask
  // selects (as many as the buffer has); the others are not written.
  SampleCounter InsertAudioChannelsFromBuffer(void* memory, unsigned int bits, bool isFloat,
                                              unsigned int memoryChannels, unsigned int mask,
                                              bool memoryPlanar) const;
  template <PcmSample T>
  SampleCounter InsertAudioChannelsFromBuffer(T* memory, unsigned int memoryChannels,
                                              unsigned int mask, bool memoryPlanar) const;
  // Frames from bufferOffset to memoryOffset of memory holding
  // memoryFrames frames (count 0: to the end of the data); channel counts
  // and layouts may differ: memory channels the buffer lacks get the zero
  // level, buffer channels the memory lacks are not read.
  SampleCounter GetAudioFromBuffer(void* memory, unsigned int bits, bool isFloat,
                                   SampleCounter memoryFrames, unsigned int memoryChannels,
                                   bool memoryPlanar, SampleCounter bufferOffset,
                                   SampleCounter memoryOffset, SampleCounter count) const;
  template <PcmSample T>
  SampleCounter GetAudioFromBuffer(T* memory, SampleCounter memoryFrames,
                                   unsigned int memoryChannels, bool memoryPlanar,
                                   SampleCounter bufferOffset, SampleCounter memoryOffset,
                                   SampleCounter count) const;

  // Writes into a window. count frames of every channel at `offset`, the
  // data growing when it ends before offset + count (a window that cannot
  // grow is cut to the frames held); a planar buffer of several channels
  // is refused.
  SampleCounter PutAudioSamplesToBufferInterleaved(const void* samples, unsigned int bits,
                                                   bool isFloat, SampleCounter offset,
                                                   SampleCounter count);
  template <PcmSample T>
  SampleCounter PutAudioSamplesToBufferInterleaved(const T* samples, SampleCounter offset,
                                                   SampleCounter count);
  // Float and double buffers only: sample = sample x bufferGain + source x
  // sourceGain; growth is silent.
  SampleCounter MixAudioSamplesToBufferInterleaved(const void* samples, unsigned int bits,
                                                   bool isFloat, SampleCounter offset,
                                                   SampleCounter count, double bufferGain,
                                                   double sourceGain);
  template <PcmSample T>
  SampleCounter MixAudioSamplesToBufferInterleaved(const T* samples, SampleCounter offset,
                                                   SampleCounter count, double bufferGain,
                                                   double sourceGain);
  // The same into the channels the mask selects; the source frames hold
  // only those channels, packed.
  SampleCounter MixAudioSamplesToBufferInterleavedByMask(const void* samples, unsigned int bits,
                                                         bool isFloat, unsigned int mask,
                                                         SampleCounter offset, SampleCounter count,
                                                         double bufferGain, double sourceGain);
  template <PcmSample T>
  SampleCounter MixAudioSamplesToBufferInterleavedByMask(const T* samples, unsigned int mask,
                                                         SampleCounter offset, SampleCounter count,
                                                         double bufferGain, double sourceGain);
  // A mono float or double buffer: the mean of each interleaved source
  // frame, or the sum of the channel arrays (not divided).
  SampleCounter MixChannelsAndPutToMonoBuffer(const void* samples, unsigned int sampleChannels,
                                              unsigned int bits, bool isFloat, SampleCounter offset,
                                              SampleCounter count);
  template <PcmSample T>
  SampleCounter MixChannelsAndPutToMonoBuffer(const T* samples, unsigned int sampleChannels,
                                              SampleCounter offset, SampleCounter count);
  SampleCounter MixChannelsAndPutToMonoBuffer(const void* const* channelArrays,
                                              unsigned int channels, unsigned int bits,
                                              bool isFloat, SampleCounter offset,
                                              SampleCounter count);
  template <PcmSample T>
  SampleCounter MixChannelsAndPutToMonoBuffer(const T* const* channelArrays, unsigned int channels,
                                              SampleCounter offset, SampleCounter count);
  // The same with the source's samples from sourceOffset: same channel
  // count, an interleaved or mono source; count min'd by the source's
  // frames (Copy: count 0 copies nothing; Mix: count 0 takes the rest).
  SampleCounter CopyAudioSamplesFromBufferPartInterleaved(const AudioBuffer& source,
                                                          SampleCounter sourceOffset,
                                                          SampleCounter offset,
                                                          SampleCounter count);
  SampleCounter MixAudioSamplesFromBufferPartInterleaved(const AudioBuffer& source,
                                                         SampleCounter sourceOffset,
                                                         SampleCounter offset, SampleCounter count,
                                                         double bufferGain, double sourceGain);
  // The source has exactly the channels the mask selects of this buffer.
  SampleCounter MixAudioSamplesByMaskFromBufferPartInterleaved(
      const AudioBuffer& source, unsigned int mask, SampleCounter sourceOffset,
      SampleCounter offset, SampleCounter count, double bufferGain, double sourceGain);
  SampleCounter MixChannelsFromBufferPartAndPutToMonoBuffer(const AudioBuffer& source,
                                                            SampleCounter sourceOffset,
                                                            SampleCounter offset,
                                                            SampleCounter count);
  // Cross-fade of a float or double buffer to the source from `offset`:
  // frame k = buffer x w + source x (1 - w), w = factor - k x step, the
  // source alone once w <= 0; factor receives the weight reached. count 0:
  // the rest of both, which must be as long.
  SampleCounter XFadeAudioSamplesBufferPartInterleaved(const AudioBuffer& source, double& factor,
                                                       double step, SampleCounter offset,
                                                       SampleCounter sourceOffset,
                                                       SampleCounter count);

  // Whole-content writes: the data becomes exactly `frames` frames (it may
  // shrink); 0 and nothing written when that size cannot be set.
  SampleCounter CopyAudioFromMemoryToBuffer(const void* samples, unsigned int bits, bool isFloat,
                                            SampleCounter frames, unsigned int channels,
                                            bool samplesPlanar);
  template <FloatPcmSample T>
  SampleCounter CopyAudioFromMemoryToBuffer(const T* samples, SampleCounter frames,
                                            unsigned int channels, bool samplesPlanar);
  SampleCounter CopyAudioFromMemoryToBuffer(const void* const* channelArrays, unsigned int bits,
                                            bool isFloat, SampleCounter frames,
                                            unsigned int channels);
  template <PcmSample T>
  SampleCounter CopyAudioFromMemoryToBuffer(const T* const* channelArrays, SampleCounter frames,
                                            unsigned int channels);
  // The source channels the mask selects, packed, as the buffer's
  // channels (as many as it has).
  SampleCounter SelectAudioChannelsToBuffer(const void* samples, unsigned int bits, bool isFloat,
                                            SampleCounter frames, unsigned int sampleChannels,
                                            unsigned int mask, bool samplesPlanar);
  template <PcmSample T>
  SampleCounter SelectAudioChannelsToBuffer(const T* samples, SampleCounter frames,
                                            unsigned int sampleChannels, unsigned int mask,
                                            bool samplesPlanar);
  SampleCounter SelectAudioChannelsFrom(const AudioBuffer& source, unsigned int mask);
  // The source channels, in order, into the buffer channels the mask
  // selects; the other buffer channels keep whatever bytes lie there.
  SampleCounter InsertAudioChannelsToBuffer(const void* samples, unsigned int bits, bool isFloat,
                                            SampleCounter frames, unsigned int sampleChannels,
                                            unsigned int mask, bool samplesPlanar);
  template <PcmSample T>
  SampleCounter InsertAudioChannelsToBuffer(const T* samples, SampleCounter frames,
                                            unsigned int sampleChannels, unsigned int mask,
                                            bool samplesPlanar);
  SampleCounter InsertAudioChannelsToBuffer(const void* const* channelArrays, unsigned int bits,
                                            bool isFloat, SampleCounter frames,
                                            unsigned int channels, unsigned int mask);
  template <PcmSample T>
  SampleCounter InsertAudioChannelsToBuffer(const T* const* channelArrays, SampleCounter frames,
                                            unsigned int channels, unsigned int mask);
  SampleCounter InsertAudioChannelsFrom(const AudioBuffer& source, unsigned int mask);
  // Same channel count and layout: the source's frames, converted.
  SampleCounter CopyAudioSamplesFrom(const AudioBuffer& source);

  // Windowed copies with channel and layout adaptation, growing the data
  // (planar channel blocks move to the new stride): frames from the
  // source's offset (count 0: to its end) to this buffer's offset.
  SampleCounter CopyAudio(const AudioBuffer& source, SampleCounter offset,
                          SampleCounter sourceOffset, SampleCounter count);
  SampleCounter PutAudioToBuffer(const void* memory, unsigned int bits, bool isFloat,
                                 SampleCounter memoryFrames, unsigned int memoryChannels,
                                 bool memoryPlanar, SampleCounter bufferOffset,
                                 SampleCounter memoryOffset, SampleCounter count);
  template <PcmSample T>
  SampleCounter PutAudioToBuffer(const T* memory, SampleCounter memoryFrames,
                                 unsigned int memoryChannels, bool memoryPlanar,
                                 SampleCounter bufferOffset, SampleCounter memoryOffset,
                                 SampleCounter count);
  // count frames of every channel array from sourceOffset into the buffer
  // from `offset`, growing it (cut to the frames held when it cannot).
  SampleCounter GatherAudioToBuffer(SampleCounter offset, const void* const* channelArrays,
                                    unsigned int bits, bool isFloat, SampleCounter sourceOffset,
                                    SampleCounter count);

  // The caller's memory of T as the data of a new buffer (see the
  // untyped form above).
  template <PcmSample T>
  [[nodiscard]] static AudioBufferPtr AllocateAndAttachMemory(FormatPtr format, T* memory,
                                                              const SampleCounter& memoryFrames,
                                                              const SampleCounter& dataFrames);
  template <PcmSample T>
  [[nodiscard]] static AudioBufferPtr AllocateAndAttachMemory(const AudioFormat& format, T* memory,
                                                              const SampleCounter& memoryFrames,
                                                              const SampleCounter& dataFrames);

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

  // The work record of the interleaved window transfers.
  struct CopyConvertInfo {
    SampleCounter offset = 0;      // first frame of the window (input)
    SampleCounter count = 0;       // frames asked for (input)
    bool zeroFill = false;         // growth is zeroed (input)
    bool monoOnly = false;         // the buffer must be mono (input)
    bool floatOnly = false;        // float or double samples only: mixing (input)
    SampleCounter framesHeld = 0;  // frames of the data (output of a read)
    SampleCounter frames = 0;      // frames of the window (output)
    unsigned int channels = 0;
    unsigned int bits = 0;
    bool isFloat = false;
    bool planar = false;
    unsigned int frameBytes = 0;
  };
  // The window [offset, offset + count) of the data (count 0: to the end);
  // its first byte, or null with frames 0.
  unsigned char* _PrepareCopyConvertFromBuf(CopyConvertInfo& info) const;
  // The window of count frames from offset, growing the data (zeroed with
  // zeroFill) or cutting the window to the data; its first byte, or null
  // with frames 0.
  unsigned char* _PrepareCopyConvertToBuf(CopyConvertInfo& info);
  // Runs work(first byte, window) on the write window of `info` when the
  // caller's source is present; the window's frames, or 0.
  template <class Work>
  SampleCounter InWriteWindow(CopyConvertInfo info, const void* source, Work&& work);
  // The layout of a buffer usable for transfers: valid PCM format and
  // memory holding at least one frame.
  bool GetFilledLayout(PcmLayout& layout) const;
  // Whether the source's data lies in this buffer's memory.
  bool SharesBytesWith(const AudioBuffer& source) const;
  // The source's frames from sourceOffset that a mixing part reads (count
  // 0: all of them; cut to the source's end); null when refused.
  const unsigned char* MixSourceWindow(const AudioBuffer& source, SampleCounter sourceOffset,
                                       SampleCounter& count, PcmLayout& from) const;
  // The data resized to exactly `frames` frames (no relocation) for a
  // whole-content write; null when refused.
  unsigned char* ResizeForContent(const PcmLayout& layout, SampleCounter frames);
  // Grows the data to hold `needed` frames (planar blocks move); false when
  // the size is refused or cannot be set.
  bool GrowToFrames(PcmLayout& layout, SampleCounter needed);
  // The typed bodies of the members whose typed form is float and double
  // only, or that have no typed form.
  template <PcmSample T>
  SampleCounter CopyBufferToBlock(T* memory, unsigned int channels, bool memoryPlanar) const;
  template <PcmSample T>
  SampleCounter CopyBlockToBuffer(const T* samples, SampleCounter frames, unsigned int channels,
                                  bool samplesPlanar);
  template <PcmSample T>
  SampleCounter ScatterToArrays(T* const* channelArrays, SampleCounter memoryOffset,
                                SampleCounter count, SampleCounter bufferOffset) const;
  template <PcmSample T>
  SampleCounter GatherFromArrays(SampleCounter offset, const T* const* channelArrays,
                                 SampleCounter sourceOffset, SampleCounter count);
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

template <PcmSample T>
AudioBufferPtr AudioBuffer::AllocateAndAttachMemory(FormatPtr format, T* memory,
                                                    const SampleCounter& memoryFrames,
                                                    const SampleCounter& dataFrames) {
  return AllocateAndAttachMemory(std::move(format), static_cast<void*>(memory), kPcmSampleBits<T>,
                                 kPcmSampleIsFloat<T>, memoryFrames, dataFrames);
}

template <PcmSample T>
AudioBufferPtr AudioBuffer::AllocateAndAttachMemory(const AudioFormat& format, T* memory,
                                                    const SampleCounter& memoryFrames,
                                                    const SampleCounter& dataFrames) {
  return AllocateAndAttachMemory(format, static_cast<void*>(memory), kPcmSampleBits<T>,
                                 kPcmSampleIsFloat<T>, memoryFrames, dataFrames);
}

// The pool of every audio buffer of the process: exists while the media
// library is initialised.
extern ObjectPool<AudioBuffer>* _AudioBufferPool;

}  // namespace media
