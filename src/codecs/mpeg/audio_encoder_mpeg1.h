#pragma once
// The pull graph's encoder of MPEG audio: "MP2" (layer II) and "MP3"
// (layer III) from 64-bit float or 16-bit PCM. The target format's rate,
// channels and MPEG parameters (bit rate, mode, copyright, original and
// CRC flags) make the job; without parameters 192 kbit/s joint stereo. The
// engine is fed one MPEG frame's worth of input at a time and every frame's
// worth that produced bytes gives one coded buffer, stamped one frame
// length after the one before. Input whose channel count is not the
// target's is taken without being coded. The engine is never flushed.
//
// Thread contract: owner thread.

#include <memory>

#include "codecs/async/audio_encoder_base.h"
#include "codecs/mpeg/mpeg_encoder.h"

namespace media {

class AudioEncoderMpeg1 final : public AudioEncoderBase {
 public:
  AudioEncoderMpeg1() = default;

  // The engine and its frame length (tests and diagnostics).
  const MPEG::Encoder* Engine() const { return engine_.get(); }
  SampleCounter FrameLength() const { return frameLength_; }

 protected:
  void _CleanupEncoder() override;
  bool _SetupEncoder(const AudioFormat& target) override;
  void _ResetEncoderState() override;
  const AudioCodecType* _GetSupportedSampleFormatList() const override;
  SampleCounter _AddSamplesToEncoder(const AudioBuffer& input, SampleCounter offset) override;
  AudioBufferPtr _GetDataFromEncoder() override;

 private:
  std::unique_ptr<MPEG::Encoder> engine_;
  SampleCounter frameLength_ = 0;
  AudioBufferPtr pending_;
};

}  // namespace media
