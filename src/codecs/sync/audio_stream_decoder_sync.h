#pragma once
// The per-stream decoder of a compressed RTP payload: one object serves one
// stream on its caller's thread. The receiver sets it up when a compressed
// stream starts and the payload reader decodes each packet through it:
// first GetNumEncodedChannels and GetNumEncodedSamples on the packet's
// bytes, then Decode into the receive buffer at an offset. A result that
// differs from GetNumEncodedSamples is a failed packet.
// Refusals are results (false, 0, -1), never exceptions, and nothing is
// logged.
// Thread contract: owner thread (one thread at a time, no lock). Decoding
// into an output whose memory already holds the frames allocates nothing.

#include <memory>

#include "media/buffer/sample_counter.h"
#include "media/format/audio_codec_type.h"

namespace media {

class AlignedMemoryBuffer;
class AudioBuffer;
class AudioFormat;

class IAudioStreamDecoderSync {
 public:
  virtual ~IAudioStreamDecoderSync() = default;

  // Forgets the stream's history but keeps the set-up.
  virtual void ClearProcessingState() = 0;
  // Takes the stream format (codec type, rate, channels, codec parameters)
  // and builds the codec state; false when the format is refused.
  virtual bool Setup(const AudioFormat& format) = 0;
  // Back to the state right after Setup.
  virtual void Reset() = 0;
  // The PCM types Decode writes without a conversion step, ended by
  // Undefined; null when there are none.
  virtual const AudioCodecType* GetSupportedSampleFormatList() const = 0;
  // Frames the packet decodes to, 0 when it cannot be decoded; with no data,
  // the frames a loss substitute gives.
  virtual SampleCounter GetNumEncodedSamples(const unsigned char* data,
                                             unsigned int size) const = 0;
  // Channels the packet carries; 0 when it does not tell.
  virtual unsigned int GetNumEncodedChannels(const unsigned char* data,
                                             unsigned int size) const = 0;
  // The configured frame length in frames; 0 before Setup.
  virtual SampleCounter GetNumSamplesPerFrame() const = 0;
  // Decodes the packet's data bytes (none or empty: a lost packet) into
  // `out` from frame `offset` on and sets out's PCM length to offset plus
  // the frames written; returns those frames, 0 (Opus: -1) on failure.
  virtual SampleCounter Decode(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& out,
                               const SampleCounter& offset) = 0;

  virtual operator IAudioStreamDecoderSync*() { return this; }
};

}  // namespace media
