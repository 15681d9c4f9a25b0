// The PCM sender on the wire: packet lengths and timestamps for any block
// length, the header counters and SSRC, both destinations, and calls whose
// frames cannot be placed.

#include "rtp/send/rtp_audio_sender_pcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/thread/realtime_notes.h"
#include "media/buffer/audio_buffer.h"
#include "metrics/counter.h"
#include "metrics/custom_family.h"
#include "net/json/json_tcp_manager.h"
#include "net/sockets/base_sock.h"
#include "net/sockets/udp_sock_interfaces.h"
#include "net/tls/openssl_session.h"
#include "sender_test_support.h"
#include "server_link.h"
#include "stretch/rtp_metrics_labels.h"
#include "support/allocation_counter.h"
#include "support/free_port.h"
#include "support/log_test_support.h"
#include "support/net/silent_json_receiver.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using media::SampleCounter;
using Network::RtpAudioSenderPcm;
using namespace rtp_test;

class PcmSenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<RtpAudioSenderPcm> MakeSender() {
    return std::make_unique<RtpAudioSenderPcm>(registry_, metrics::Labels{}, ComponentInfo{L"Test"},
                                               *net_);
  }
  // A sender over the capture's pipe.
  std::unique_ptr<RtpAudioSenderPcm> PipeSender(Network::RtpAudioSenderInfo info) {
    info.transport.Init(&capture_.Manager(), L"rtp");
    auto sender = MakeSender();
    EXPECT_TRUE(sender->Init(info).IsOk());
    return sender;
  }
  // 17 channels at 16 kHz (or `rate`) in 1 ms packets over a server link's
  // send pipe.
  std::unique_ptr<RtpAudioSenderPcm> LinkSender(Network::PacketPipeManager& pipes,
                                                unsigned rate = 16000) {
    const AudioFormat format(AudioCodecType::PCM16Fixed, rate, 17, nullptr);
    Network::RtpAudioSenderInfo info = SenderInfo(format, 5, 1);
    info.transport.Init(&pipes, L"unit.to_tcp.A");
    auto sender = MakeSender();
    EXPECT_TRUE(sender->Init(info).IsOk());
    return sender;
  }
  // 16 kHz PCM in 1 ms packets under version 1, to both destinations.
  static Network::RtpAudioSenderInfo TwoDestinations(unsigned channels, const UdpPort& main,
                                                     const UdpPort& redundant) {
    const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, channels, nullptr);
    Network::RtpAudioSenderInfo info = SenderInfo(format, 1, 1);
    info.transport.Init(L"127.0.0.1", L"127.0.0.1", 0);
    info.transport.addr.Set(main.Address());
    info.transport.addr2.Set(redundant.Address());
    return info;
  }
  void Send(RtpAudioSenderPcm& sender, unsigned channels, unsigned frames) {
    auto audio = Channels(channels, frames, sent_);
    sent_ += frames;
    sender.SendAudio(ChannelPointers(audio), frames);
  }
  // The senders' "dropped_packets".
  metrics::Counter<long long>& Drops() {
    return registry_
        .Add<metrics::CustomFamily<metrics::Counter<long long>>>("sender_counters", "",
                                                                 metrics::Labels{})
        .Add({metrics::LabelDropPackets});
  }
  // A link whose system send buffer is full after a few frames.
  static void KeepSendBufferSmall(ServerLink& link) {
    const int sendBuffer = 4096;
    ASSERT_EQ(
        ::setsockopt(link.Descriptor(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  PipeCapture capture_{L"rtp"};
  unsigned sent_ = 0;
};

TEST_F(PcmSenderTest, PacketsFollowTheFrameLengthWhateverTheBlockLength) {
  // 16 kHz, 17 channels of 16 bits (34-byte frames, at most 41 per packet).
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, 17, nullptr);
  struct Case {
    const char* name;
    std::optional<std::uint32_t> frameMs;
    std::vector<unsigned> calls;
    std::vector<std::uint32_t> expectedTimestamps;
    std::vector<unsigned> expectedFrames;
  } cases[] = {
      // 2 ms packets from 1 ms blocks: every second call sends.
      {"P=32, blocks of 16", 2, {16, 16, 16, 16, 16}, {0, 32}, {32, 32}},
      // One long call: whole packets, the rest waits.
      {"P=32, one call of 100", 2, {100}, {0, 32, 64}, {32, 32, 32}},
      {"P=32, the rest completed later", 2, {100, 28}, {0, 32, 64, 96}, {32, 32, 32, 32}},
      // No frame length: a call is its own packet, cut at 41 frames.
      {"no frame length, 48 then 48", std::nullopt, {48, 48}, {0, 41}, {41, 41}},
      // A packet begun by a call of another length goes once it is full.
      {"no frame length, changing calls", std::nullopt, {48, 10, 24, 5}, {0, 41, 82}, {41, 41, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.packets.clear();
    sent_ = 0;
    auto sender = PipeSender(SenderInfo(format, 2, c.frameMs));
    for (unsigned frames : c.calls) Send(*sender, 17, frames);
    ASSERT_EQ(capture_.packets.size(), c.expectedTimestamps.size());
    for (std::size_t i = 0; i < capture_.packets.size(); ++i) {
      const Captured& p = capture_.packets[i];
      EXPECT_EQ(p.Seq(), i);
      EXPECT_EQ(p.Ts(), c.expectedTimestamps[i]);
      EXPECT_EQ(p.bytes.size(), 12 + c.expectedFrames[i] * 34);
      EXPECT_EQ(p.Ssrc(), 0u) << "over the pipe there is no port";
      EXPECT_EQ(p.PayloadType(), 80);
    }
  }
}

TEST_F(PcmSenderTest, PayloadCarriesTheSamplesInOrderAcrossCalls) {
  // Stereo 16-bit, 3 ms packets from blocks of 5 frames: each packet's
  // payload is the next 48 frames of the input, least significant byte first.
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, 2, nullptr);
  auto sender = PipeSender(SenderInfo(format, 5, 3));
  for (int i = 0; i < 20; ++i) Send(*sender, 2, 5);
  ASSERT_EQ(capture_.packets.size(), 2u);
  const auto all = Channels(2, 96);
  for (unsigned p = 0; p < 2; ++p) {
    const std::vector<std::uint8_t>& bytes = capture_.packets[p].bytes;
    ASSERT_EQ(bytes.size(), 12u + 48 * 4);
    for (unsigned k = 0; k < 48; ++k) {
      for (unsigned c = 0; c < 2; ++c) {
        const std::uint8_t* s = bytes.data() + 12 + (k * 2 + c) * 2;
        const auto value = std::int16_t(s[0] | s[1] << 8);
        EXPECT_NEAR(value, all[c][p * 48 + k] * 32767.0f, 1.0) << p << "/" << k << "/" << c;
      }
    }
  }
}

TEST_F(PcmSenderTest, CallsThatPlaceNothingEndAtOnce) {
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, 2, nullptr);
  const struct {
    const char* name;
    AudioFormat format;
    std::optional<std::uint32_t> frameMs;
    unsigned channels;
  } cases[] = {
      {"a channel vector of the wrong size", format, 1, 3},
      {"a frame length of 0", format, 0, 2},
      {"a stream without channels", AudioFormat(AudioCodecType::PCM16Fixed, 16000, 0, nullptr), 1,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.packets.clear();
    auto sender = PipeSender(SenderInfo(c.format, 5, c.frameMs));
    // A send that never returns spins on its thread, which cannot be
    // stopped: the program ends with the verdict instead of hanging.
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread sending([&] {
      for (int i = 0; i < 3; ++i) Send(*sender, c.channels, 16);
      returned.set_value();
    });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": SendAudio has not returned after 60 s: it turns round "
                    << "its loop on a call that places no frame";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    sending.join();
    EXPECT_TRUE(capture_.packets.empty());
  }
}

TEST_F(PcmSenderTest, SequenceNumbersWrapAndInitRestartsTheCounters) {
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, 1, nullptr);
  auto sender = PipeSender(SenderInfo(format, 5, std::nullopt));
  std::vector<float> one = {0.25f};
  std::vector<float*> channel = {one.data()};
  for (int i = 0; i < 65537; ++i) sender->SendAudio(channel, 1);
  ASSERT_EQ(capture_.packets.size(), 65537u);
  EXPECT_EQ(capture_.packets[65535].Seq(), 65535);
  EXPECT_EQ(capture_.packets[65536].Seq(), 0);
  EXPECT_EQ(capture_.packets[65536].Ts(), 65536u);

  Network::RtpAudioSenderInfo again = SenderInfo(format, 5, std::nullopt);
  again.transport.Init(&capture_.Manager(), L"rtp");
  ASSERT_TRUE(sender->Init(again).IsOk());
  capture_.packets.clear();
  sender->SendAudio(channel, 1);
  ASSERT_EQ(capture_.packets.size(), 1u);
  EXPECT_EQ(capture_.packets[0].Seq(), 0);
  EXPECT_EQ(capture_.packets[0].Ts(), 0u);
}

TEST_F(PcmSenderTest, RefusesWhatItCannotSend) {
  auto sender = MakeSender();
  AudioFormat opus(AudioCodecType::OPUS, 48000, 2, nullptr);
  ErrInfo err = sender->Init(SenderInfo(opus, 5, 1));
  EXPECT_FALSE(err.IsOk());
  EXPECT_EQ(err.GetErrorStr(), L"Can't init RtpAudioSenderPcm with the following codec: " +
                                   opus.GetCodecDecriptionString());
  err.Silent();

  AudioFormat pcm(AudioCodecType::PCM16Fixed, 16000, 1, nullptr);
  Network::RtpAudioSenderInfo noPorts = SenderInfo(pcm, 5, 1);
  noPorts.transport.Init(L"127.0.0.1", L"127.0.0.1", 0);
  err = sender->Init(noPorts);
  EXPECT_EQ(err.GetErrorStr(), L"Couldn't open any of the requested sockets");
  err.Silent();
}

TEST_F(PcmSenderTest, SeventeenChannelsGoToBothDestinationsAsIdenticalDatagrams) {
  UdpPort main, redundant;
  const Network::RtpAudioSenderInfo info = TwoDestinations(17, main, redundant);
  auto sender = MakeSender();
  ASSERT_TRUE(sender->Init(info).IsOk());
  for (int i = 0; i < 5; ++i) Send(*sender, 17, 16);
  for (unsigned i = 0; i < 5; ++i) {
    Captured a, b;
    ASSERT_TRUE(main.Receive(a));
    ASSERT_TRUE(redundant.Receive(b));
    EXPECT_EQ(a.bytes.size(), 556u);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.Seq(), i);
    EXPECT_EQ(a.Ts(), i * 16);
    EXPECT_EQ(a.Ssrc(), main.Port());
    EXPECT_EQ(a.PayloadType(), 106);  // 16 kHz, 17 channels under version 1
    EXPECT_EQ(a.bytes[0], 0x80);
  }

  // Only the redundant destination: one socket, and no port for the SSRC.
  Network::RtpAudioSenderInfo second = info;
  second.transport.addr.Clear();
  ASSERT_TRUE(sender->Init(second).IsOk());
  Send(*sender, 17, 16);
  Captured c;
  ASSERT_TRUE(redundant.Receive(c));
  EXPECT_EQ(c.Seq(), 0);
  EXPECT_EQ(c.Ssrc(), 0u);
  EXPECT_FALSE(main.Receive(c, 50));
}

// An output without a local address of its own opens unbound; its record
// says so instead of printing the unset address's marker as an address.
TEST_F(PcmSenderTest, TheOpeningRecordsNameEachOutputsLocalAddress) {
  ScopedTestEnvironment env;
  env.Log().SetLogLevel(2);
  UdpPort main, redundant;
  Network::RtpAudioSenderInfo info = TwoDestinations(2, main, redundant);
  info.localAddr2.Clear();
  auto sender = MakeSender();
  ASSERT_TRUE(sender->Init(info).IsOk());
  const auto opened = [&](unsigned output) {
    const std::wstring marker = L"output #" + std::to_wstring(output) + L" from ";
    for (const std::wstring& text : env.Log().Texts())
      if (const auto at = text.find(marker); at != std::wstring::npos)
        return text.substr(at + marker.size());
    return std::wstring(L"(no record)");
  };
  EXPECT_EQ(opened(0), L"127.0.0.1:0 to " + main.Address()) << env.Log().Dump();
  EXPECT_EQ(opened(1), L"any address to " + redundant.Address()) << env.Log().Dump();
}

TEST_F(PcmSenderTest, SteadySendingAllocatesNothing) {
  UdpPort main;
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, 17, nullptr);
  Network::RtpAudioSenderInfo info = SenderInfo(format, 5, 1);
  info.transport.Init(L"127.0.0.1", L"", 0);
  info.transport.addr.Set(main.Address());
  auto sender = MakeSender();
  ASSERT_TRUE(sender->Init(info).IsOk());
  auto audio = Channels(17, 16);
  const std::vector<float*> pointers = ChannelPointers(audio);
  auto buffer = media::AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, 16000, 17, nullptr), SampleCounter(16));
  for (int i = 0; i < 4; ++i) {
    sender->SendAudio(pointers, 16);
    sender->SendAudio(*buffer);
  }
  const LockReportsOff quiet;
  test_support::AllocationCounter counter;
  for (int i = 0; i < 100; ++i) {
    sender->SendAudio(pointers, 16);
    sender->SendAudio(*buffer);
  }
  EXPECT_EQ(counter.Count(), 0u);
  Captured last;
  unsigned received = 0;
  while (main.Receive(last, 200)) ++received;
  EXPECT_EQ(received, 208u);
}

// A link whose socket thread falls behind still holds the packets it has
// queued or just written (its socket lets a whole gathered write go at once).
// The sending thread must not pay for that lag with allocations: here the
// link holds the last 40 packets, as one 40 ms behind would, only after a
// warm-up in which it kept up.
class LaggingLink : public Network::IPacketPipeReceiver {
 public:
  static constexpr std::size_t kMaxLag = 40;
  explicit LaggingLink(Network::PacketPipeManager& pipes, const std::wstring& name)
      : pipe_(pipes.GetPipe(name, 1)) {
    pipe_->AddReceiver(1, this);
  }
  ~LaggingLink() { pipe_->Release(1); }
  void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override { packet.reset(); }
  Network::SharedOffer OnSharedDataReceived(
      std::shared_ptr<Network::Packet> const& packet) override {
    ++taken;
    size = packet->GetDataSize();
    if (lag == 0) return Network::SharedOffer::kTaken;
    held_[next_] = packet;  // no allocation: a slot of a fixed array
    next_ = (next_ + 1) % lag;
    return Network::SharedOffer::kTaken;
  }
  std::size_t lag = 0;  // at most kMaxLag
  std::size_t taken = 0;
  std::uint32_t size = 0;  // of the last packet

 private:
  std::shared_ptr<Network::PacketPipe> pipe_;
  std::array<std::shared_ptr<Network::Packet>, kMaxLag> held_;
  std::size_t next_ = 0;
};

// At 16 kHz a packet of the 17 channels is 556 bytes; at 48 kHz, 1644,
// longer than a datagram: both come from the pool.
TEST_F(PcmSenderTest, ALinkThatFallsBehindCostsTheSendingThreadNoAllocation) {
  for (const unsigned rate : {16000u, 48000u}) {
    SCOPED_TRACE(rate);
    Network::PacketPipeManager pipes;
    LaggingLink link(pipes, L"unit.to_tcp.A");
    auto sender = LinkSender(pipes, rate);
    ASSERT_FALSE(HasFailure());
    const unsigned frames = rate / 1000;
    auto audio = Channels(17, frames);
    const std::vector<float*> pointers = ChannelPointers(audio);
    for (int i = 0; i < 200; ++i) sender->SendAudio(pointers, frames);
    link.lag = LaggingLink::kMaxLag;
    const LockReportsOff quiet;
    test_support::AllocationCounter counter;
    for (int i = 0; i < 1000; ++i) sender->SendAudio(pointers, frames);
    EXPECT_EQ(counter.Count(), 0u)
        << "allocations in 1000 blocks with the link " << LaggingLink::kMaxLag << " packets behind";
    EXPECT_EQ(link.taken, 1200u);
    EXPECT_EQ(link.size, 12 + frames * 17 * 2);
  }
}

// A link that does not take a packet (its queue drains after it fell far
// behind, it has no room, it is not connected) loses it: the sender counts
// it among its dropped packets, not among those it sent, as a packet it
// had no room for.
TEST_F(PcmSenderTest, APacketTheLinkDoesNotTakeIsCountedAsDropped) {
  class RefusingLink : public Network::IPacketPipeReceiver {
   public:
    explicit RefusingLink(Network::PacketPipeManager& pipes) : pipe_(pipes.GetPipe(L"link", 1)) {
      pipe_->AddReceiver(1, this);
    }
    ~RefusingLink() { pipe_->Release(1); }
    void OnDataReceived(std::unique_ptr<Network::Packet>&) override {}
    Network::SharedOffer OnSharedDataReceived(std::shared_ptr<Network::Packet> const&) override {
      // Every third refused.
      return ++offered % 3 != 0 ? Network::SharedOffer::kTaken : Network::SharedOffer::kLost;
    }
    int offered = 0;

   private:
    std::shared_ptr<Network::PacketPipe> pipe_;
  };
  Network::PacketPipeManager pipes;
  RefusingLink link(pipes);
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, 2, nullptr);
  Network::RtpAudioSenderInfo info = SenderInfo(format, 5, 1);
  info.transport.Init(&pipes, L"link");
  auto sender = MakeSender();
  ASSERT_TRUE(sender->Init(info).IsOk());
  auto& counters = registry_.Add<metrics::CustomFamily<metrics::Counter<long long>>>(
      "sender_counters", "", metrics::Labels{});
  auto& drops = counters.Add({metrics::LabelDropPackets});
  auto audio = Channels(2, 16);
  for (int i = 0; i < 30; ++i) sender->SendAudio(ChannelPointers(audio), 16);
  EXPECT_EQ(link.offered, 30);
  EXPECT_EQ(drops.Value(), 10) << "packets the link did not take, counted as dropped";
}

TEST_F(PcmSenderTest, EachBlockCountsItsAudioOnceOnEitherPath) {
  // 1 ms blocks of 16 frames at 16 kHz: the sender's processed-audio
  // counter grows by 1000 us a block, whether the block comes as a buffer
  // or as channel arrays.
  const AudioFormat format(AudioCodecType::PCM16Fixed, 16000, 2, nullptr);
  auto sender = PipeSender(SenderInfo(format, 5, 1));
  auto& processed = registry_
                        .Add<metrics::CustomFamily<metrics::Counter<long long>>>(
                            "sender_counters", "", metrics::Labels{})
                        .Add({metrics::LabelPeriod, metrics::LabelTotalProcessedAudioLength});
  auto audio = Channels(2, 16);
  auto buffer = media::AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, 16000, 2, nullptr), SampleCounter(16));
  for (int i = 0; i < 3; ++i) sender->SendAudio(*buffer);
  EXPECT_EQ(processed.Value(), 3000) << "buffer path";
  for (int i = 0; i < 3; ++i) sender->SendAudio(ChannelPointers(audio), 16);
  EXPECT_EQ(processed.Value(), 6000) << "channel-array path";
  EXPECT_EQ(capture_.packets.size(), 6u);
}

// The socket manager's thread, read by a datagram: a UDP socket in the same
// manager notes that thread's allocation count as each datagram arrives.
class SocketThreadProbe : public Network::IUdpReceiver {
 public:
  static std::shared_ptr<SocketThreadProbe> Open(Network::INetManager& net) {
    auto probe = std::make_shared<SocketThreadProbe>();
    probe->port_ = static_cast<std::uint16_t>(test_support::FreeUdpPort());
    probe->sock_ = net.CreateUdpSock();
    Network::UdpSockInfo info;
    info.RecvAddr = Network::SockAddr(L"127.0.0.1", probe->port_);
    info.Receiver = probe;
    if (!probe->sock_ || !probe->sock_->Open(info).IsOk()) return nullptr;
    return probe;
  }
  ~SocketThreadProbe() override {
    if (sock_) sock_->Close();
    ::close(sender_);
  }
  void OnDatagramReceived(Network::IUdpSock*, std::unique_ptr<Network::Packet>,
                          Network::SockAddr const&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      readings_[taken_++ % readings_.size()] = test_support::ThreadAllocations();
    }
    arrived_.notify_all();
  }
  void OnError(Network::IUdpSock*, ErrInfo err) override { err.Silent(); }
  // The socket thread's allocation count, read on that thread when it has
  // done what was handed to it before; nothing when the datagram does not
  // come.
  std::optional<std::uint64_t> Read() {
    std::size_t wanted = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wanted = taken_ + 1;
    }
    const std::uint8_t ping = 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port_);
    ::sendto(sender_, &ping, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, test_support::kPatience, [&] { return taken_ >= wanted; }))
      return std::nullopt;
    return readings_[(wanted - 1) % readings_.size()];
  }

  SocketThreadProbe() = default;

 private:
  std::uint16_t port_ = 0;
  int sender_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::shared_ptr<Network::IUdpSock> sock_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::array<std::uint64_t, 16> readings_{};
  std::size_t taken_ = 0;
};

// RTP over the server link: the sender's packets go through the link's send
// pipe into a real JSON connection and out as binary frames on TCP. The
// sending thread (the DMA thread in the device) allocates nothing once the
// stream runs, and the frames carry the packets unchanged.
TEST_F(PcmSenderTest, SteadySendingOverTheServerLinkAllocatesNothing) {
  RawLinkPeer peer;
  ServerLink link(*net_, peer);
  ASSERT_TRUE(link.Up()) << "the link did not come up";
  auto sender = LinkSender(link.Pipes());
  ASSERT_FALSE(HasFailure());
  auto audio = Channels(17, 16);
  const std::vector<float*> pointers = ChannelPointers(audio);
  // One block a millisecond in the device: a few packets in flight at most.
  constexpr std::size_t kWarmUp = 200;
  constexpr std::size_t kCounted = 1000;
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < kWarmUp; ++i) {
    sender->SendAudio(pointers, 16);
    if (i >= kAhead) {
      ASSERT_GE(peer.WaitForFrames(i - kAhead), i - kAhead);
    }
  }
  ASSERT_EQ(peer.WaitForFrames(kWarmUp), kWarmUp);
  const LockReportsOff quiet;
  std::uint64_t allocations = 0;
  for (std::size_t i = kWarmUp; i < kWarmUp + kCounted; ++i) {
    test_support::AllocationCounter counter;
    sender->SendAudio(pointers, 16);
    allocations += counter.Count();
    // Waiting on the peer is the test's own business, not counted.
    ASSERT_GE(peer.WaitForFrames(i - kAhead), i - kAhead);
  }
  EXPECT_EQ(allocations, 0u) << "allocations by the sending thread in " << kCounted << " blocks";

  ASSERT_EQ(peer.WaitForFrames(kWarmUp + kCounted), kWarmUp + kCounted);
  const auto frames = peer.Frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(frames[i].size(), 556u);
    const Captured packet{frames[i]};
    EXPECT_EQ(packet.bytes[0], 0x80);
    EXPECT_EQ(packet.PayloadType(), frames[0][1] & 0x7F);
    EXPECT_EQ(packet.Seq(), std::uint16_t(i));
    EXPECT_EQ(packet.Ts(), i * 16);
    EXPECT_EQ(packet.Ssrc(), 0u);
  }
}

// The socket thread of the link writes each frame as it comes, and reads
// the server's stream (17 channels at 48 kHz, 1 ms: frames longer than a
// datagram): once the streams run, it allocates nothing for them (its pass
// over the sockets with queued data included). A record it writes meanwhile
// allocates and is not the stream's: the socket manager's minute
// statistics, or the report of a socket lock that a loaded machine kept
// past its threshold (turned off here). A run of frames in which a record
// was written is not counted.
TEST_F(PcmSenderTest, TheLinksSocketThreadAllocatesNothingPerFrame) {
  ScopedTestEnvironment env;
  // A manager of its own: it writes its records to this test's log.
  const std::unique_ptr<Network::INetManager> net =
      Network::NetFactory::CreateNetManager(L"Test.Link.Net", true, 0, false);
  RawLinkPeer peer;
  ServerLink link(*net, peer);
  ASSERT_TRUE(link.Up()) << "the link did not come up";
  const auto probe = SocketThreadProbe::Open(*net);
  ASSERT_NE(probe, nullptr);
  auto sender = LinkSender(link.Pipes());
  ASSERT_FALSE(HasFailure());
  auto audio = Channels(17, 16);
  const std::vector<float*> pointers = ChannelPointers(audio);
  // A frame at a time each way, each written and read before the next is
  // sent: a pass of the socket thread for every frame, the most it ever
  // makes.
  const std::vector<std::uint8_t> serverFrame(12 + 48 * 17 * 2, 0x11);
  std::size_t sent = 0;
  const auto sendFrames = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      sender->SendAudio(pointers, 16);
      ++sent;
      if (!peer.SendFrame(serverFrame)) return false;
      if (peer.WaitForFrames(sent) < sent || link.WaitForReceived(sent) < sent) return false;
    }
    return true;
  };
  ASSERT_TRUE(sendFrames(200)) << "the peer got " << peer.Frames().size() << " of " << sent;
  const LockReportsOff quiet;
  constexpr std::size_t kRuns = 10;
  constexpr std::size_t kRunFrames = 100;
  std::size_t counted = 0;
  std::uint64_t allocations = 0;
  for (std::size_t run = 0; run < kRuns; ++run) {
    const std::size_t records = env.Log().Texts().size();
    const std::optional<std::uint64_t> before = probe->Read();
    ASSERT_TRUE(before.has_value()) << "the probe's datagram did not come";
    ASSERT_TRUE(sendFrames(kRunFrames)) << "the peer got " << peer.Frames().size() << " of " << sent;
    const std::optional<std::uint64_t> after = probe->Read();
    ASSERT_TRUE(after.has_value()) << "the probe's datagram did not come";
    if (env.Log().Texts().size() != records) continue;
    counted += kRunFrames;
    allocations += *after - *before;
  }
  // Minute statistics come once a minute: in one run of a test of a few
  // seconds, more only on a machine so slow that its runs take minutes.
  ASSERT_GE(counted, kRuns * kRunFrames / 2) << "runs without a record\n" << env.Log().Dump();
  EXPECT_EQ(allocations, 0u) << "allocations by the socket thread for " << counted << " frames";
}

// A server that stops reading: its link takes frames until the system
// buffers and the sender's packets are all held, and from then on every
// block's packet is dropped and counted, with no allocation on the sending
// thread (the DMA thread, with its realtime notes), however long it lasts.
// Once the server reads again the stream goes on, its numbers and times past
// the dropped packets, as after a loss on the network.
TEST_F(PcmSenderTest, AServerThatStopsReadingCostsTheSendingThreadNoAllocation) {
  RawLinkPeer peer(4096);
  ServerLink link(*net_, peer);
  ASSERT_TRUE(link.Up()) << "the link did not come up";
  // Small system buffers on the link too: they are full after a few frames.
  KeepSendBufferSmall(link);
  auto sender = LinkSender(link.Pipes());
  ASSERT_FALSE(HasFailure());
  auto& drops = Drops();
  auto audio = Channels(17, 16);
  const std::vector<float*> pointers = ChannelPointers(audio);
  std::size_t sent = 0;
  while (sent < 100) {
    sender->SendAudio(pointers, 16);
    ASSERT_EQ(peer.WaitForFrames(++sent), sent);
  }
  ASSERT_EQ(drops.Value(), 0);
  ASSERT_TRUE(peer.Pause()) << "the peer's reader did not stop";

  os::RealtimeNotes notes;
  {
    const os::ThreadNotesScope realtime(notes);
    // More than the system buffers, the link and the sender's packets hold:
    // until blocks are dropped.
    for (int i = 0; i < 10000 && drops.Value() == 0; ++i, ++sent) sender->SendAudio(pointers, 16);
    ASSERT_GT(drops.Value(), 0) << "nothing dropped in " << sent << " blocks";
    const LockReportsOff quiet;
    constexpr std::size_t kCounted = 2000;
    const long long dropsBefore = drops.Value();
    test_support::AllocationCounter counter;
    for (std::size_t i = 0; i < kCounted; ++i, ++sent) sender->SendAudio(pointers, 16);
    const std::uint64_t allocations = counter.Count();
    EXPECT_EQ(allocations, 0u) << "allocations by the sending thread in " << kCounted
                               << " blocks for a server that does not read";
    // The system buffers may still take a few (the receiver's compacting
    // its buffer makes room); every block either reaches the server or is
    // counted, as the frames checked below show.
    EXPECT_GE(drops.Value() - dropsBefore, static_cast<long long>(kCounted) - 100)
        << "blocks dropped of " << kCounted << " that the link could not take";
  }

  peer.Resume();
  const auto dropped = static_cast<std::size_t>(drops.Value());
  ASSERT_EQ(peer.WaitForFrames(sent - dropped), sent - dropped) << dropped << " dropped";
  for (int i = 0; i < 100; ++i) {
    sender->SendAudio(pointers, 16);
    ++sent;
    ASSERT_EQ(peer.WaitForFrames(sent - dropped), sent - dropped) << "after the pause, block " << i;
  }
  EXPECT_EQ(static_cast<std::size_t>(drops.Value()), dropped) << "drops once the server reads";
  // Every frame whole, in order; a dropped packet leaves a gap in the
  // numbers and times of those that arrive, nothing else.
  const auto frames = peer.Frames();
  ASSERT_EQ(frames.size(), sent - dropped);
  std::size_t gaps = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(frames[i].size(), 556u);
    const Captured packet{frames[i]};
    EXPECT_EQ(packet.Ts(), std::uint32_t(packet.Seq()) * 16u);
    if (i == 0) continue;
    const Captured previous{frames[i - 1]};
    ASSERT_GT(packet.Seq(), previous.Seq());
    gaps += packet.Seq() - previous.Seq() - 1u;
  }
  EXPECT_EQ(gaps, dropped);
  EXPECT_EQ(Captured{frames.back()}.Seq(), sent - 1);
}

// A server on two networks: its link over each joins the same send pipe,
// the first one's ahead. A frame the first link refuses (its queue drains
// after its server stopped reading) is lost there, as on a network, and
// counted once as dropped; it never goes out over the second link, whose
// server would get the stream's packets twice and out of order. Once the
// first link takes frames again, the stream goes on over it alone, its
// numbers past the dropped packets.
TEST_F(PcmSenderTest, AFrameTheFirstLinkRefusesIsLostThereNotSentOverTheSecond) {
  Network::PacketPipeManager pipes;
  RawLinkPeer firstPeer(4096), secondPeer;
  ServerLink first(*net_, firstPeer, L"127.0.0.1", &pipes, L"unit.from_tcp.A1");
  ServerLink second(*net_, secondPeer, L"127.0.0.1", &pipes, L"unit.from_tcp.A2");
  ASSERT_TRUE(first.Up() && second.Up()) << "the links did not come up";
  KeepSendBufferSmall(first);
  auto sender = LinkSender(pipes);
  ASSERT_FALSE(HasFailure());
  auto& drops = Drops();
  auto audio = Channels(17, 16);
  const std::vector<float*> pointers = ChannelPointers(audio);
  const auto rtpFrames = [](RawLinkPeer& peer) {
    std::vector<Captured> rtp;
    for (const auto& frame : peer.Frames())
      if (frame.size() == 556) rtp.push_back(Captured{frame});
    return rtp;
  };
  // Whatever the second link had queued arrives before a frame sent after
  // it: the test's marker.
  std::size_t markers = 0;
  const auto markSecond = [&] {
    auto marker = std::make_shared<Network::Packet>(8);
    marker->SetDataSize(8);
    if (!second.Post(marker).IsOk()) return false;
    ++markers;
    return logtest::WaitUntil([&] {
      const auto frames = secondPeer.Frames();
      return std::size_t(std::count_if(frames.begin(), frames.end(), [](const auto& frame) {
               return frame.size() == 8;
             })) == markers;
    });
  };
  std::size_t sent = 0;
  for (; sent < 100; ++sent) sender->SendAudio(pointers, 16);
  ASSERT_EQ(firstPeer.WaitForFrames(100), 100u);

  // The first server stops reading; frames of the link's own (a JSON
  // connection's) fill its queue until its drain rule refuses them.
  ASSERT_TRUE(firstPeer.Pause()) << "the first peer's reader did not stop";
  std::wstring refusal;
  for (int i = 0; i < 100000 && refusal.empty(); ++i) {
    auto filler = std::make_shared<Network::Packet>(64);
    filler->SetDataSize(64);
    ErrInfo posted = first.Post(filler);
    posted.Silent();
    if (!posted.IsOk()) refusal = posted.GetErrorStr();
  }
  ASSERT_NE(refusal.find(L"starting to drain"), std::wstring::npos) << refusal;

  constexpr std::size_t kRefused = 500;
  for (std::size_t i = 0; i < kRefused; ++i, ++sent) sender->SendAudio(pointers, 16);
  ASSERT_TRUE(markSecond()) << "the marker did not arrive over the second link";
  EXPECT_EQ(rtpFrames(secondPeer).size(), 0u) << "frames of the stream over the second link";
  ASSERT_EQ(drops.Value(), static_cast<long long>(kRefused))
      << "blocks counted as dropped of " << kRefused << " the first link refused";

  firstPeer.Resume();
  ASSERT_TRUE(logtest::WaitUntil([&] { return first.QueuedPackets() <= 10; }))
      << first.QueuedPackets() << " packets still queued on the first link";
  for (int i = 0; i < 100; ++i, ++sent) sender->SendAudio(pointers, 16);
  const std::size_t arrived = sent - std::size_t(drops.Value());
  ASSERT_TRUE(logtest::WaitUntil([&] { return rtpFrames(firstPeer).size() >= arrived; }))
      << rtpFrames(firstPeer).size() << " of " << arrived << " frames over the first link";
  ASSERT_TRUE(markSecond()) << "the marker did not arrive over the second link";
  EXPECT_EQ(rtpFrames(secondPeer).size(), 0u) << "frames of the stream over the second link";

  const std::vector<Captured> got = rtpFrames(firstPeer);
  ASSERT_EQ(got.size(), arrived);
  std::size_t gaps = 0;
  for (std::size_t i = 1; i < got.size(); ++i) {
    ASSERT_GT(got[i].Seq(), got[i - 1].Seq()) << "at " << i;
    gaps += got[i].Seq() - got[i - 1].Seq() - 1u;
  }
  EXPECT_EQ(gaps, std::size_t(drops.Value())) << "numbers missed, against packets dropped";
  EXPECT_EQ(got.back().Seq(), sent - 1);
}

// A server on two networks whose link over the first cannot send yet: its
// connect is unanswered (a network where nothing answers), or its TLS
// handshake is. That link joined the send pipe first, as the device's links
// join in the order of their slots, but it sends nothing: every frame goes
// over the second link, in order, and none is counted as dropped. A TLS
// socket gives up a handshake that has not ended in 3 s and closes for
// good, on a slow machine before the blocks are all sent, or before the
// first: the link then cannot send either. What the case asks of the first
// link is that it was never up; the blocks sent while it still connected
// are those a link that took them as its own would lose.
TEST_F(PcmSenderTest, AFrameALinkStillConnectingCannotSendGoesOverTheNextLink) {
  struct Case {
    const char* name;
    bool secure;
  };
  const Case cases[] = {{"its connect unanswered", false}, {"its TLS handshake unanswered", true}};
  ScopedTestEnvironment env;
  ErrInfo tls = Network::OpenSSLSessionImpl::InitializeSSL(ProcessDebugLog());
  ASSERT_TRUE(tls.IsOk()) << tls.GetErrorStr();
  auto& drops = Drops();
  auto audio = Channels(17, 16);
  const std::vector<float*> pointers = ChannelPointers(audio);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network::PacketPipeManager pipes;
    SilentServer silent(/*stallConnects=*/!c.secure);
    ServerLink first(*net_, silent.Port(), {c.secure, /*joinWhileConnecting=*/true}, L"127.0.0.1",
                     &pipes, L"unit.from_tcp.A1");
    RawLinkPeer secondPeer;
    ServerLink second(*net_, secondPeer, L"127.0.0.1", &pipes, L"unit.from_tcp.A2");
    ASSERT_TRUE(second.Up()) << "the second link did not come up";
    auto sender = LinkSender(pipes);
    const long long dropsBefore = drops.Value();
    constexpr std::size_t kBlocks = 200;
    // The first link's state after each block: 1 while it connects, 0 once
    // it has given up.
    std::array<int, kBlocks> firstState{};
    for (std::size_t i = 0; i < kBlocks; ++i) {
      sender->SendAudio(pointers, 16);
      firstState[i] = first.ConnectState();
    }
    const auto up = std::find(firstState.begin(), firstState.end(), 2);
    EXPECT_TRUE(up == firstState.end())
        << "the first link was up after block " << up - firstState.begin();
    SCOPED_TRACE(testing::Message()
                 << std::count(firstState.begin(), firstState.end(), 1) << " of " << kBlocks
                 << " blocks sent while the first link was still connecting");
    // A block is sent or dropped by the time SendAudio returns: what was
    // sent is on its way to the second peer.
    const auto dropped = std::size_t(drops.Value() - dropsBefore);
    EXPECT_EQ(dropped, 0u) << "blocks counted as dropped";
    EXPECT_EQ(secondPeer.WaitForFrames(kBlocks - dropped), kBlocks) << "frames over the second link";
    const auto frames = secondPeer.Frames();
    for (std::size_t i = 0; i < frames.size(); ++i)
      ASSERT_EQ(Captured{frames[i]}.Seq(), i) << "frame " << i << " over the second link";
  }
}

}  // namespace
