// Fuzz target for the receive side as a peer reaches it: packets of any
// bytes handed to RtpStretchReceiver the way its UDP socket and the server
// link hand them over (in the pooled packets they read into), for a PCM, a
// compressed-PCM, an Opus and a G.726 stream at once, with a pull of each
// stream's stretch buffer after every packet as the mixer makes it.
// Everything behind the socket runs: the header reading, the payload-type
// filter, the receive queue with its window and gap check, the loss
// filling, the fragment reassembly, the decoders, the refusal of what
// cannot be taken whole and the stretch buffers. The input is a run of
// packets, each two length bytes (high first: up to a link frame's 65535)
// and that many bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/opus_parameters.h"
#include "metrics/registry.h"
#include "net/sockets/datagram_packet.h"
#include "rtp/receive/rtp_stretch_receiver.h"
#include "support/net/fake_udp_net.h"
#include "support/test_environment.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

struct Stream {
  AudioFormat format;
  Network::StretchBufferType buffer;
  std::optional<std::uint16_t> dynamicType;
};

std::vector<Stream> Streams() {
  auto cpcm = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  cpcm->PcmCodecType = AudioCodecType::PCM24Fixed;
  cpcm->FrameLengthMs = 2;
  auto opus = std::make_shared<media::OpusAudioCodecParameters>();
  opus->FrameSize = opus::FrameSize::Ms10;
  auto g726 = std::make_shared<media::G726AudioCodecParameters>();
  g726->SetBitrate(g726::BitrateType::Rate32Kbit);
  g726->FrameSizeSamples = 80;
  return {
      {AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2, nullptr),
       Network::StretchBufferType::Soxr, std::nullopt},
      {AudioFormat(AudioCodecType::CompressedPCM, 16000, 2, cpcm),
       Network::StretchBufferType::Bypass, std::nullopt},
      {AudioFormat(AudioCodecType::OPUS, 48000, 2, opus), Network::StretchBufferType::Channels,
       std::nullopt},
      // No payload type of the plan names G.726: the stream's own one does.
      {AudioFormat(AudioCodecType::G726, 8000, 1, g726), Network::StretchBufferType::Bypass,
       std::uint16_t{96}},
  };
}

struct Receiver {
  Receiver(metrics::Registry& registry, const Stream& stream)
      : rx(std::make_shared<Network::RtpStretchReceiver>(registry, metrics::Labels{},
                                                         ComponentInfo{L"Fuzz"}, net)) {
    Network::RtpStretchReceiverInfo info;
    info.transport.addr.Set(L"127.0.0.1", 5004);
    info.transport.recvDelayMs = 5;
    info.transport.recvDelayMaxMs = 20;
    info.audioFormat = stream.format;
    info.rtpFrameLengthMs = 1;
    info.transportOption = stream.dynamicType;
    info.Type = stream.buffer;
    info.inQueue.slotCount = 2;
    ok = rx->Init(info).IsOk() && net.sockets.size() == 1;
    auto floats = stream.format.Clone();
    floats->SetCodecType(AudioCodecType::PCM32Float);
    pulled = media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(std::move(floats)),
                                          media::SampleCounter(stream.format.GetSampleFrequency() /
                                                               1000));
  }
  ~Receiver() { rx->Deinit(); }

  test_support::FakeUdpNet net;
  std::shared_ptr<Network::RtpStretchReceiver> rx;
  media::AudioBufferPtr pulled;
  bool ok = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScopedTestEnvironment* env = new ScopedTestEnvironment(ScopedTestEnvironment::WithLog::No);
  (void)env;
  static const std::vector<Stream> streams = Streams();
  metrics::Registry registry;
  std::vector<std::unique_ptr<Receiver>> receivers;
  for (const Stream& stream : streams) {
    receivers.push_back(std::make_unique<Receiver>(registry, stream));
    if (!receivers.back()->ok) __builtin_trap();  // the set-up itself must hold
  }
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::size_t asked = (std::size_t(data[at]) << 8) | data[at + 1];
    at += 2;
    const std::size_t length = std::min(asked, size - at);
    for (auto& receiver : receivers) {
      auto datagram = Network::DatagramPacket::Make(std::uint32_t(length));
      datagram->Append(data + at, std::uint32_t(length));
      receiver->net.sockets[0]->Deliver(std::move(datagram));
      if (receiver->pulled) receiver->rx->RecvAudio(*receiver->pulled);
    }
    at += length;
  }
  return 0;
}
