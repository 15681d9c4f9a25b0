#pragma once
// The per-stream packet renderer a compressed stream needs between the
// input queue and decoding: compressed PCM gets its lost frames filled with
// silence, Opus, G.726 and the other coded types get their fragments put
// together. Every other type (PCM, MPEG) has none.
// Thread contract: any thread (no state).

#include <memory>

#include "rtp/receive/rtp_audio_packet_renderer.h"
#include "rtp/receive/rtp_stretch_receiver_info.h"

namespace Network {

std::unique_ptr<IRtpAudioPacketRenderer> CreateRtpPacketRenderer(
    const RtpStretchReceiverInfo& info);

}  // namespace Network
