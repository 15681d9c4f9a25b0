#pragma once
// The G.726 encoder of an RTP stream ("G726": 8000 Hz, one channel). One
// Encode codes every frame of its input after the offset into one packet of
// whole bytes; the sender gives one frame length a call. 16-bit mono input
// is read in place, any other PCM input is converted to it first. The
// ADPCM history runs on from call to call; Reset and the state calls keep
// it, only Setup and SetBitrate start it anew.
// Thread contract: owner thread. Encoding up to one frame length a call
// allocates nothing after Setup.

#include <memory>
#include <optional>

#include "codecs/g726/codec_impl_g7xx.h"
#include "codecs/sync/audio_stream_encoder_sync.h"
#include "media/buffer/audio_buffer.h"

namespace media {

class AudioEncoderSyncG726 : public IAudioStreamEncoderSync {
 public:
  AudioEncoderSyncG726();
  ~AudioEncoderSyncG726() override;

  void Reset() override {}
  void ClearProcessingState() override {}
  // Drops the coder and the conversion buffer.
  void Cleanup() override;
  // As the decoder's Setup.
  bool Setup(const AudioFormat& format) override;
  void ResetEncoderState() override {}
  const AudioCodecType* GetSupportedSampleFormatList() const override;
  // At least one frame length of input after `offset`, all of whose code
  // words fill whole bytes and fit into out's memory.
  bool Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& out, const AudioBuffer& in,
                  const SampleCounter& offset) override;
  std::optional<SampleCounter> GetFrameSize() const override;
  std::optional<SampleCounter> GetLookAhead() const override { return 0; }
  // The packet becomes out's data and is handed to the callback (also when
  // empty) with the frames it covers; returns those frames.
  SampleCounter Encode(const std::shared_ptr<AlignedMemoryBuffer>& out, const AudioBuffer& in,
                       const SampleCounter& offset) override;
  // The coder's; -1 before Setup and after a refused rate (which leaves the
  // encoder without a coder until the next Setup).
  int SetBitrate(int bitsPerSecond) override;
  int GetCurrentBitrate() const override;
  // Bytes of one frame length; 0 before Setup.
  unsigned int EstimateEncodedLength() const override;

 private:
  std::unique_ptr<g726::CodecImplG7XX> impl_;
  AudioBufferPtr conversion_;  // 16-bit, 8000 Hz, mono
};

}  // namespace media
