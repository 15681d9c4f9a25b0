#pragma once
// The compressed-PCM encoder of an RTP stream ("CompressedPCM"). Every
// channel runs through a noise gate of its own; a packet carries all
// channels (native), the channels whose gate opened during its frames
// (masked) or, while every gate stays closed, only its frame count
// (silent). Samples of a channel whose gate is closed are sent as zeros.
// A packet takes as many frames as fit under the byte limit
// ("MaxEncodedLength"), at most one frame length ("FrameLengthMs"); the
// gates keep their state from packet to packet and call to call. The input
// is copied into a float work buffer first, so the caller's buffer is
// never written.
// Thread contract: owner thread. Once the work buffer has the call's frame
// count (the first Encode after Setup) encoding allocates nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "codecs/sync/audio_stream_encoder_sync.h"
#include "dsp/analysis/noise_gate.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_codec_type.h"

namespace media {

class AudioEncoderSyncCompressedPcm : public IAudioStreamEncoderSync {
 public:
  // Time constants of the gates' level detector, in ms.
  static constexpr double kGateAttackMs = 0.016927;
  static constexpr double kGateReleaseMs = 28.912;

  AudioEncoderSyncCompressedPcm();
  ~AudioEncoderSyncCompressedPcm() override;

  // Cleanup.
  void Reset() override;
  // ResetEncoderState, dropping the work buffer and the count.
  void ClearProcessingState() override;
  // Frees the whole state; Setup must run again.
  void Cleanup() override;
  // A "CompressedPCM" format that its compressed-PCM parameters find valid,
  // and gate settings the noise gate takes.
  bool Setup(const AudioFormat& format) override;
  // Closes every gate and clears the mask.
  void ResetEncoderState() override;
  const AudioCodecType* GetSupportedSampleFormatList() const override;
  // `in` holds a frame length of frames of the stream's channel count from
  // `offset` on; they are copied into the work buffer, and `out` gets room
  // for one packet.
  bool Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& out, const AudioBuffer& in,
                  const SampleCounter& offset) override;
  std::optional<SampleCounter> GetFrameSize() const override { return frameSamples_; }
  std::optional<SampleCounter> GetLookAhead() const override { return 0; }
  // Every packet is written at the start of out's memory and handed to the
  // callback. When not even one frame fits under the byte limit (many
  // channels open under a limit near its minimum) the call ends there;
  // returns the frames delivered.
  SampleCounter Encode(const std::shared_ptr<AlignedMemoryBuffer>& out, const AudioBuffer& in,
                       const SampleCounter& offset) override;
  int SetBitrate(int) override { return -1; }
  int GetCurrentBitrate() const override { return -1; }
  // min(N x frame length x sample bytes + 2, byte limit); 0 before Setup.
  unsigned int EstimateEncodedLength() const override;

 private:
  // The channels a packet carries: bit c of byte c / 8 for channel c.
  struct Mask {
    std::uint8_t bytes[32] = {};
    unsigned int present = 0;
  };

  // Gates the frames from `first` and takes as many as fit under the limit,
  // at most `limit`; the frames taken.
  SampleCounter GateFrames(float* first, SampleCounter limit);
  // Builds the packet of `frames` frames from `first` in the staging
  // buffer; where it starts there, and its length.
  std::pair<const std::uint8_t*, unsigned int> BuildPacket(const float* first,
                                                           SampleCounter frames);

  bool setUp_ = false;
  unsigned int channels_ = 0;
  SampleCounter frameSamples_ = 0;
  AudioCodecType wireType_ = AudioCodecType::Undefined;
  unsigned int sampleBytes_ = 0;
  unsigned int maxBytes_ = 0;     // L
  unsigned int headerBytes_ = 0;  // the masked header: ceil(N / 8) + 2
  std::vector<dsp::NoiseGateControl> gates_;
  Mask mask_;
  AudioBufferPtr work_;  // float, interleaved, the stream's channels
  // Packets are built here with their samples aligned for the sample
  // conversion (the headers are 2 to 34 bytes long), then copied out.
  AlignedMemoryBuffer staging_;
  unsigned int payloadAt_ = 0;  // the masked header's length rounded up to 8
  SampleCounter delivered_ = 0;
};

}  // namespace media
