// The RTP senders beside the system call they end in, on 127.0.0.1 in one
// process:
//  - PCM: one 1 ms block of 17 channels at 16 kHz (one 556-byte packet:
//    packetizing, 16-bit conversion, header stamping and the send) against
//    a bare sendto of the same 556 bytes; the same block also as a float
//    buffer;
//  - compressed PCM: one 1 ms block of 17 channels through the partitioner,
//    the encoder, the packet and its send, against the encoder's own Encode
//    of the same block plus a bare sendto of a packet of the same size.
// Each pair runs in alternating blocks of calls and reports per call
// "sender_ns", "bare_ns" and "overhead_ns" (their difference: what the
// sender adds to the system call, or to codec and system call).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "codecs/factory/audio_stream_codec_factory.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "rtp/send/rtp_audio_sender_compressed.h"
#include "rtp/send/rtp_audio_sender_pcm.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

constexpr unsigned kChannels = 17;
constexpr unsigned kFrames = 16;

// A socket on 127.0.0.1 that nobody reads (the kernel drops what does not
// fit), and a second one to send from.
struct Sink {
  Sink() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    out = ::socket(AF_INET, SOCK_DGRAM, 0);
  }
  ~Sink() {
    ::close(fd);
    ::close(out);
  }
  void SendTo(const std::vector<std::uint8_t>& bytes) const {
    benchmark::DoNotOptimize(::sendto(out, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
  }
  std::wstring Address() const { return L"127.0.0.1:" + std::to_wstring(ntohs(addr.sin_port)); }

  int fd = -1;
  int out = -1;
  sockaddr_in addr{};
};

struct Audio {
  Audio() : samples(kChannels, std::vector<float>(kFrames)) {
    for (unsigned c = 0; c < kChannels; ++c)
      for (unsigned k = 0; k < kFrames; ++k) samples[c][k] = float((k * 7 + c) % 50) / 60.0f;
    for (auto& c : samples) pointers.push_back(c.data());
  }
  std::vector<std::vector<float>> samples;
  std::vector<float*> pointers;
};

Network::RtpAudioSenderInfo Info(const AudioFormat& format, const Sink& sink) {
  Network::RtpAudioSenderInfo info;
  info.audioFormat = format;
  info.rtpFrameLengthMs = 1;
  info.localAddr.SetIP(L"127.0.0.1");
  info.transport.Init(L"127.0.0.1", L"", 0);
  info.transport.addr.Set(sink.Address());
  return info;
}

void Report(benchmark::State& state, const bench::PairedTimes& times) {
  state.counters["sender_ns"] = times.subjectNs;
  state.counters["bare_ns"] = times.peerNs;
  state.counters["overhead_ns"] = times.subjectNs - times.peerNs;
}

// The PCM sender against a bare sendto of a datagram of its size; `send`
// hands the sender one block of `audio`.
template <typename Send>
void RunPcmSenderAgainstSendto(benchmark::State& state, Send send) {
  bench::QuietLog();
  Sink sink;
  Audio audio;
  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Bench.Net", true, 0, false);
  Network::RtpAudioSenderPcm sender(registry, {}, ComponentInfo{L"Bench"}, *net);
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, kChannels, nullptr);
  if (!sender.Init(Info(format, sink)).IsOk()) state.SkipWithError("Init failed");
  auto sendBlock = send(sender, audio);
  const std::vector<std::uint8_t> datagram(12 + kFrames * kChannels * 2, 1);
  Report(state, bench::RunPaired(state, sendBlock, [&] { sink.SendTo(datagram); }));
}

void BM_PcmSenderVsSendto(benchmark::State& state) {
  RunPcmSenderAgainstSendto(state, [](Network::RtpAudioSenderPcm& sender, Audio& audio) {
    return [&sender, &audio] { sender.SendAudio(audio.pointers, kFrames); };
  });
}
BENCHMARK(BM_PcmSenderVsSendto)->MinTime(1.0);

// The same block handed over as a float buffer (the mixer's form).
void BM_PcmBufferSenderVsSendto(benchmark::State& state) {
  RunPcmSenderAgainstSendto(state, [](Network::RtpAudioSenderPcm& sender, Audio& audio) {
    auto block = media::AudioBuffer::Allocate(
        AudioFormat(AudioCodecType::PCM32Float, 16000, kChannels, nullptr),
        media::SampleCounter(kFrames));
    block->GatherAudioToBuffer(0, reinterpret_cast<const void* const*>(audio.pointers.data()),
                               32, true, 0, kFrames);
    return [&sender, block] { sender.SendAudio(*block); };
  });
}
BENCHMARK(BM_PcmBufferSenderVsSendto)->MinTime(1.0);

void BM_CompressedSenderVsEncodeAndSendto(benchmark::State& state) {
  bench::QuietLog();
  Sink sink;
  Audio audio;
  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Bench.Net", true, 0, false);
  Network::RtpAudioSenderCompressed sender(registry, {}, ComponentInfo{L"Bench"}, *net);
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->FrameLengthMs = 1;
  const AudioFormat format(AudioCodecType::CompressedPCM, 16000, kChannels, pars);
  if (!sender.Init(Info(format, sink)).IsOk()) state.SkipWithError("Init failed");

  // The bare side: the same encoder on the same block, and a sendto of a
  // datagram of the size it made.
  auto encoder = media::CreateAudioStreamEncoderSync(AudioCodecType::CompressedPCM);
  auto encoded = std::make_shared<media::AlignedMemoryBuffer>();
  unsigned lastSize = 0;
  encoder->EncodedFrameCallback = [&](unsigned char*, unsigned size, const media::SampleCounter&) {
    lastSize = size;
  };
  if (!encoder->Setup(format)) state.SkipWithError("Setup failed");
  auto block = media::AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, 16000, kChannels, nullptr),
      media::SampleCounter(kFrames));
  block->GatherAudioToBuffer(0, reinterpret_cast<const void* const*>(audio.pointers.data()), 32,
                             true, 0, kFrames);
  encoder->Encode(encoded, *block, 0);
  const std::vector<std::uint8_t> datagram(12 + lastSize, 1);
  Report(state, bench::RunPaired(
                    state, [&] { sender.SendAudio(audio.pointers, kFrames); },
                    [&] {
                      encoder->Encode(encoded, *block, 0);
                      sink.SendTo(datagram);
                    }));
}
BENCHMARK(BM_CompressedSenderVsEncodeAndSendto)->MinTime(1.0);

}  // namespace
