// The two halves of the device's network audio path beside their baselines,
// for the 17-channel, 16 kHz, 1 ms stream the device exchanges:
//  - BM_ReceiverVsRecvfrom: bursts of 556-byte PCM16 datagrams over
//    127.0.0.1 into the stretch receiver (socket manager thread, payload
//    type filter, input queue, depacketizing, push into the stretch buffer;
//    arg 0 the bypass buffer, 1 the resampling one), against a thread in a
//    bare recvfrom loop taking the same datagrams. Both sides are timed from
//    the first sendto of a burst until the last datagram is taken (the
//    receiver's media clock has moved, the bare loop has counted it); the
//    pulls that empty the buffer between bursts are not timed. Counters per
//    datagram: "receiver_ns", "bare_ns", "overhead_ns", "ratio".
//  - BM_ReceiverPathPerPacket: the receiver's own share without sockets:
//    the same datagrams handed in through a packet pipe (delivered on the
//    caller's thread), so the time is the queue, depacketizing and the push
//    alone (arg as above); counter "per_packet_ns". Making the packets and
//    the pulls are not timed.
//  - BM_RatioSenderVsPcmSender: one 1 ms block of 17 channels through the
//    ratio-following sender (resampling by a ratio 100 ppm off, then the
//    PCM sender) against the PCM sender alone, both sending to a socket on
//    127.0.0.1 nobody reads. Counters per block: "ratio_sender_ns",
//    "pcm_sender_ns", "overhead_ns", "ratio".

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/receive/rtp_stretch_receiver.h"
#include "rtp/send/rtp_audio_sender_pcm.h"
#include "rtp/send/rtp_soxr_stretch_sender.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using Clock = std::chrono::steady_clock;

constexpr unsigned kChannels = 17;
constexpr unsigned kFrames = 16;
constexpr unsigned kPayloadType = 80;
// Datagrams per burst: within the receiver's late limit and the bypass
// buffer's delay, and few enough that the socket buffers never overflow.
constexpr unsigned kBurst = 8;

int BoundUdpSocket(sockaddr_in& addr) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return fd;
}

// The datagrams of one burst; sequence numbers and timestamps move on with
// every burst so that the receiver's queue takes each one in order.
class Datagrams {
 public:
  Datagrams() : bytes_(kBurst, std::vector<std::uint8_t>(12 + kFrames * kChannels * 2)) {
    for (auto& d : bytes_) {
      for (std::size_t i = 12; i < d.size(); ++i) d[i] = std::uint8_t(i * 7);
      auto& header = Network::RtpHeader::Over(d.data());
      header.Clear(2);
      header.SetPayloadType(static_cast<Network::RtpPayloadType>(kPayloadType));
    }
  }
  void SendBurst(int fd, const sockaddr_in& to) {
    for (auto& d : bytes_) {
      Stamp(d);
      ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  // The next burst as packets, for a packet pipe.
  std::vector<std::unique_ptr<Network::Packet>> MakeBurst() {
    std::vector<std::unique_ptr<Network::Packet>> packets;
    for (auto& d : bytes_) {
      Stamp(d);
      auto packet = std::make_unique<Network::Packet>(std::uint32_t(d.size()));
      packet->SetDataSize(std::uint32_t(d.size()));
      std::copy(d.begin(), d.end(), packet->GetDataPtr());
      packets.push_back(std::move(packet));
    }
    return packets;
  }

 private:
  void Stamp(std::vector<std::uint8_t>& d) {
    auto& header = Network::RtpHeader::Over(d.data());
    header.SetSeqNum(seq_);
    header.SetTimestamp(std::uint32_t(seq_) * kFrames);
    ++seq_;
  }

  std::vector<std::vector<std::uint8_t>> bytes_;
  std::uint16_t seq_ = 0;
};

// Spins until `done` holds; false after a second (a datagram lost or refused).
template <class Done>
bool SpinUntil(Done&& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (!done())
    if (Clock::now() > deadline) return false;
  return true;
}

// A thread taking datagrams with a bare recvfrom loop and counting them.
class BareReceiver {
 public:
  BareReceiver() : fd_(BoundUdpSocket(addr_)), thread_([this] { Run(); }) {}
  ~BareReceiver() {
    stop_ = true;
    const int poke = ::socket(AF_INET, SOCK_DGRAM, 0);
    const char byte = 0;
    ::sendto(poke, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_);
    ::close(poke);
    thread_.join();
    ::close(fd_);
  }
  const sockaddr_in& Address() const { return addr_; }
  std::uint64_t Count() const { return count_.load(std::memory_order_acquire); }

 private:
  void Run() {
    std::uint8_t buffer[Network::RtpStretchReceiver::kDatagramBytes];
    while (!stop_) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      if (::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) >
          0)
        count_.fetch_add(1, std::memory_order_release);
    }
  }

  sockaddr_in addr_{};
  const int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> count_{0};
  std::thread thread_;
};

Network::RtpStretchReceiverInfo ReceiverInfo(std::uint16_t port, Network::StretchBufferType type) {
  Network::RtpStretchReceiverInfo info;
  info.audioFormat = AudioFormat(AudioCodecType::PCM16Fixed, 16000, kChannels, nullptr);
  info.rtpFrameLengthMs = 1;
  info.Type = type;
  info.transport.addr.Set(L"127.0.0.1", port);
  info.transport.recvDelayMs = 20;
  info.transport.recvDelayMaxMs = 200;
  info.inQueue.slotCount = 2;
  info.inQueue.lateLimit = 200;
  return info;
}

void BM_ReceiverVsRecvfrom(benchmark::State& state) {
  bench::QuietLog();
  const auto type =
      state.range(0) == 0 ? Network::StretchBufferType::Bypass : Network::StretchBufferType::Soxr;
  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Bench.Net", true, 0, false);
  // A free port: bind, read it back, close, and let the receiver open it.
  sockaddr_in receiverAddr{};
  ::close(BoundUdpSocket(receiverAddr));
  auto rx = std::make_shared<Network::RtpStretchReceiver>(registry, metrics::Labels{},
                                                          ComponentInfo{L"Bench.Rx"}, *net);
  if (!rx->Init(ReceiverInfo(ntohs(receiverAddr.sin_port), type)).IsOk()) {
    state.SkipWithError("receiver Init failed");
    return;
  }
  BareReceiver bare;
  const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
  Datagrams toReceiver;
  Datagrams toBare;
  auto pull = media::AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, 16000, kChannels, nullptr),
      media::SampleCounter(kFrames));

  Clock::duration receiverTime{};
  Clock::duration bareTime{};
  auto viaReceiver = [&] {
    const std::uint32_t target = rx->GetSamplePosition() + kBurst * kFrames;
    const auto start = Clock::now();
    toReceiver.SendBurst(out, receiverAddr);
    const bool ok = SpinUntil([&] { return rx->GetSamplePosition() >= target; });
    receiverTime += Clock::now() - start;
    for (unsigned i = 0; i < kBurst; ++i) rx->RecvAudio(*pull);
    return ok;
  };
  auto viaBare = [&] {
    const std::uint64_t target = bare.Count() + kBurst;
    const auto start = Clock::now();
    toBare.SendBurst(out, bare.Address());
    const bool ok = SpinUntil([&] { return bare.Count() >= target; });
    bareTime += Clock::now() - start;
    return ok;
  };
  // Warm-up: the buffers reach their working size, the caches their data.
  for (int i = 0; i < 50; ++i) viaReceiver(), viaBare();
  receiverTime = bareTime = {};

  bool subjectFirst = true;
  bool ok = true;
  for (auto _ : state) {
    ok = subjectFirst ? (viaReceiver() && viaBare()) : (viaBare() && viaReceiver());
    if (!ok) break;
    subjectFirst = !subjectFirst;
  }
  ::close(out);
  rx->Deinit();
  if (!ok) {
    state.SkipWithError("a burst did not arrive within a second");
    return;
  }
  const double datagrams = double(state.iterations()) * kBurst;
  const double receiverNs =
      std::chrono::duration<double, std::nano>(receiverTime).count() / datagrams;
  const double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / datagrams;
  state.counters["receiver_ns"] = receiverNs;
  state.counters["bare_ns"] = bareNs;
  state.counters["overhead_ns"] = receiverNs - bareNs;
  state.counters["ratio"] = receiverNs / bareNs;
}
BENCHMARK(BM_ReceiverVsRecvfrom)->Arg(0)->Arg(1)->MinTime(1.0)->UseRealTime();

void BM_ReceiverPathPerPacket(benchmark::State& state) {
  bench::QuietLog();
  const auto type =
      state.range(0) == 0 ? Network::StretchBufferType::Bypass : Network::StretchBufferType::Soxr;
  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Bench.Net", true, 0, false);
  Network::PacketPipeManager pipes;
  auto rx = std::make_shared<Network::RtpStretchReceiver>(registry, metrics::Labels{},
                                                          ComponentInfo{L"Bench.Rx"}, *net);
  auto info = ReceiverInfo(0, type);
  info.transport = {};
  info.transport.Init(&pipes, L"rx");
  info.transport.recvDelayMs = 20;
  info.transport.recvDelayMaxMs = 200;
  if (!rx->Init(info).IsOk()) {
    state.SkipWithError("receiver Init failed");
    return;
  }
  auto pipe = pipes.GetPipe(L"rx", 99);
  Datagrams datagrams;
  auto pull = media::AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, 16000, kChannels, nullptr),
      media::SampleCounter(kFrames));
  Clock::duration total{};
  bool ok = true;
  auto burst = [&] {
    auto packets = datagrams.MakeBurst();
    const std::uint32_t target = rx->GetSamplePosition() + kBurst * kFrames;
    const auto start = Clock::now();
    for (auto& packet : packets) pipe->Send(std::move(packet));
    total += Clock::now() - start;
    ok = rx->GetSamplePosition() >= target;
    for (unsigned i = 0; i < kBurst; ++i) rx->RecvAudio(*pull);
  };
  for (int i = 0; i < 50; ++i) burst();
  total = {};
  for (auto _ : state) {
    burst();
    if (!ok) break;
  }
  pipe->Release(99);
  rx->Deinit();
  if (!ok) {
    state.SkipWithError("a burst was not pushed whole");
    return;
  }
  state.counters["per_packet_ns"] = std::chrono::duration<double, std::nano>(total).count() /
                                    (double(state.iterations()) * kBurst);
}
BENCHMARK(BM_ReceiverPathPerPacket)->Arg(0)->Arg(1)->MinTime(1.0)->UseRealTime();

Network::RtpAudioSenderInfo SenderInfo(const sockaddr_in& to) {
  Network::RtpAudioSenderInfo info;
  info.audioFormat = AudioFormat(AudioCodecType::PCM16Fixed, 16000, kChannels, nullptr);
  info.rtpFrameLengthMs = 1;
  info.localAddr.SetIP(L"127.0.0.1");
  info.transport.Init(L"127.0.0.1", L"", 0);
  info.transport.addr.Set(L"127.0.0.1:" + std::to_wstring(ntohs(to.sin_port)));
  return info;
}

void BM_RatioSenderVsPcmSender(benchmark::State& state) {
  bench::QuietLog();
  sockaddr_in sinkAddr{};
  const int sink = BoundUdpSocket(sinkAddr);
  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Bench.Net", true, 0, false);
  Network::RtpSoxrStretchSender following(registry, {}, ComponentInfo{L"Bench.Ratio"}, *net);
  Network::RtpAudioSenderPcm plain(registry, {}, ComponentInfo{L"Bench.Pcm"}, *net);
  if (!following.Init(SenderInfo(sinkAddr)).IsOk() || !plain.Init(SenderInfo(sinkAddr)).IsOk()) {
    state.SkipWithError("sender Init failed");
    ::close(sink);
    return;
  }
  // The far end's clock 100 ppm fast: every block is really resampled.
  following.SetIoRatio(1.0 / 1.0001, Network::RtpSoxrStretchSender::kRampFrames);
  std::vector<std::vector<float>> samples(kChannels, std::vector<float>(kFrames));
  std::vector<float*> pointers;
  for (unsigned c = 0; c < kChannels; ++c) {
    for (unsigned k = 0; k < kFrames; ++k) samples[c][k] = float((k * 7 + c) % 50) / 60.0f;
    pointers.push_back(samples[c].data());
  }
  for (int i = 0; i < 100; ++i) following.SendAudio(pointers, kFrames);
  const bench::PairedTimes times = bench::RunPaired(
      state, [&] { following.SendAudio(pointers, kFrames); },
      [&] { plain.SendAudio(pointers, kFrames); });
  following.Deinit();
  plain.Deinit();
  ::close(sink);
  state.counters["ratio_sender_ns"] = times.subjectNs;
  state.counters["pcm_sender_ns"] = times.peerNs;
  state.counters["overhead_ns"] = times.subjectNs - times.peerNs;
  state.counters["ratio"] = times.subjectNs / times.peerNs;
}
BENCHMARK(BM_RatioSenderVsPcmSender)->MinTime(1.0);

}  // namespace
