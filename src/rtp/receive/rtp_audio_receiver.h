#pragma once
// The receive side of an RTP stream set as its owner sees it: set up from
// the receiver's description, pulled by the mixer once per block.
// Thread contract: Init and Deinit on the owner's thread while no pull
// runs; the pulls and _GetInputStreamState on the pulling thread.

#include <vector>

#include "base/core/err_info.h"
#include "intercom/rtp/rtp_io.h"
#include "media/buffer/sample_counter.h"
#include "rtp/receive/rtp_stretch_receiver_info.h"

namespace media {
class AudioBuffer;
}

namespace Network {

class IRtpAudioReceiver : public IRtpAudioStatsSource {
 public:
  ~IRtpAudioReceiver() override = default;
  virtual ErrInfo Init(const RtpStretchReceiverInfo& info) = 0;
  virtual void Deinit() = 0;
  // True while the input stream is alive.
  virtual bool _GetInputStreamState() = 0;
  virtual void RecvAudio(const std::vector<float*>& channels,
                         const media::SampleCounter& frames) = 0;
  virtual void RecvAudio(media::AudioBuffer& buffer) = 0;
  virtual void RecvAudioChan(float* samples, const media::SampleCounter& frames,
                             unsigned int channel) = 0;
};

}  // namespace Network
