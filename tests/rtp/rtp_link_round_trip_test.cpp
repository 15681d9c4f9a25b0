// RTP over the server link on a path with a real round trip: a new TCP
// connection's window opens over its first round trips, and its system
// send buffer grows with it, so a stream that starts at once queues on the
// link meanwhile. The sender must hold that queue: on a link that then
// carries the 17-channel stream, nothing may be dropped. On a link slower
// than the stream the sender drops what the link cannot take, and counts
// exactly what the server misses.
//
// The path is a delay line between two network namespaces of the test's
// own (support/net/delay_line.h): the test program runs again under
// `unshare -rn`, and the cases that need the path run there.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/format/audio_format.h"
#include "metrics/counter.h"
#include "metrics/custom_family.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "rtp/send/rtp_audio_sender_pcm.h"
#include "sender_test_support.h"
#include "server_link.h"
#include "stretch/rtp_metrics_labels.h"
#include "support/net/delay_line.h"
#include "support/patience.h"
#include "support/run_command.h"
#include "support/test_environment.h"

namespace {

using namespace rtp_test;
using test_support::DelayLine;

constexpr char kRoundTripChildVariable[] = "NODE_TEST_ROUND_TRIP_CHILD";

// The device's stream: 17 channels at 48 kHz in 1 ms packets, 13 Mbit/s.
constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 17;
constexpr unsigned kBlockFrames = kRate / 1000;

// What one stream over the line came to.
struct Outcome {
  std::size_t sent = 0;
  std::size_t dropped = 0;  // the sender's "dropped_packets"
  std::size_t arrived = 0;
  std::size_t missed = 0;  // gaps in the numbers of what arrived
  std::size_t disordered = 0;
  std::int64_t worstSendLateUs = 0;
  unsigned mostQueuedPackets = 0;  // on the link, read once a block
  DelayLine::Counts toServer;
  DelayLine::Counts toDevice;

  std::string Describe() const {
    std::ostringstream text;
    text << sent << " sent, " << dropped << " dropped by the sender, " << arrived
         << " arrived, " << missed << " missed by the server, " << disordered
         << " out of order; the sending thread at worst " << worstSendLateUs / 1000
         << " ms late; at most " << mostQueuedPackets / 2
         << " frames waited on the link; the line carried " << toServer.packets << " packets to the server ("
         << toServer.dropped << " dropped, at worst " << toServer.worstLateUs / 1000
         << " ms late) and " << toDevice.packets << " back (" << toDevice.dropped
         << " dropped, at worst " << toDevice.worstLateUs / 1000 << " ms late)";
    return text.str();
  }
};

// Streams `length` of audio over a new server link across `line`, a block
// a millisecond as the DMA thread hands them on, then waits for the server
// to have all the link will bring.
Outcome StreamOver(DelayLine& line, std::chrono::milliseconds length) {
  Outcome outcome;
  metrics::Registry registry;
  const std::unique_ptr<Network::INetManager> net =
      Network::NetFactory::CreateNetManager(L"Test.RoundTrip.Net", true, 0, false);
  std::unique_ptr<RawLinkPeer> peer;
  line.RunFar([&] { peer = std::make_unique<RawLinkPeer>(0, ::inet_addr(DelayLine::kFarAddress)); });
  const std::string far = DelayLine::kFarAddress;
  ServerLink link(*net, *peer, std::wstring(far.begin(), far.end()));
  EXPECT_TRUE(link.Up()) << "the link did not come up";
  if (!link.Up()) return outcome;
  const media::AudioFormat format(media::AudioCodecType::PCM16Fixed, kRate, kChannels, nullptr);
  Network::RtpAudioSenderInfo info = SenderInfo(format, 5, 1);
  info.transport.Init(&link.Pipes(), L"unit.to_tcp.A");
  Network::RtpAudioSenderPcm sender(registry, metrics::Labels{}, ComponentInfo{L"Test"}, *net);
  EXPECT_TRUE(sender.Init(info).IsOk());
  auto& drops = registry
                    .Add<metrics::CustomFamily<metrics::Counter<long long>>>("sender_counters", "",
                                                                             metrics::Labels{})
                    .Add({metrics::LabelDropPackets});
  auto audio = Channels(kChannels, kBlockFrames);
  const std::vector<float*> pointers = ChannelPointers(audio);
  const auto blocks = std::size_t(length / std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < blocks; ++i) {
    const auto due = start + std::chrono::milliseconds(i);
    std::this_thread::sleep_until(due);
    const auto late = std::chrono::steady_clock::now() - due;
    outcome.worstSendLateUs = std::max<std::int64_t>(
        outcome.worstSendLateUs,
        std::chrono::duration_cast<std::chrono::microseconds>(late).count());
    sender.SendAudio(pointers, kBlockFrames);
    outcome.mostQueuedPackets = std::max(outcome.mostQueuedPackets, link.QueuedPackets());
  }
  outcome.sent = blocks;
  outcome.dropped = std::size_t(drops.Value());
  outcome.arrived = peer->WaitForFrames(outcome.sent - outcome.dropped);
  const auto frames = peer->Frames();
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const std::uint16_t step = Captured{frames[i]}.Seq() - Captured{frames[i - 1]}.Seq();
    if (step == 0 || step > 0x8000)
      ++outcome.disordered;
    else
      outcome.missed += step - 1u;
  }
  if (!frames.empty()) outcome.missed += Captured{frames.front()}.Seq();
  if (!frames.empty())
    outcome.missed += std::uint16_t(outcome.sent - 1 - Captured{frames.back()}.Seq());
  outcome.toServer = line.Direction(0);
  outcome.toDevice = line.Direction(1);
  sender.Deinit();
  return outcome;
}

// A line the test's own threads kept up with: neither the sending thread
// nor the line's thread was kept from running for so long that the link
// itself, not its round trip, fell a second behind.
bool KeptUp(const Outcome& outcome) {
  constexpr std::int64_t kMostLateUs = 300000;
  return outcome.worstSendLateUs < kMostLateUs && outcome.toServer.worstLateUs < kMostLateUs &&
         outcome.toDevice.worstLateUs < kMostLateUs;
}

TEST(SenderOverARoundTrip, RunsInANamespaceOfItsOwn) {
  const auto probe = test_support::RunCommand(
      "unshare -rn sh -c 'ip tuntap add dev probe0 mode tun && ip link set probe0 up' 2>&1");
  if (probe.status != 0)
    GTEST_SKIP() << "a network namespace with a tun device is not allowed here: " << probe.out;
  const std::string command = std::string(kRoundTripChildVariable) + "=1 unshare -rn " +
                              test_support::SelfCommand() +
                              " --gtest_filter=SenderOverARoundTripChild.* 2>&1";
  const auto child = test_support::RunCommand(command);
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 2 tests"), std::string::npos) << child.out;
}

class SenderOverARoundTripChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kRoundTripChildVariable) == nullptr)
      GTEST_SKIP() << "runs inside the namespace that SenderOverARoundTrip.RunsInANamespaceOfItsOwn "
                      "makes";
  }
  // Streams over a line of `shape`, again (a few times at most) while the
  // machine kept the test's own threads from keeping up; `keptUp` tells
  // whether the last one kept up.
  static Outcome StreamKeptUp(const DelayLine::Shape& shape, std::chrono::milliseconds length,
                              bool& keptUp) {
    Outcome outcome;
    keptUp = false;
    for (int attempt = 0; attempt < 3 && !keptUp; ++attempt) {
      DelayLine line(shape);
      EXPECT_TRUE(line.Error().empty()) << line.Error();
      if (!line.Error().empty()) return outcome;
      outcome = StreamOver(line, length);
      keptUp = KeptUp(outcome);
      if (!keptUp)
        std::printf("the machine kept the test's threads from running: %s\n",
                    outcome.Describe().c_str());
    }
    return outcome;
  }
  // Whatever the line, every packet the sender did not count as dropped
  // arrives once, in order, and the server misses exactly those it counted.
  static void ExpectExactlyTheCountedOnesMissed(const Outcome& outcome) {
    EXPECT_EQ(outcome.arrived, outcome.sent - outcome.dropped) << outcome.Describe();
    EXPECT_EQ(outcome.missed, outcome.dropped) << outcome.Describe();
    EXPECT_EQ(outcome.disordered, 0u) << outcome.Describe();
  }
};

// The congestion control of the namespace's new connections, set for as
// long as it lives; ok() is false where it cannot be set.
class CongestionControl {
 public:
  explicit CongestionControl(const std::string& name) {
    std::ifstream current(kPath);
    std::getline(current, before_);
    std::ofstream wanted(kPath);
    wanted << name << std::endl;
    ok_ = bool(wanted);
  }
  ~CongestionControl() {
    if (ok_ && !before_.empty()) std::ofstream(kPath) << before_ << std::endl;
  }
  bool ok() const { return ok_; }

 private:
  static constexpr char kPath[] = "/proc/sys/net/ipv4/tcp_congestion_control";
  std::string before_;
  bool ok_ = false;
};

// 25, 50 and 100 ms one way: the window takes up to a second to open to the
// stream's 13 Mbit/s, and at 100 ms more than half a second of the stream
// waits on the link meanwhile; also with a congestion control that backs
// off only on a loss (reno) at 50 ms. Every packet reaches the server, in
// order. (Reno at 100 ms one way opens its window over more than a second
// at this rate and may fill the second the link holds: left to the bound.)
TEST_F(SenderOverARoundTripChild, ALinkThatCarriesTheStreamLosesNothingWhileItsWindowOpens) {
  struct Row {
    int delayMs;
    const char* control;  // null: the system's own
  };
  for (const Row& row : {Row{25, nullptr}, Row{50, nullptr}, Row{100, nullptr}, Row{50, "reno"}}) {
    const std::string what = std::to_string(row.delayMs) + " ms one way" +
                             (row.control != nullptr ? std::string(", ") + row.control : "");
    SCOPED_TRACE(what);
    std::optional<CongestionControl> control;
    if (row.control != nullptr && !control.emplace(row.control).ok()) {
      std::printf("%s: this congestion control cannot be set here\n", what.c_str());
      continue;
    }
    DelayLine::Shape shape;
    shape.delay = std::chrono::milliseconds(row.delayMs);
    bool keptUp = false;
    const Outcome outcome = StreamKeptUp(shape, std::chrono::seconds(3), keptUp);
    std::printf("%s: %s\n", what.c_str(), outcome.Describe().c_str());
    ExpectExactlyTheCountedOnesMissed(outcome);
    if (!keptUp) {
      std::printf("%s: not judged, the machine kept the test's threads from running\n",
                  what.c_str());
      continue;
    }
    EXPECT_EQ(outcome.dropped, 0u) << outcome.Describe();
    EXPECT_EQ(outcome.arrived, outcome.sent) << outcome.Describe();
  }
}

// A line of 8 Mbit/s carries about 60 % of the stream: the sender drops
// what the link cannot take, and what it counts is exactly what the server
// misses; everything else arrives, in order.
TEST_F(SenderOverARoundTripChild, ALinkSlowerThanTheStreamDropsAndCountsExactlyWhatTheServerMisses) {
  DelayLine::Shape shape;
  shape.delay = std::chrono::milliseconds(25);
  shape.bitsPerSecond = 8000000;
  bool keptUp = false;
  const Outcome outcome = StreamKeptUp(shape, std::chrono::seconds(4), keptUp);
  std::printf("8 Mbit/s, 25 ms one way: %s\n", outcome.Describe().c_str());
  EXPECT_GT(outcome.dropped, 0u) << outcome.Describe();
  ExpectExactlyTheCountedOnesMissed(outcome);
}

}  // namespace
