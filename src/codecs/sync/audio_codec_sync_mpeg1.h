#pragma once
// Stand-ins for the MPEG audio types ("MP2", "MP3") on the synchronous
// codec interfaces: MPEG audio is decoded and encoded by the media chain's
// processors, never per RTP packet, but a stream description may name it.
// They accept any set-up and produce nothing.
// Thread contract: any thread (no state).

#include "codecs/sync/audio_stream_decoder_sync.h"
#include "codecs/sync/audio_stream_encoder_sync.h"

namespace media {

class AudioDecoderSyncMpeg1 : public IAudioStreamDecoderSync {
 public:
  void ClearProcessingState() override {}
  bool Setup(const AudioFormat&) override { return true; }
  void Reset() override {}
  const AudioCodecType* GetSupportedSampleFormatList() const override { return nullptr; }
  SampleCounter GetNumEncodedSamples(const unsigned char*, unsigned int) const override {
    return 0;
  }
  unsigned int GetNumEncodedChannels(const unsigned char*, unsigned int) const override {
    return 0;
  }
  SampleCounter GetNumSamplesPerFrame() const override { return 0; }
  SampleCounter Decode(const std::shared_ptr<AlignedMemoryBuffer>&, AudioBuffer&,
                       const SampleCounter&) override {
    return 0;
  }
};

class AudioEncoderSyncMpeg1 : public IAudioStreamEncoderSync {
 public:
  void Reset() override {}
  void ClearProcessingState() override {}
  void Cleanup() override {}
  bool Setup(const AudioFormat&) override { return true; }
  void ResetEncoderState() override {}
  const AudioCodecType* GetSupportedSampleFormatList() const override { return nullptr; }
  bool Preprocess(const std::shared_ptr<AlignedMemoryBuffer>&, const AudioBuffer&,
                  const SampleCounter&) override {
    return true;
  }
  std::optional<SampleCounter> GetFrameSize() const override { return std::nullopt; }
  std::optional<SampleCounter> GetLookAhead() const override { return std::nullopt; }
  SampleCounter Encode(const std::shared_ptr<AlignedMemoryBuffer>&, const AudioBuffer&,
                       const SampleCounter&) override {
    return 0;
  }
  int SetBitrate(int) override { return -1; }
  int GetCurrentBitrate() const override { return -1; }
  unsigned int EstimateEncodedLength() const override { return 0; }
};

}  // namespace media
