// The receiver under network jitter, in simulated time: packets of 1 ms
// leave a sender every millisecond, each arrives late by a random delay
// (so they overtake each other), some are lost, a redundant path may carry
// every packet again a little later, and the mixer pulls 1 ms every
// millisecond. What the pulls give shows which packets were played; the
// stretch buffer's own pull errors count its underflows.
//
// JITTER_SECONDS (default 60) lengthens the runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "metrics/metric_family.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/receive/rtp_stretch_receiver.h"
#include "stretch/rtp_metrics_labels.h"
#include "support/test_environment.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using Network::Packet;
using Network::RtpInQueueEvent;
using Network::RtpStretchReceiver;

constexpr unsigned kFrames = 16;  // 1 ms at 16 kHz
// Samples name their packet: (seq mod kCycle) x 16 + k + 1.
constexpr unsigned kCycle = 2000;

std::int64_t gSimUs = 0;
std::int64_t SimNow() { return gSimUs; }

std::unique_ptr<Packet> SimPacket(std::uint32_t seq) {
  auto packet = std::make_unique<Packet>();
  packet->SetDataSize(12 + 2 * kFrames);
  std::uint8_t* p = packet->GetDataPtr();
  auto& header = Network::RtpHeader::Over(p);
  header.Clear(2);
  header.SetPayloadType(static_cast<Network::RtpPayloadType>(80));
  header.SetSeqNum(static_cast<std::uint16_t>(seq));
  header.SetTimestamp(seq * kFrames);
  for (unsigned k = 0; k < kFrames; ++k) {
    const auto v = static_cast<std::int16_t>((seq % kCycle) * kFrames + k + 1);
    p[12 + 2 * k] = std::uint8_t(v & 0xFF);
    p[13 + 2 * k] = std::uint8_t(v >> 8);
  }
  return packet;
}

struct Scenario {
  double jitterMs = 4;        // each arrival late by a delay uniform in [0, jitter]
  double lossProbability = 0;
  double redundantLagMs = -1;  // the redundant path's extra delay; none below 0
  double redundantJitterMs = 0;
  unsigned receiveDelayMs = 5;  // the device's defaults
  unsigned receiveDelayMaxMs = 9;
  unsigned seconds = 60;
  std::uint64_t seed = 20240611;
};

struct Figures {
  std::uint64_t sent = 0;
  std::uint64_t arrived = 0;  // on at least one path
  std::uint64_t played = 0;   // of those that arrived
  std::uint64_t underflows = 0;
  std::uint64_t emptyDelivered = 0;
  std::uint64_t lateDropped = 0;
  std::uint32_t window = 0;

  std::uint64_t Silenced() const { return arrived - played; }
  std::string Text() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%llu sent, %llu arrived, %llu of them silenced (%.2f %%), %llu underflows, "
                  "%llu positions given up, %llu late packets dropped, window %u",
                  (unsigned long long)sent, (unsigned long long)arrived,
                  (unsigned long long)Silenced(), 100.0 * double(Silenced()) / double(arrived),
                  (unsigned long long)underflows, (unsigned long long)emptyDelivered,
                  (unsigned long long)lateDropped, window);
    return text;
  }
};

// The stretch buffer's pull errors since the receiver was made.
std::uint64_t PullErrors(const metrics::Registry& registry) {
  std::uint64_t errors = 0;
  for (const auto& family : registry.Collect()) {
    if (family.name != "total_rtp_errors") continue;
    for (const auto& metric : family.metrics) {
      const bool pulls =
          std::any_of(metric.labels.begin(), metric.labels.end(), [](const auto& label) {
            return label.name == metrics::LabelPullErrors.first &&
                   label.value == metrics::LabelPullErrors.second;
          });
      if (pulls && metric.VarType() == 0)
        errors += std::uint64_t(std::get<0>(metric.value).value);
    }
  }
  return errors;
}

Figures Simulate(const Scenario& net) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  auto netManager = Network::NetFactory::CreateNetManager(L"Sim.Net", true, 0, false);
  Network::PacketPipeManager pipes;
  auto rx = std::make_shared<RtpStretchReceiver>(registry, metrics::Labels{},
                                                 ComponentInfo{L"Sim"}, *netManager, &SimNow);
  Figures figures;
  rx->SetQueueEventObserver([&figures](RtpInQueueEvent e) {
    if (e == RtpInQueueEvent::EmptyDelivered) ++figures.emptyDelivered;
    if (e == RtpInQueueEvent::LateDropped) ++figures.lateDropped;
  });
  Network::RtpStretchReceiverInfo info;
  info.transport.Init(&pipes, L"sim");
  info.audioFormat = AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr);
  info.rtpFrameLengthMs = 1;
  // The buffer that plays what it was given, sample for sample.
  info.Type = Network::StretchBufferType::Bypass;
  info.transport.recvDelayMs = net.receiveDelayMs;
  info.transport.recvDelayMaxMs = net.receiveDelayMaxMs;
  info.inQueue.slotCount = 2;  // as the transceiver sets it
  gSimUs = 0;
  EXPECT_TRUE(rx->Init(info).IsOk());
  figures.window = rx->GetReorderWindow();
  auto pipe = pipes.GetPipe(L"sim", 7);

  struct Arrival {
    double at;
    std::uint32_t seq;
  };
  std::vector<Arrival> arrivals;
  const std::uint32_t packets = net.seconds * 1000;
  std::mt19937_64 random(net.seed);
  std::uniform_real_distribution<double> jitter(0.0, net.jitterMs);
  std::uniform_real_distribution<double> redundantJitter(0.0, net.redundantJitterMs);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::vector<bool> arrived(packets, false);
  for (std::uint32_t seq = 0; seq < packets; ++seq) {
    const double sent = seq;
    if (chance(random) >= net.lossProbability) {
      arrivals.push_back({sent + jitter(random), seq});
      arrived[seq] = true;
    }
    if (net.redundantLagMs >= 0 && chance(random) >= net.lossProbability) {
      arrivals.push_back({sent + net.redundantLagMs + redundantJitter(random), seq});
      arrived[seq] = true;
    }
  }
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.at < b.at; });

  std::vector<bool> played(packets, false);
  auto block =
      media::AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 16000, 1, nullptr),
                                   media::SampleCounter(kFrames));
  std::size_t next = 0;
  const std::uint32_t pulls = packets + 100;
  std::uint64_t underflowsBefore = 0, underflowsAfter = 0;
  for (std::uint32_t pull = 0; pull < pulls; ++pull) {
    const double now = pull;
    // Underflows while the measured packets are due.
    if (pull == 100 + net.receiveDelayMs) underflowsBefore = PullErrors(registry);
    if (pull == packets - 100 + net.receiveDelayMs) underflowsAfter = PullErrors(registry);
    for (; next < arrivals.size() && arrivals[next].at <= now; ++next) {
      gSimUs = std::int64_t(arrivals[next].at * 1000.0);
      pipe->Send(SimPacket(arrivals[next].seq));
    }
    gSimUs = std::int64_t(now * 1000.0);
    rx->RecvAudio(*block);
    const auto* f = reinterpret_cast<const float*>(block->GetMemoryPtr());
    for (unsigned k = 0; k < kFrames; ++k) {
      const long v = std::lround(f[k] * 32768.0f);
      if (v <= 0) continue;
      const long cycleSeq = (v - 1) / long(kFrames);
      // The packet of that name closest to the one due now.
      const double due = now - net.receiveDelayMs;
      const long turns = std::lround((due - double(cycleSeq)) / kCycle);
      const long seq = cycleSeq + turns * long(kCycle);
      if (seq >= 0 && seq < long(packets)) played[std::size_t(seq)] = true;
    }
  }
  pipe->Release(7);
  rx->Deinit();
  figures.underflows = underflowsAfter - underflowsBefore;
  // The first and last 100 ms are the stream's start and end.
  for (std::uint32_t seq = 100; seq + 100 < packets; ++seq) {
    ++figures.sent;
    if (!arrived[seq]) continue;
    ++figures.arrived;
    if (played[seq]) ++figures.played;
  }
  return figures;
}

unsigned Seconds() {
  const char* text = std::getenv("JITTER_SECONDS");
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? unsigned(value) : 60;
}

// Delays of 0 to 4 ms with a receive delay of 5 ms: the packets overtake
// each other by up to four positions, and every one of them must be played.
TEST(RtpReceiveJitter, APacketWithinTheReceiveDelayIsPlayedWhateverItsOrder) {
  for (const double jitterMs : {2.0, 4.0}) {
    Scenario net;
    net.jitterMs = jitterMs;
    net.seconds = Seconds();
    const Figures figures = Simulate(net);
    std::printf("[ figures  ] jitter 0-%.0f ms, receive delay %u ms: %s\n", jitterMs,
                net.receiveDelayMs, figures.Text().c_str());
    EXPECT_EQ(figures.arrived, figures.sent);
    EXPECT_EQ(figures.Silenced(), 0u) << figures.Text();
    EXPECT_EQ(figures.underflows, 0u) << figures.Text();
  }
}

// The redundant path carries every packet again 3 ms after the main one; a
// packet the main path lost comes through the redundant one in time.
TEST(RtpReceiveJitter, ARedundantCopyWithinTheReceiveDelayFillsALoss) {
  Scenario net;
  net.jitterMs = 0.5;
  net.redundantLagMs = 3;
  net.redundantJitterMs = 0.5;
  net.lossProbability = 0.01;  // on each path
  net.seconds = Seconds();
  const Figures figures = Simulate(net);
  std::printf("[ figures  ] redundant copy 3 ms behind, 1 %% loss a path: %s\n",
              figures.Text().c_str());
  EXPECT_EQ(figures.Silenced(), 0u) << figures.Text();
  EXPECT_EQ(figures.underflows, 0u) << figures.Text();
}

}  // namespace
