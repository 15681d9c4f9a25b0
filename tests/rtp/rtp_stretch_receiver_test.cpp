// The stretch receiver: what it accepts, how gaps and resets reach the
// stretch buffer, the input state with its one-second timeout, the main and
// redundant sockets feeding one stream, and the streams it refuses.

#include "rtp/receive/rtp_stretch_receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "rtp/packet/rtp_header.h"
#include "sender_test_support.h"

namespace {

using media::AudioBuffer;
using media::AudioCodecType;
using media::AudioFormat;
using Network::Packet;
using Network::RtpInQueueEvent;
using Network::RtpStretchReceiver;
using Network::RtpStretchReceiverEvent;
using Network::RtpStretchReceiverInfo;

std::atomic<std::int64_t> fakeNowUs{1000000000};
std::int64_t FakeNow() { return fakeNowUs.load(); }

// The payload type every PCM stream travels as under today's plan.
constexpr unsigned kPcm = 80;

// A PCM16 packet (mono, 16 frames, payload type `pt`) whose samples are
// seq * 16 + k + 1.
std::unique_ptr<Packet> Pcm16Packet(std::uint16_t seq, unsigned pt = kPcm, unsigned frames = 16) {
  auto packet = std::make_unique<Packet>();
  packet->SetDataSize(12 + 2 * frames);
  std::uint8_t* p = packet->GetDataPtr();
  std::fill_n(p, 12 + 2 * frames, std::uint8_t{0});
  auto& header = Network::RtpHeader::Over(p);
  header.Clear(2);
  header.SetPayloadType(static_cast<Network::RtpPayloadType>(pt));
  header.SetSeqNum(seq);
  header.SetTimestamp(std::uint32_t(seq) * frames);
  for (unsigned k = 0; k < frames; ++k) {
    const auto v = static_cast<std::int16_t>(seq * 16 + k + 1);
    p[12 + 2 * k] = std::uint8_t(v & 0xFF);
    p[13 + 2 * k] = std::uint8_t(v >> 8);
  }
  return packet;
}

RtpStretchReceiverInfo PipeInfo(Network::PacketPipeManager& pipes, const AudioFormat& format) {
  RtpStretchReceiverInfo info;
  info.transport.Init(&pipes, L"rx");
  info.audioFormat = format;
  info.rtpFrameLengthMs = 1;
  info.Type = Network::StretchBufferType::Bypass;
  info.transport.recvDelayMs = 2;
  info.transport.recvDelayMaxMs = 20;
  info.inQueue.slotCount = 2;
  return info;
}

class ReceiverTest : public ::testing::Test {
 protected:
  std::shared_ptr<RtpStretchReceiver> Make() {
    auto rx = std::make_shared<RtpStretchReceiver>(registry_, metrics::Labels{},
                                                   ComponentInfo{L"Test"}, *net_, &FakeNow);
    rx->SetEventHandler([this](RtpStretchReceiverEvent e) { events_.push_back(e); });
    rx->SetQueueEventObserver([this](RtpInQueueEvent e) { queueEvents_.push_back(e); });
    return rx;
  }
  void Feed(std::unique_ptr<Packet> packet) {
    if (!pipe_) pipe_ = pipes_.GetPipe(L"rx", 99);
    pipe_->Send(std::move(packet));
  }
  // One pulled block of `frames` mono frames as 16-bit values.
  std::vector<int> Pull(RtpStretchReceiver& rx, unsigned frames = 16) {
    auto block = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 16000, 1, nullptr),
                                       media::SampleCounter(frames));
    rx.RecvAudio(*block);
    const auto* f = reinterpret_cast<const float*>(block->GetMemoryPtr());
    std::vector<int> out;
    for (unsigned k = 0; k < frames; ++k) out.push_back(int(std::lround(f[k] * 32768.0f)));
    return out;
  }
  void TearDown() override {
    if (pipe_) pipe_->Release(99);
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  Network::PacketPipeManager pipes_;
  std::shared_ptr<Network::PacketPipe> pipe_;
  std::vector<RtpStretchReceiverEvent> events_;
  std::vector<RtpInQueueEvent> queueEvents_;
  const AudioFormat mono16_{AudioCodecType::PCM16Fixed, 16000, 1, nullptr};
};

// Where two runs part, for the failure message.
std::string FirstDifference(const std::vector<int>& got, const std::vector<int>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i])
      return "at " + std::to_string(i) + ": " + std::to_string(got[i]) + " for " +
             std::to_string(want[i]);
  return "none";
}

// Everything the pulls gave, past the buffer's silent pre-fill.
std::vector<int> Audible(const std::vector<int>& pulled) {
  auto first = std::find_if(pulled.begin(), pulled.end(), [](int v) { return v != 0; });
  return {first, pulled.end()};
}

TEST_F(ReceiverTest, PacketsInOrderReachTheMixerAndAGapBecomesOnePacketOfSilence) {
  auto rx = Make();
  ASSERT_TRUE(rx->Init(PipeInfo(pipes_, mono16_)).IsOk());
  // Packet 3 is lost: 4 and 5 wait in the window, then 6 gives up on 3.
  for (std::uint16_t seq : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}) Feed(Pcm16Packet(seq));
  std::vector<int> pulled;
  for (int i = 0; i < 16; ++i)
    for (int v : Pull(*rx)) pulled.push_back(v);
  std::vector<int> expected;
  for (int seq = 0; seq <= 10; ++seq)
    for (int k = 0; k < 16; ++k) expected.push_back(seq == 3 ? 0 : seq * 16 + k + 1);
  std::vector<int> audible = Audible(pulled);
  ASSERT_GE(audible.size(), expected.size());
  audible.resize(expected.size());
  EXPECT_TRUE(audible == expected) << FirstDifference(audible, expected);
  EXPECT_EQ(std::count(queueEvents_.begin(), queueEvents_.end(), RtpInQueueEvent::EmptyDelivered),
            1);
}

TEST_F(ReceiverTest, OnlyTheStreamsPayloadTypeIsTaken) {
  const struct {
    const char* name;
    std::optional<std::uint16_t> dynamicType;
    unsigned sentType;
    bool taken;
  } rows[] = {
      {"the expected type", {}, kPcm, true},
      {"a PCM type of an older plan", {}, 107, false},
      {"a compressed type", {}, 81, false},
      {"dynamic type matches the low 7 bits", 0x60, 0x60, true},
      {"dynamic type elsewhere", 0x60, 107, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto rx = Make();
    auto info = PipeInfo(pipes_, mono16_);
    info.transportOption = row.dynamicType;
    ASSERT_TRUE(rx->Init(info).IsOk());
    Feed(Pcm16Packet(0, row.sentType));
    EXPECT_EQ(rx->GetInputState(),
              row.taken ? RtpStretchReceiver::Ok : RtpStretchReceiver::Undetermined);
    EXPECT_EQ(rx->GetSamplePosition(), row.taken && !row.dynamicType ? 16u : 0u);
  }
}

TEST_F(ReceiverTest, TheStreamIsLostAfterOneSecondWithoutPacketsAndBackWithTheNext) {
  auto rx = Make();
  ASSERT_TRUE(rx->Init(PipeInfo(pipes_, mono16_)).IsOk());
  EXPECT_FALSE(rx->_GetInputStreamState());
  Feed(Pcm16Packet(0));
  EXPECT_TRUE(rx->_GetInputStreamState());
  fakeNowUs += RtpStretchReceiver::kInputTimeoutUs - 1;
  Pull(*rx);
  EXPECT_TRUE(rx->_GetInputStreamState());
  fakeNowUs += 1;
  Pull(*rx);  // a stream that stopped for exactly one second is lost
  EXPECT_FALSE(rx->_GetInputStreamState());
  Feed(Pcm16Packet(1));
  EXPECT_TRUE(rx->_GetInputStreamState());
  EXPECT_EQ(events_, (std::vector<RtpStretchReceiverEvent>{RtpStretchReceiverEvent::StreamOk,
                                                           RtpStretchReceiverEvent::StreamLost,
                                                           RtpStretchReceiverEvent::StreamOk}));
}

TEST_F(ReceiverTest, AResynchronisedStreamRestartsTheMediaClock) {
  auto rx = Make();
  ASSERT_TRUE(rx->Init(PipeInfo(pipes_, mono16_)).IsOk());
  for (std::uint16_t seq : {0, 1, 2}) Feed(Pcm16Packet(seq));
  EXPECT_EQ(rx->GetSamplePosition(), 48u);
  Feed(Pcm16Packet(5000));  // far ahead: a new stream
  EXPECT_EQ(rx->GetSamplePosition(), 16u);
}

TEST_F(ReceiverTest, StreamsThatCannotBeReceivedAreRefusedAtInit) {
  auto mpegPars = AudioFormat::CreateCodecParameters(AudioCodecType::MP3);
  auto cpcm = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  cpcm->FrameLengthMs = 1;
  const struct {
    const char* name;
    AudioFormat format;
    bool pipe;
    const wchar_t* error;
  } rows[] = {
      {"MPEG has no packet renderer", AudioFormat(AudioCodecType::MP3, 48000, 2, mpegPars), true,
       L"renderer"},
      {"UDP without an address", mono16_, false, L"None of sockets could be opened"},
      {"compressed PCM is received", AudioFormat(AudioCodecType::CompressedPCM, 16000, 2, cpcm),
       true, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto rx = Make();
    auto info = PipeInfo(pipes_, row.format);
    if (!row.pipe) info.transport = {};
    const ErrInfo err = rx->Init(info);
    if (row.error == nullptr) {
      EXPECT_TRUE(err.IsOk()) << err.GetErrorText();
    } else {
      EXPECT_FALSE(err.IsOk());
      EXPECT_NE(err.GetErrorText().find(row.error), std::wstring::npos) << err.GetErrorText();
    }
  }
}

void SendTo(int fd, std::uint16_t port, const Packet& packet) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  ::sendto(fd, packet.GetDataPtr(), packet.GetDataSize(), 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

// Two UDP sockets on 127.0.0.1 carry the same stream; the main one stops
// half way and the redundant one goes on alone.
TEST_F(ReceiverTest, TheRedundantSocketTakesOverWithoutAGap) {
  const std::uint16_t mainPort = rtp_test::FreeUdpPort();
  const std::uint16_t redundantPort = rtp_test::FreeUdpPort();
  auto rx = std::make_shared<RtpStretchReceiver>(registry_, metrics::Labels{},
                                                 ComponentInfo{L"Test"}, *net_, &FakeNow);
  std::atomic<int> gaps{0};
  rx->SetQueueEventObserver([&gaps](RtpInQueueEvent e) {
    if (e == RtpInQueueEvent::EmptyDelivered) ++gaps;
  });
  auto info = PipeInfo(pipes_, mono16_);
  info.transport = {};
  info.transport.addr.Set(L"127.0.0.1", mainPort);
  info.transport.addr2.Set(L"127.0.0.1", redundantPort);
  info.transport.recvDelayMs = 2;
  info.transport.recvDelayMaxMs = 200;
  ASSERT_TRUE(rx->Init(info).IsOk());
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<int> pulled;
  for (std::uint16_t seq = 0; seq < 100; ++seq) {
    auto packet = Pcm16Packet(seq);
    if (seq < 50) SendTo(fd, mainPort, *packet);
    SendTo(fd, redundantPort, *packet);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rx->GetSamplePosition() < (seq + 1u) * 16u &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(rx->GetSamplePosition(), (seq + 1u) * 16u) << seq;
    for (int v : Pull(*rx)) pulled.push_back(v);
  }
  ::close(fd);
  for (int i = 0; i < 8; ++i)
    for (int v : Pull(*rx)) pulled.push_back(v);
  rx->Deinit();
  EXPECT_EQ(gaps.load(), 0);
  std::vector<int> expected;
  for (int k = 1; k <= 1600; ++k) expected.push_back(k);
  std::vector<int> audible = Audible(pulled);
  ASSERT_GE(audible.size(), expected.size());
  audible.resize(expected.size());
  EXPECT_TRUE(audible == expected) << FirstDifference(audible, expected);
}

}  // namespace
