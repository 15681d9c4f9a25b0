#pragma once
// The packet sender for a stream's format: PCM formats get the PCM sender,
// compressed ones the encoding sender; an invalid or other format none.
// The sender's labels get ("comp_id", "rtp_sender") unless they name a
// component already.
// Thread contract: any thread (no state).

#include <memory>

#include "base/core/component_info.h"
#include "media/format/audio_format.h"
#include "metrics/metric.h"
#include "metrics/registry.h"
#include "rtp/send/rtp_audio_sender.h"

namespace Network {

class INetManager;

std::unique_ptr<IRtpAudioSender> CreateRtpAudioSender(metrics::Registry& registry,
                                                      const metrics::Labels& labels,
                                                      const media::AudioFormat& format,
                                                      const ComponentInfo& component,
                                                      INetManager& netManager);

}  // namespace Network
