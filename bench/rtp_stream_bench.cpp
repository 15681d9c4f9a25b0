// The two halves of the device's network audio path beside their baselines,
// for a 17-channel, 16 kHz, 1 ms stream (the last one for the device's
// 48 kHz stream):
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
//  - BM_ReceiverPathPoolVsOddBytes: the receiver's share per packet, as in
//    BM_ReceiverPathPerPacket (packet pipe on the caller's thread; queue,
//    depacketizing, push; arg as above; making the packets and the pulls
//    not timed), for the device's stream: 48 kHz, 17 channels, PCM16Fixed,
//    the payload type of payload protocol 5. Two sizes, a receiver each:
//    UDP datagrams of 41 frames (1394 payload bytes, as the device cuts 1 ms
//    for a datagram) and packets of the TCP server link of 48 frames (1 ms,
//    1632 bytes), both handed in through a pipe (no socket's share). Two
//    layouts, their bursts alternating in the same stream, the order
//    swapped every iteration: "pool", packets of DatagramPacket::Make as
//    the UDP socket (its 1472-byte room) and the link's demultiplexer (the
//    frame's length: the 8192-byte pool) make them; "odd", a packet of the
//    same room and a pool alike whose bytes begin 1 past a multiple of 8,
//    as the pools laid them before their bytes were aligned (the byte array
//    in Packet's tail padding, 33 bytes into the object): the PCM payload
//    is then unaligned and RtpAudioPacketView copies it into its aligned
//    staging before the conversion. Counters per packet:
//    "udp41_pool_ns", "udp41_odd_ns", "udp41_ratio" (odd / pool), the same
//    for "tcp48_"; "*_pool_mod8", where the pool's bytes begin modulo 8
//    (0 since the pools align them; 1 where the pool itself is odd, as
//    before, and both layouts take the staging copy);
//    "tcp48_pool_frames", "tcp48_odd_frames", the frames the receiver took
//    from a packet: a staged 48-frame packet is taken whole, where the
//    earlier 1472-byte staging cut it to 43 frames (the 5 after them lost,
//    and not converted).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread/bounded_mpmc_queue.h"
#include "bench_support.h"
#include "intercom/rtp/rtp_io.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "net/sockets/datagram_packet.h"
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

// The benches' first argument: 0 the plain FIFO, else the resampling buffer.
Network::StretchBufferType StretchTypeOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Network::StretchBufferType::Bypass
                             : Network::StretchBufferType::Soxr;
}

void BM_ReceiverVsRecvfrom(benchmark::State& state) {
  bench::QuietLog();
  const auto type = StretchTypeOf(state);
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
  const auto type = StretchTypeOf(state);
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

// A pooled packet laid out as the pools laid DatagramPacket and the link's
// frame packet before their bytes were aligned: `kRoom` bytes beginning 1 past a multiple of 8
// (there the array sat in Packet's tail padding, 33 bytes into an object of plain operator new). It
// breaks on purpose the storage constructor's rule that the bytes lie at Packet::kDataAlignment.
// Freed and made again through a ring like the real pools', so that both layouts pay the same for
// that.
template <std::uint32_t kRoom>
class OddLaidPacket final : public Network::Packet {
 public:
  OddLaidPacket() : Packet(storage_ + 1, kRoom) {}

  static void* operator new(std::size_t size) {
    void* memory = nullptr;
    if (size == sizeof(OddLaidPacket) && Free().TryPop(memory)) {
      held_.fetch_sub(1, std::memory_order_relaxed);
      return memory;
    }
    return ::operator new(size);
  }
  static void operator delete(void* memory, std::size_t size) noexcept {
    if (memory == nullptr) return;
    if (size == sizeof(OddLaidPacket) && Free().TryPush(memory)) {
      held_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    ::operator delete(memory);
  }

 private:
  static os::BoundedMpmcQueue<void*, 64>& Free() {
    static auto* const free = new os::BoundedMpmcQueue<void*, 64>;
    return *free;
  }
  static inline std::atomic<std::size_t> held_{0};

  alignas(8) std::uint8_t storage_[kRoom + 1];
};

constexpr unsigned kDeviceRate = 48000;
constexpr unsigned kPcm16FrameBytes = kChannels * 2;

enum Layout { kPool = 0, kOdd = 1 };

// One stream of the device's format into a receiver of its own through a
// packet pipe: UDP-sized packets or the link's.
class DeviceStream {
 public:
  DeviceStream(metrics::Registry& registry, Network::INetManager& net,
               Network::PacketPipeManager& pipes, const wchar_t* name, unsigned frames, bool link,
               Network::StretchBufferType type)
      : frames_(frames),
        link_(link),
        rx_(std::make_shared<Network::RtpStretchReceiver>(registry, metrics::Labels{},
                                                          ComponentInfo{L"Bench.Rx"}, net)),
        wire_(12 + std::size_t{frames} * kPcm16FrameBytes) {
    Network::RtpStretchReceiverInfo info;
    info.audioFormat = AudioFormat(AudioCodecType::PCM16Fixed, kDeviceRate, kChannels, nullptr);
    info.payloadProtocolVersion = Network::RtpPayloadProtocolVersion(5);
    info.rtpFrameLengthMs = 1;
    info.Type = type;
    info.transport.Init(&pipes, name);
    info.transport.recvDelayMs = 20;
    info.transport.recvDelayMaxMs = 200;
    info.inQueue.slotCount = 2;
    info.inQueue.lateLimit = 200;
    ok_ = rx_->Init(info).IsOk();
    pipe_ = pipes.GetPipe(name, 99);
    for (std::size_t i = 12; i < wire_.size(); ++i) wire_[i] = std::uint8_t(i * 7);
    auto& header = Network::RtpHeader::Over(wire_.data());
    header.Clear(2);
    header.SetPayloadType(
        Network::IRtpIo::AudioFormatToPayloadType(info.audioFormat, info.payloadProtocolVersion));
  }
  ~DeviceStream() {
    pipe_->Release(99);
    rx_->Deinit();
  }

  bool Ok() const { return ok_; }
  // Where the pool's bytes of the last packet made began, modulo 8.
  unsigned PoolMod8() const { return poolMod8_; }
  // Frames the receiver took from each packet of a layout's last burst.
  unsigned FramesTaken(Layout layout) const { return taken_[layout]; }

  // One burst of kBurst packets in `layout` through the pipe; the time of
  // the sends (the receiver's work on each) is added to `time`. The pulls
  // that take the frames out again follow, not timed. False when a packet
  // was not taken, its frames changed or an odd packet was not odd.
  bool Burst(Layout layout, Clock::duration& time) {
    std::vector<std::unique_ptr<Network::Packet>> packets;
    for (unsigned i = 0; i < kBurst; ++i) {
      auto& header = Network::RtpHeader::Over(wire_.data());
      header.SetSeqNum(seq_);
      header.SetTimestamp(std::uint32_t(seq_) * frames_);
      ++seq_;
      std::unique_ptr<Network::Packet> packet = Make(layout);
      const auto mod8 = unsigned(reinterpret_cast<std::uintptr_t>(packet->GetDataPtr()) % 8);
      if (layout == kPool) poolMod8_ = mod8;
      if (layout == kOdd && mod8 % 2 == 0) return false;
      packets.push_back(std::move(packet));
    }
    const std::uint32_t before = rx_->GetSamplePosition();
    const auto start = Clock::now();
    for (auto& packet : packets) pipe_->Send(std::move(packet));
    time += Clock::now() - start;
    const std::uint32_t taken = rx_->GetSamplePosition() - before;
    if (taken == 0 || taken % kBurst != 0) return false;
    const unsigned each = taken / kBurst;
    if (taken_[layout] != 0 && taken_[layout] != each) return false;
    if (!pull_[layout]) {
      taken_[layout] = each;
      pull_[layout] = media::AudioBuffer::Allocate(
          AudioFormat(AudioCodecType::PCM32Float, kDeviceRate, kChannels, nullptr),
          media::SampleCounter(each));
    }
    for (unsigned i = 0; i < kBurst; ++i) rx_->RecvAudio(*pull_[layout]);
    return true;
  }

 private:
  // A packet holding the wire bytes, made and filled as its path does.
  std::unique_ptr<Network::Packet> Make(Layout layout) {
    const auto size = std::uint32_t(wire_.size());
    std::unique_ptr<Network::Packet> packet;
    if (layout == kPool) {
      // The UDP socket makes a packet of its whole datagram room and reads
      // into it; the demultiplexer one of the frame's length and appends.
      packet =
          Network::DatagramPacket::Make(link_ ? size : Network::RtpStretchReceiver::kDatagramBytes);
    } else if (link_) {
      packet = std::make_unique<OddLaidPacket<Network::DatagramPacket::kFrameCapacity>>();
    } else {
      packet = std::make_unique<OddLaidPacket<Network::DatagramPacket::kCapacity>>();
    }
    if (link_) {
      packet->Append(wire_.data(), size);
    } else {
      packet->SetDataSize(size);
      std::memcpy(packet->GetDataPtr(), wire_.data(), size);
    }
    return packet;
  }

  const unsigned frames_;
  const bool link_;
  std::shared_ptr<Network::RtpStretchReceiver> rx_;
  std::shared_ptr<Network::PacketPipe> pipe_;
  std::vector<std::uint8_t> wire_;
  bool ok_ = false;
  std::uint16_t seq_ = 0;
  unsigned poolMod8_ = 0;
  unsigned taken_[2] = {0, 0};
  media::AudioBufferPtr pull_[2];
};

void BM_ReceiverPathPoolVsOddBytes(benchmark::State& state) {
  bench::QuietLog();
  const auto type = StretchTypeOf(state);
  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Bench.Net", true, 0, false);
  Network::PacketPipeManager pipes;
  // 1420 bytes of PCM a datagram (RtpTransportContext::kMaxUdpPcmBytes)
  // hold 41 frames; the link's packet holds the whole millisecond.
  DeviceStream udp(registry, *net, pipes, L"rx-udp", 41, false, type);
  DeviceStream tcp(registry, *net, pipes, L"rx-tcp", kDeviceRate / 1000, true, type);
  if (!udp.Ok() || !tcp.Ok()) {
    state.SkipWithError("receiver Init failed");
    return;
  }
  Clock::duration times[2][2] = {};  // [stream][layout]
  DeviceStream* streams[2] = {&udp, &tcp};
  bool poolFirst = true;
  auto round = [&] {
    for (int s = 0; s < 2; ++s) {
      const Layout first = poolFirst ? kPool : kOdd;
      const Layout second = poolFirst ? kOdd : kPool;
      if (!streams[s]->Burst(first, times[s][first]) ||
          !streams[s]->Burst(second, times[s][second]))
        return false;
    }
    poolFirst = !poolFirst;
    return true;
  };
  bool ok = true;
  for (int i = 0; i < 50 && ok; ++i) ok = round();
  for (auto& stream : times) stream[kPool] = stream[kOdd] = {};
  if (ok) {
    for (auto _ : state) {
      if (!(ok = round())) break;
    }
  }
  if (!ok) {
    state.SkipWithError("a burst was not taken whole, or an odd packet's bytes were not odd");
    return;
  }
  const double packets = double(state.iterations()) * kBurst;
  const auto ns = [&](int s, Layout layout) {
    return std::chrono::duration<double, std::nano>(times[s][layout]).count() / packets;
  };
  const char* names[2] = {"udp41_", "tcp48_"};
  for (int s = 0; s < 2; ++s) {
    const std::string name = names[s];
    state.counters[name + "pool_ns"] = ns(s, kPool);
    state.counters[name + "odd_ns"] = ns(s, kOdd);
    state.counters[name + "ratio"] = ns(s, kOdd) / ns(s, kPool);
    state.counters[name + "pool_mod8"] = streams[s]->PoolMod8();
  }
  state.counters["tcp48_pool_frames"] = tcp.FramesTaken(kPool);
  state.counters["tcp48_odd_frames"] = tcp.FramesTaken(kOdd);
}
BENCHMARK(BM_ReceiverPathPoolVsOddBytes)->Arg(0)->Arg(1)->MinTime(1.0)->UseRealTime();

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
