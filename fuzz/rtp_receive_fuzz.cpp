// Fuzz target for the receive side of an RTP stream: datagrams of any bytes
// through the receive queue into the fragment reassembly of an Opus stream
// and the gap filling of a compressed-PCM stream, then through the
// compressed depacketizer into the stream's decoder. The input is a run of
// datagrams, each a length byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/factory/audio_stream_codec_factory.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"
#include "rtp/receive/rtp_audio_depacketizer_compressed.h"
#include "rtp/receive/rtp_fragmented_packet_renderer.h"
#include "rtp/receive/rtp_in_queue.h"
#include "rtp/receive/rtp_missed_packets_renderer.h"

namespace {

struct Chain {
  explicit Chain(const media::AudioFormat& format, bool fragments)
      : queue(ComponentInfo{L"Fuzz"}),
        decoder(media::CreateAudioStreamDecoderSync(format.GetCodecType())) {
    info.audioFormat = format;
    info.inQueue.slotCount = 2;
    (void)decoder->Setup(format);
    auto f = format.Clone();
    f->SetCodecType(media::AudioCodecType::PCM32Float);
    out =
        media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(f), media::SampleCounter(5760));
    if (fragments)
      renderer = std::make_unique<Network::RtpFragmentedPacketRenderer>(info);
    else
      renderer = std::make_unique<Network::RtpMissedPacketsRenderer>(info);
    (void)renderer->Init([this](std::unique_ptr<Network::Packet> p) -> media::SampleCounter {
      Network::RtpAudioDepacketizerCompressed reader(Network::RtpPacketView(*p), info, decoder);
      const media::SampleCounter n = reader.GetNumOfSamples();
      if (n <= 0 || n > 5760) return 0;
      return reader.GetFrameFromRtpPacket(*out, 0, 0, 0);
    });
    queue.Init(info.inQueue);
    queue.SetPopPacketCallback([this](std::unique_ptr<Network::Packet>& p) {
      ErrInfo result = renderer->Process(std::move(p));
      result.Silent();
    });
  }
  Network::RtpStretchReceiverInfo info;
  Network::RtpInQueue queue;
  std::shared_ptr<media::IAudioStreamDecoderSync> decoder;
  media::AudioBufferPtr out;
  std::unique_ptr<Network::IRtpAudioPacketRenderer> renderer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto opus = std::make_shared<media::OpusAudioCodecParameters>();
  auto cpcm = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  cpcm->FrameLengthMs = 2;
  Chain chains[] = {
      Chain(media::AudioFormat(media::AudioCodecType::OPUS, 48000, 2, opus), true),
      Chain(media::AudioFormat(media::AudioCodecType::CompressedPCM, 16000, 2, cpcm), false)};
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at++], size - at);
    for (Chain& chain : chains) {
      auto packet = std::make_unique<Network::Packet>(std::uint32_t(length));
      packet->Append(data + at, std::uint32_t(length));
      chain.queue.PushPacket(std::move(packet));
    }
    at += length;
  }
  return 0;
}
