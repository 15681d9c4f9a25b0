/*
 * Tests the format once for validity and then against the PCM and the compressed kinds in turn; a
 * null result therefore covers both an invalid format and a valid one of neither kind, and callers
 * must test for it before they call Init.
 */
#include "rtp/send/rtp_audio_sender_factory.h"

#include "rtp/send/rtp_audio_sender_compressed.h"
#include "rtp/send/rtp_audio_sender_pcm.h"
#include "stretch/rtp_metrics_labels.h"

namespace Network {

std::unique_ptr<IRtpAudioSender> CreateRtpAudioSender(metrics::Registry& registry,
                                                      const metrics::Labels& labels,
                                                      const media::AudioFormat& format,
                                                      const ComponentInfo& component,
                                                      INetManager& netManager) {
  if (!format.IsValidAudioFormat()) return nullptr;
  // A copy, because the caller's labels are const and a default may have to be added.
  metrics::Labels own = labels;
  own.insert(metrics::LabelCompSender);  // kept when a comp_id is there
  if (media::IsPcmAudioType(format.GetCodecType()))
    return std::make_unique<RtpAudioSenderPcm>(registry, own, component, netManager);
  if (media::IsCompressedAudioType(format.GetCodecType()))
    return std::make_unique<RtpAudioSenderCompressed>(registry, own, component, netManager);
  return nullptr;
}

}  // namespace Network
