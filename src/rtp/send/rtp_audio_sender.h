#pragma once
// The sending half of an RTP stream: it takes the audio the mixer captured,
// cuts it into packets (or encodes it) and sends every packet to the
// stream's destinations. The PCM and compressed senders implement it over
// RtpAudioSenderBase.
// Thread contract: Init and Deinit while no send runs; the sends from the
// driving thread (see each implementation).

#include <vector>

#include "base/core/err_info.h"
#include "intercom/rtp/rtp_audio_sender_info.h"
#include "intercom/rtp/rtp_io.h"
#include "media/buffer/audio_buffer.h"
#include "media/buffer/sample_counter.h"

namespace Network {

class IRtpAudioSender : public IRtpAudioStatsSource {
 public:
  ~IRtpAudioSender() override = default;
  virtual ErrInfo Init(const RtpAudioSenderInfo& info) = 0;
  virtual void Deinit() = 0;
  virtual void SendAudio(const media::AudioBuffer& buffer) = 0;
  // One planar float array per channel of the stream, `frames` frames each.
  virtual void SendAudio(const std::vector<float*>& channels,
                         const media::SampleCounter& frames) = 0;
  // One channel of the per-channel stretch type.
  virtual void SendAudioChan(const float* samples, const media::SampleCounter& frames,
                             unsigned int channel) = 0;
};

}  // namespace Network
