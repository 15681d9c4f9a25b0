#pragma once
// The per-stream encoder of the compressed RTP sender: one object serves
// one stream on its caller's thread. The sender sets it up, assigns
// EncodedFrameCallback and then calls Encode once for every frame of
// GetFrameSize frames its partitioner completes; the encoder hands every
// packet it makes to the callback, synchronously, inside Encode.
// Refusals are results (false, 0, -1), never exceptions, and nothing is
// logged.
// Thread contract: owner thread (one thread at a time, no lock). After the
// first Encode of a frame length nothing allocates.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "media/buffer/sample_counter.h"
#include "media/format/audio_codec_type.h"

namespace media {

class AlignedMemoryBuffer;
class AudioBuffer;
class AudioFormat;

class IAudioStreamEncoderSync {
 public:
  // The packet's bytes, its length and the input frames it covers.
  using EncodedFrameHandler =
      std::function<void(unsigned char* data, unsigned int size, const SampleCounter& frames)>;

  virtual ~IAudioStreamEncoderSync() = default;

  // Back to a clean state (codec-specific: Opus and compressed PCM drop the
  // set-up, G.726 keeps everything).
  virtual void Reset() = 0;
  // Forgets the stream's history but keeps the set-up.
  virtual void ClearProcessingState() = 0;
  // Frees the codec state and forgets the frame size.
  virtual void Cleanup() = 0;
  // Takes the stream format and builds the codec state; false when refused.
  virtual bool Setup(const AudioFormat& format) = 0;
  // Resets the coding history without dropping the set-up.
  virtual void ResetEncoderState() = 0;
  // The PCM types Encode reads without a conversion step, ended by
  // Undefined; null when there are none.
  virtual const AudioCodecType* GetSupportedSampleFormatList() const = 0;
  // Whether `in` from `offset` on can be encoded now; prepares the
  // conversion and makes `out` large enough where the codec may.
  virtual bool Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& out, const AudioBuffer& in,
                          const SampleCounter& offset) = 0;
  // Input frames per encoded frame.
  virtual std::optional<SampleCounter> GetFrameSize() const = 0;
  // Encoder delay in frames.
  virtual std::optional<SampleCounter> GetLookAhead() const = 0;
  // Encodes the frames of `in` from `offset` on into out's memory, handing
  // each packet to EncodedFrameCallback; returns the input frames consumed,
  // 0 on failure.
  virtual SampleCounter Encode(const std::shared_ptr<AlignedMemoryBuffer>& out,
                               const AudioBuffer& in, const SampleCounter& offset) = 0;
  // Codec-specific; -1 when the codec has no bit rate to set.
  virtual int SetBitrate(int bitsPerSecond) = 0;
  // Bits per second; -1 when the codec has none.
  virtual int GetCurrentBitrate() const = 0;
  // Expected bytes of one encoded frame (the sender sizes its output from
  // it).
  virtual unsigned int EstimateEncodedLength() const = 0;
  // Packets so far that filled the largest encoded length, where a codec
  // that packs several streams into one packet may have left its last
  // streams without bytes; 0 for codecs that cannot.
  virtual std::uint64_t GetPacketsAtLimit() const { return 0; }

  virtual operator IAudioStreamEncoderSync*() { return this; }

  // Assigned by the owner after a successful Setup; may stay empty.
  EncodedFrameHandler EncodedFrameCallback;
};

}  // namespace media
