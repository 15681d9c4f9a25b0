// What the socket thread allocates for each datagram of a steady PCM
// stream over UDP on 127.0.0.1, from the read to the stretch buffer: the
// plain and the self-reopening socket, into the plain and the resampling
// buffer. Counted on the socket thread itself, by a media-clock target that
// the receiver calls once per packet it pushes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/format/audio_format.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/receive/rtp_stretch_receiver.h"
#include "sender_test_support.h"
#include "support/allocation_counter.h"
#include "support/patience.h"

namespace {

using media::AudioBuffer;
using media::AudioCodecType;
using media::AudioFormat;
using Network::RtpStretchReceiver;

// The socket thread's allocation count at each packet the receiver pushes.
class AllocationProbe : public Network::ISyncTarget {
 public:
  explicit AllocationProbe(std::size_t packets) : readings_(packets) {}
  void OnSync(Network::ISyncSource*, long long, int) override {
    std::size_t const at = taken_.load(std::memory_order_relaxed);
    if (at == readings_.size()) return;
    readings_[at] = test_support::ThreadAllocations();
    taken_.store(at + 1, std::memory_order_release);
  }
  std::size_t Taken() const { return taken_.load(std::memory_order_acquire); }
  // Allocations per packet between the `from`th reading and the last.
  double PerPacket(std::size_t from) const {
    std::size_t const last = Taken() - 1;
    return double(readings_[last] - readings_[from]) / double(last - from);
  }
  // Packets after the `from`th during whose way the thread allocated.
  std::size_t Allocating(std::size_t from) const {
    std::size_t count = 0;
    for (std::size_t i = from + 1; i < Taken(); ++i) count += readings_[i] != readings_[i - 1];
    return count;
  }

 private:
  std::vector<std::uint64_t> readings_;
  std::atomic<std::size_t> taken_{0};
};

// A mono PCM16 datagram of 16 frames (payload type 80).
std::vector<std::uint8_t> Datagram(std::uint16_t seq) {
  std::vector<std::uint8_t> bytes(12 + 32, 0);
  auto& header = Network::RtpHeader::Over(bytes.data());
  header.Clear(2);
  header.SetPayloadType(static_cast<Network::RtpPayloadType>(80));
  header.SetSeqNum(seq);
  header.SetTimestamp(std::uint32_t(seq) * 16);
  for (unsigned k = 0; k < 16; ++k) bytes[12 + 2 * k + 1] = std::uint8_t(seq + k);
  return bytes;
}

TEST(ReceiveAllocations, TheSocketThreadAllocatesNothingPerDatagram) {
  struct Case {
    char const* what;
    bool selfReopening;
    Network::StretchBufferType buffer;
  };
  for (Case const& c :
       {Case{"plain socket, plain buffer", false, Network::StretchBufferType::Bypass},
        Case{"self-reopening socket, plain buffer", true, Network::StretchBufferType::Bypass},
        Case{"plain socket, resampling buffer", false, Network::StretchBufferType::Soxr}}) {
    SCOPED_TRACE(c.what);
    metrics::Registry registry;
    auto net = Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
    auto rx = std::make_shared<RtpStretchReceiver>(registry, metrics::Labels{},
                                                   ComponentInfo{L"Test"}, *net);
    constexpr std::size_t kPackets = 600;
    constexpr std::size_t kWarmUp = 100;
    AllocationProbe probe(kPackets);
    rx->AddTarget(&probe);
    std::uint16_t const port = rtp_test::FreeUdpPort();
    Network::RtpStretchReceiverInfo info;
    info.audioFormat = AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr);
    info.rtpFrameLengthMs = 1;
    info.Type = c.buffer;
    info.selfReopening = c.selfReopening;
    info.transport.addr.Set(L"127.0.0.1", port);
    info.transport.recvDelayMs = 5;
    info.transport.recvDelayMaxMs = 40;
    ASSERT_TRUE(rx->Init(info).IsOk());

    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    auto block = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 16000, 1, nullptr),
                                       media::SampleCounter(16));
    // One datagram at a time, each sent once the one before is in: the
    // stream's pace, whatever the machine's load.
    auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    for (std::uint16_t seq = 0; seq < kPackets; ++seq) {
      std::vector<std::uint8_t> const bytes = Datagram(seq);
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      while (probe.Taken() <= seq && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      ASSERT_GT(probe.Taken(), seq) << "datagram " << seq << " never reached the buffer";
      rx->RecvAudio(*block);
    }
    ::close(fd);
    rx->Deinit();
    double const perPacket = probe.PerPacket(kWarmUp);
    std::size_t const allocating = probe.Allocating(kWarmUp);
    std::printf("%s: %.2f allocations per datagram on the socket thread, %zu of %zu datagrams "
                "allocating\n",
                c.what, perPacket, allocating, kPackets - kWarmUp - 1);
    // A loaded machine may stretch a lock past its report, and the socket
    // manager writes its minute's statistics: such a record allocates on
    // the socket thread now and then, never for every datagram.
    EXPECT_LE(allocating, (kPackets - kWarmUp) / 100)
        << perPacket << " allocations per datagram on the socket thread";
  }
}

}  // namespace
