// A received datagram of any length and content, read as a PCM RTP packet:
// by the depacketizer under a stream description taken from the first
// bytes (payload protocol version, PCM type, channel count), through every
// read it offers, and by the hand-made readers of the channel managers.
// No read may leave the packet's bytes or the caller's arrays.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "quiet_environment.h"
#include "rtp/packet/rtp_audio_depacketizer_pcm.h"
#include "rtp/packet/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  if (size < 3) return 0;
  const unsigned version = data[0] % 6;
  const auto type = static_cast<media::AudioCodecType>(1 + data[1] % 22);
  const unsigned channels = 1 + data[2] % 32;
  data += 3;
  size -= 3;

  Network::RtpTransportContext context;
  context.audioFormat = media::AudioFormat(type, 16000, channels, nullptr);
  context.payloadProtocolVersion = static_cast<Network::RtpPayloadProtocolVersion>(version);
  Network::Packet packet;
  packet.Append(data, static_cast<std::uint32_t>(size));
  {
    Network::RtpAudioDepacketizerPcm reader(Network::RtpPacketView(packet), context);
    const auto frames = static_cast<std::size_t>(reader.GetNumOfSamples());
    const unsigned held = reader.GetNumOfChannels();
    std::vector<std::vector<float>> planar(held, std::vector<float>(frames + 1));
    std::vector<float*> pointers;
    for (auto& c : planar) pointers.push_back(c.data());
    reader.GetFrameFromRtpPacket(pointers.data(), held, media::SampleCounter(frames + 4), 1, 0);
    auto out = media::AudioBuffer::Allocate(
        media::AudioFormat(media::AudioCodecType::PCM32Float, 16000, channels, nullptr));
    if (out) reader.GetFrameFromRtpPacket(*out, 0, 0, 0);
    std::vector<float> one(frames + 1);
    for (unsigned c = 0; c <= held; ++c) reader.GetPcmAudioChannel(one.data(), c, 1, 0, 0);
  }
  const unsigned frames = Network::RtpPacket::AudioPayloadSmplSize(packet);
  std::vector<float> all(std::size_t(frames + 1) * 128);
  Network::RtpPacket::GetAudioPayload(&packet, all.data(), 0, 0);
  for (unsigned c = 0; c < 130; c += 7)
    Network::RtpPacket::GetAudioPayloadChan(packet, all.data(), c, 1, 0, 0);
  return 0;
}
