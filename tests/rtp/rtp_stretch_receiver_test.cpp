// The stretch receiver: what it accepts, how gaps and resets reach the
// stretch buffer, the input state with its one-second timeout, the main and
// redundant sockets feeding one stream, and the streams it refuses.

#include "rtp/receive/rtp_stretch_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "dsp/convert/sample_convert.h"
#include "intercom/rtp/rtp_io.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"
#include "media/format/pcm_packet_header.h"
#include "metrics/registry.h"
#include "net/json/json_stream_demux.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "opus_tone.h"
#include "rtp/packet/rtp_header.h"
#include "sender_test_support.h"
#include "support/net/fake_udp_net.h"
#include "support/patience.h"
#include "support/test_environment.h"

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

void SendTo(int fd, std::uint16_t port, const Packet& packet);

// A PCM packet of `seq` as a conformant sender may dress it: `sources`
// contributing sources, a header extension of `extensionWords` words (none
// below 0) and `padding` bytes of padding.
std::vector<std::uint8_t> Dressed(std::uint16_t seq, unsigned sources, int extensionWords,
                                  unsigned padding) {
  auto plain = Pcm16Packet(seq);
  const std::uint8_t* p = plain->GetDataPtr();
  std::vector<std::uint8_t> out(p, p + 12);
  out[0] = std::uint8_t(out[0] | sources);
  for (unsigned k = 0; k < 4 * sources; ++k) out.push_back(0xC5);
  if (extensionWords >= 0) {
    out[0] |= 0x10;
    for (int b : {0xBE, 0xDE, 0, extensionWords}) out.push_back(std::uint8_t(b));
    for (int k = 0; k < 4 * extensionWords; ++k) out.push_back(0x7F);
  }
  out.insert(out.end(), p + 12, p + plain->GetDataSize());
  if (padding != 0) {
    out[0] |= 0x20;
    for (unsigned k = 1; k < padding; ++k) out.push_back(0x55);
    out.push_back(std::uint8_t(padding));
  }
  return out;
}

std::unique_ptr<Packet> DatagramOf(const std::vector<std::uint8_t>& bytes) {
  auto packet = std::make_unique<Packet>(std::uint32_t(bytes.size()));
  packet->Append(bytes.data(), std::uint32_t(bytes.size()));
  return packet;
}

// Each datagram goes in as packet 0, followed by an ordinary packet 1: what
// is played shows what was read of it, the receiver's count what it refused.
TEST_F(ReceiverTest, ConformantPacketsPlayTheirPayloadAndMalformedOnesAreDroppedAndCounted) {
  const auto with = [](std::vector<std::uint8_t> bytes, auto change) {
    change(bytes);
    return bytes;
  };
  const auto plain = Dressed(0, 0, -1, 0);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool played;
  } rows[] = {
      {"plain", plain, true},
      {"two contributing sources", Dressed(0, 2, -1, 0), true},
      {"an extension of three words", Dressed(0, 0, 3, 0), true},
      {"an empty extension", Dressed(0, 0, 0, 0), true},
      {"four bytes of padding", Dressed(0, 0, -1, 4), true},
      {"sources, extension and padding", Dressed(0, 15, 2, 7), true},
      {"version 0", with(plain, [](auto& b) { b[0] = 0x00; }), false},
      {"version 1", with(plain, [](auto& b) { b[0] = 0x40; }), false},
      {"version 3", with(plain, [](auto& b) { b[0] = 0xC0; }), false},
      {"no bytes", {}, false},
      {"shorter than the fixed header", std::vector<std::uint8_t>(plain.begin(), plain.begin() + 11),
       false},
      {"sources past the end", with(plain, [](auto& b) { b[0] |= 0x0F; }), false},
      {"an extension past the end", with(Dressed(0, 0, 3, 0), [](auto& b) { b[15] = 20; }), false},
      {"an extension bit without an extension header",
       with(std::vector<std::uint8_t>(plain.begin(), plain.begin() + 14),
            [](auto& b) { b[0] |= 0x10; }),
       false},
      {"padding longer than the payload", with(plain, [](auto& b) {
         b[0] |= 0x20;
         b.back() = 33;
       }),
       false},
      {"a padding count of 0", with(plain, [](auto& b) {
         b[0] |= 0x20;
         b.back() = 0;
       }),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto rx = Make();
    ASSERT_TRUE(rx->Init(PipeInfo(pipes_, mono16_)).IsOk());
    // The fixture's registry keeps one count for all the receivers.
    const long long malformed = rx->GetMalformedPackets(0);
    Feed(DatagramOf(row.bytes));
    Feed(Pcm16Packet(1));
    std::vector<int> pulled;
    for (int i = 0; i < 6; ++i)
      for (int v : Pull(*rx)) pulled.push_back(v);
    std::vector<int> expected;
    for (int v = row.played ? 1 : 17; v <= 32; ++v) expected.push_back(v);
    std::vector<int> audible = Audible(pulled);
    audible.resize(std::min(audible.size(), expected.size()));
    EXPECT_TRUE(audible == expected) << FirstDifference(audible, expected);
    EXPECT_EQ(rx->GetMalformedPackets(0) - malformed, row.played ? 0 : 1);
  }
}

// A lost packet leaves the silence it would have filled: the gap in the
// timestamps when they count frames, else the stream's packet length, never
// the length of some other packet.
TEST_F(ReceiverTest, ALostPacketLeavesTheFramesItWouldHaveCarried) {
  const struct {
    const char* name;
    unsigned firstFrames, laterFrames;
    bool timestampsCount;
    unsigned gapFrames;
  } rows[] = {
      {"an odd first packet, timestamps counting frames", 26, 16, true, 16},
      {"packets longer than configured", 20, 20, true, 20},
      {"timestamps that stand still", 26, 16, false, 16},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto rx = Make();
    ASSERT_TRUE(rx->Init(PipeInfo(pipes_, mono16_)).IsOk());
    std::uint32_t timestamp = 0;
    unsigned received = 0;
    for (std::uint16_t seq = 0; seq <= 6; ++seq) {
      const unsigned frames = seq == 0 ? row.firstFrames : row.laterFrames;
      auto packet = Pcm16Packet(seq, kPcm, frames);
      Network::RtpHeader::Over(packet->GetDataPtr()).SetTimestamp(row.timestampsCount ? timestamp : 0);
      timestamp += frames;
      if (seq == 3) continue;  // lost
      received += frames;
      Feed(std::move(packet));
    }
    EXPECT_EQ(std::count(queueEvents_.begin(), queueEvents_.end(), RtpInQueueEvent::EmptyDelivered),
              1);
    EXPECT_EQ(rx->GetSamplePosition(), received + row.gapFrames);
    queueEvents_.clear();
  }
}

// A missing packet is waited for while the buffer still holds the mixer's
// next pull: packet 1 comes after three later ones, but in time, and is
// played in its place; packet 5 never comes, and is given up at the first
// arrival that finds the buffer short of a pull, before the window is full.
TEST_F(ReceiverTest, AMissingPacketIsWaitedForWhileTheBufferHoldsTheNextPull) {
  auto rx = Make();
  auto info = PipeInfo(pipes_, mono16_);
  info.transport.recvDelayMs = 5;  // 80 frames, 5 packets
  ASSERT_TRUE(rx->Init(info).IsOk());
  EXPECT_EQ(rx->GetReorderWindow(), 5u);
  std::vector<int> pulled;
  const auto pull = [&](int blocks) {
    for (int i = 0; i < blocks; ++i)
      for (int v : Pull(*rx)) pulled.push_back(v);
  };
  const auto gaps = [&] {
    return std::count(queueEvents_.begin(), queueEvents_.end(), RtpInQueueEvent::EmptyDelivered);
  };
  Feed(Pcm16Packet(0));  // after 80 frames of silence
  pull(3);               // 48 frames held
  for (std::uint16_t seq : {2, 3, 4, 1}) Feed(Pcm16Packet(seq));
  EXPECT_EQ(gaps(), 0) << "packet 1 came in time";
  pull(6);
  Feed(Pcm16Packet(6));  // 16 frames held: the next pull is still served
  EXPECT_EQ(gaps(), 0);
  pull(1);
  Feed(Pcm16Packet(7));  // nothing held: 5 is given up
  EXPECT_EQ(gaps(), 1);
  Feed(Pcm16Packet(5));
  EXPECT_EQ(std::count(queueEvents_.begin(), queueEvents_.end(), RtpInQueueEvent::LateDropped), 1);
  std::vector<int> expected;
  for (int v = 1; v <= 5 * 16; ++v) expected.push_back(v);
  std::vector<int> audible = Audible(pulled);
  EXPECT_TRUE(audible == expected) << FirstDifference(audible, expected);
}

// A compressed-PCM packet of `frames` mono 16-bit frames, every sample
// `value`.
std::unique_ptr<Packet> CompressedPcmPacket(std::uint16_t seq, std::int16_t value,
                                            unsigned frames = 16) {
  auto packet = std::make_unique<Packet>();
  packet->SetDataSize(12 + 2 + 2 * frames);
  std::uint8_t* p = packet->GetDataPtr();
  auto& header = Network::RtpHeader::Over(p);
  header.Clear(2);
  header.SetPayloadType(static_cast<Network::RtpPayloadType>(82));
  header.SetSeqNum(seq);
  header.SetTimestamp(seq * frames);
  const media::PcmPacketHeaderNative native(AudioCodecType::PCM16Fixed, 1);
  std::memcpy(p + 12, &native, sizeof native);
  for (unsigned k = 0; k < frames; ++k) {
    p[14 + 2 * k] = std::uint8_t(value & 0xFF);
    p[15 + 2 * k] = std::uint8_t(std::uint16_t(value) >> 8);
  }
  return packet;
}

// A decoded frame longer than the receive delay goes into the plain FIFO,
// which admits no longer push, in pieces: every frame is played.
TEST_F(ReceiverTest, ACompressedFrameLongerThanTheReceiveDelayIsPlayedWhole) {
  auto cpcm = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  cpcm->FrameLengthMs = 4;  // 64 frames at 16 kHz, the delay 2 ms
  auto rx = Make();
  ASSERT_TRUE(
      rx->Init(PipeInfo(pipes_, AudioFormat(AudioCodecType::CompressedPCM, 16000, 1, cpcm))).IsOk());
  std::vector<int> pulled;
  for (std::uint16_t seq = 0; seq < 5; ++seq) {
    Feed(CompressedPcmPacket(seq, std::int16_t(100 * (seq + 1)), 64));
    for (int i = 0; i < 4; ++i)
      for (int v : Pull(*rx)) pulled.push_back(v);
  }
  for (int i = 0; i < 4; ++i)
    for (int v : Pull(*rx)) pulled.push_back(v);
  EXPECT_EQ(rx->GetSamplePosition(), 5u * 64u);
  std::vector<int> expected;
  for (int seq = 0; seq < 5; ++seq) expected.insert(expected.end(), 64, 100 * (seq + 1));
  std::vector<int> audible = Audible(pulled);
  ASSERT_GE(audible.size(), expected.size());
  audible.resize(expected.size());
  EXPECT_TRUE(audible == expected) << FirstDifference(audible, expected);
}

// A datagram may arrive on the socket thread the moment the socket opens:
// the receiver is whole by then, its decoder included.
TEST_F(ReceiverTest, APacketArrivingAsTheSocketOpensIsDecoded) {
  auto cpcm = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  cpcm->FrameLengthMs = 1;
  test_support::FakeUdpNet net;
  auto rx = std::make_shared<RtpStretchReceiver>(registry_, metrics::Labels{},
                                                 ComponentInfo{L"Test"}, net, &FakeNow);
  net.onOpen = [](test_support::FakeUdpNet::Sock& socket) {
    socket.Deliver(CompressedPcmPacket(0, 1000));
  };
  auto info = PipeInfo(pipes_, AudioFormat(AudioCodecType::CompressedPCM, 16000, 1, cpcm));
  info.transport = {};
  info.transport.addr.Set(L"127.0.0.1", 5004);
  info.transport.recvDelayMs = 2;
  info.transport.recvDelayMaxMs = 20;
  ASSERT_TRUE(rx->Init(info).IsOk());
  ASSERT_EQ(net.sockets.size(), 1u);
  EXPECT_EQ(rx->GetInputState(), RtpStretchReceiver::Ok);
  EXPECT_EQ(rx->GetSamplePosition(), 16u) << "the first packet must be decoded, not lost";
}

// The receive buffer holds a burst after a stall as long as the maximum
// delay: 150 packets of 1356 bytes pile up while the packet thread is held,
// more than the system's default buffer takes, and all of them reach the
// queue in order once it goes on.
TEST_F(ReceiverTest, ABurstAfterAStallReachesTheQueueWhole) {
  const AudioFormat format(AudioCodecType::PCM16Fixed, 48000, 14, nullptr);
  constexpr unsigned kFramesEach = 48;
  const auto packetOf = [&](std::uint16_t seq) {
    auto packet = std::make_unique<Packet>();
    packet->SetDataSize(12 + kFramesEach * 28);
    auto& header = Network::RtpHeader::Over(packet->GetDataPtr());
    header.Clear(2);
    header.SetPayloadType(static_cast<Network::RtpPayloadType>(kPcm));
    header.SetSeqNum(seq);
    header.SetTimestamp(seq * kFramesEach);
    return packet;
  };
  const std::uint16_t port = rtp_test::FreeUdpPort();
  auto rx = std::make_shared<RtpStretchReceiver>(registry_, metrics::Labels{},
                                                 ComponentInfo{L"Test"}, *net_, &FakeNow);
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
  rx->SetEventHandler([&](RtpStretchReceiverEvent e) {
    if (e != RtpStretchReceiverEvent::StreamOk) return;
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
  });
  std::atomic<int> gaps{0}, resets{0};
  rx->SetQueueEventObserver([&](RtpInQueueEvent e) {
    if (e == RtpInQueueEvent::EmptyDelivered) ++gaps;
    if (e == RtpInQueueEvent::FarAhead) ++resets;
  });
  RtpStretchReceiverInfo info;
  info.audioFormat = format;
  info.rtpFrameLengthMs = 1;
  info.Type = Network::StretchBufferType::Bypass;
  info.transport.addr.Set(L"127.0.0.1", port);
  info.transport.recvDelayMs = 100;
  info.transport.recvDelayMaxMs = 200;
  info.inQueue.slotCount = 2;
  ASSERT_TRUE(rx->Init(info).IsOk());
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  SendTo(fd, port, *packetOf(0));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held; }))
        << "the first packet never reached the receiver";
  }
  constexpr std::uint16_t kBurst = 150;
  for (std::uint16_t seq = 1; seq <= kBurst; ++seq) SendTo(fd, port, *packetOf(seq));
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  // Packets after the burst, one at a time: once each is in, everything of
  // the burst that the socket kept is in too.
  for (std::uint16_t seq = kBurst + 1; seq <= kBurst + 10; ++seq) {
    SendTo(fd, port, *packetOf(seq));
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (gaps.load() + resets.load() == 0 && rx->GetSamplePosition() < (seq + 1u) * kFramesEach &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::close(fd);
  const std::uint32_t position = rx->GetSamplePosition();
  rx->Deinit();
  EXPECT_EQ(position, (kBurst + 11u) * kFramesEach);
  EXPECT_EQ(gaps.load(), 0);
  EXPECT_EQ(resets.load(), 0) << "packets were lost in the socket (receive buffer asked: "
                              << rx->GetReceiveBufferBytes() << " bytes)";
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The server link's frames as its connection reads them: the link's
// demultiplexer cuts each out of the byte stream into a packet of the
// link's own pools and hands it to the receive pipe.
class LinkFrames : public Network::IJsonStreamSink {
 public:
  explicit LinkFrames(std::shared_ptr<Network::PacketPipe> pipe) : pipe_(std::move(pipe)) {}

  // One packet as a frame, read in three pieces as a socket might return
  // them; false when the demultiplexer stopped.
  bool Deliver(const std::vector<std::uint8_t>& packet) {
    std::vector<std::uint8_t> wire = {0xFF, 0x00, std::uint8_t(packet.size() & 0xFF),
                                      std::uint8_t(packet.size() >> 8)};
    wire.insert(wire.end(), packet.begin(), packet.end());
    const std::size_t cuts[] = {0, std::min<std::size_t>(wire.size(), 1001),
                                std::min<std::size_t>(wire.size(), 1008), wire.size()};
    for (int i = 0; i < 3; ++i) {
      ErrInfo error("LinkFrames", __FILE__, __LINE__);
      const auto size = static_cast<std::uint32_t>(cuts[i + 1] - cuts[i]);
      if (size != 0 && !demux_.Feed(wire.data() + cuts[i], size, *this, error)) {
        error.Silent();
        return false;
      }
    }
    return true;
  }

  bool OnJsonUnit(JSON::Value const&, std::vector<char>&) override { return true; }
  bool OnBinaryPacket(std::unique_ptr<Packet> packet) override {
    pipe_->Send(std::move(packet));
    return true;
  }
  bool OnUnitDropped(ErrInfo const&) override { return true; }

 private:
  std::shared_ptr<Network::PacketPipe> pipe_;
  Network::JsonStreamDemux demux_{nullptr};
};

// Samples that tell every frame and channel of a stream apart, none of
// them silent, in the stream's sample type.
std::vector<std::uint8_t> DistinctSamples(AudioCodecType type, std::size_t first,
                                          std::size_t count) {
  const media::PcmFormatInfo& info = media::GetPcmFormatInfo(type);
  std::vector<std::uint8_t> bytes(count * info.BytesPerSample);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = first + i;
    const auto v16 = static_cast<std::int16_t>(std::int32_t(n * 7919 % 65535) - 32767);
    std::uint8_t* at = bytes.data() + i * info.BytesPerSample;
    if (info.IsFloat && info.BitsPerSample == 64) {
      const double v = v16 / 32768.0 + double(n % 4096) * 0x1p-40;
      std::memcpy(at, &v, sizeof v);
    } else if (info.IsFloat) {
      const float v = float(v16) / 32768.0f;
      std::memcpy(at, &v, sizeof v);
    } else if (info.BitsPerSample == 32) {
      const std::int32_t v = std::int32_t(std::uint32_t(std::uint16_t(v16)) << 16 | (n & 0xFFFF));
      std::memcpy(at, &v, sizeof v);
    } else {
      std::memcpy(at, &v16, sizeof v16);
    }
  }
  return bytes;
}

// The floats the mixer must get for those samples.
std::vector<float> AsFloats(AudioCodecType type, const std::vector<std::uint8_t>& samples) {
  const media::PcmFormatInfo& info = media::GetPcmFormatInfo(type);
  std::vector<float> out(samples.size() / info.BytesPerSample);
  EXPECT_TRUE(dsp::CopyConvertSamples(out.data(), samples.data(), unsigned(out.size()), 1,
                                      info.BitsPerSample, info.IsFloat));
  return out;
}

// Over the server link a packet holds the whole packet length: at the
// device's 48 kHz with 17 channels a 1 ms packet of 16-bit samples is 1644
// bytes, past a datagram, and 5 ms of 32-bit samples past the link's frame
// pool. Every frame of every packet reaches the mixer, sample for sample.
TEST_F(ReceiverTest, TheServerLinksPacketsArePlayedWholeBitForBitAtEveryLength) {
  constexpr unsigned kChannels = 17, kRate = 48000, kBlock = 48;
  const struct {
    const char* name;
    AudioCodecType type;
    unsigned ms;
    std::uint32_t delayMs = 10, delayMaxMs = 40;
  } rows[] = {
      {"16-bit, 1 ms", AudioCodecType::PCM16Fixed, 1},
      {"16-bit, 5 ms", AudioCodecType::PCM16Fixed, 5},
      {"32-bit integers, 1 ms", AudioCodecType::PCM32Fixed, 1},
      {"32-bit integers, 5 ms", AudioCodecType::PCM32Fixed, 5},
      {"32-bit floats, 5 ms", AudioCodecType::PCM32Float, 5},
      {"64-bit floats, 5 ms", AudioCodecType::PCM64Float, 5},
      // The plain FIFO takes no push beyond its target delay.
      {"16-bit, 5 ms past a 2 ms receive delay", AudioCodecType::PCM16Fixed, 5, 2, 20},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const AudioFormat format(row.type, kRate, kChannels, nullptr);
    auto rx = Make();
    auto info = PipeInfo(pipes_, format);
    info.payloadProtocolVersion = Network::RtpPayloadProtocolVersion(5);
    info.rtpFrameLengthMs = row.ms;
    info.transport.recvDelayMs = row.delayMs;
    info.transport.recvDelayMaxMs = row.delayMaxMs;
    ASSERT_TRUE(rx->Init(info).IsOk());
    if (!pipe_) pipe_ = pipes_.GetPipe(L"rx", 99);
    LinkFrames link(pipe_);
    const auto type = Network::IRtpIo::AudioFormatToPayloadType(format, info.payloadProtocolVersion);
    const unsigned frames = row.ms * kRate / 1000;
    const std::size_t samplesEach = std::size_t(frames) * kChannels;

    constexpr unsigned kPackets = 40;
    std::vector<float> sent, pulled;
    const auto pull = [&](unsigned blocks) {
      for (unsigned b = 0; b < blocks; ++b) {
        auto block = AudioBuffer::Allocate(
            AudioFormat(AudioCodecType::PCM32Float, kRate, kChannels, nullptr),
            media::SampleCounter(kBlock));
        rx->RecvAudio(*block);
        const auto* f = reinterpret_cast<const float*>(block->GetMemoryPtr());
        pulled.insert(pulled.end(), f, f + kBlock * kChannels);
      }
    };
    for (unsigned seq = 0; seq < kPackets; ++seq) {
      std::vector<std::uint8_t> packet(12);
      auto& header = Network::RtpHeader::Over(packet.data());
      header.Clear(2);
      header.SetPayloadType(type);
      header.SetSeqNum(std::uint16_t(seq));
      header.SetTimestamp(seq * frames);
      const std::vector<std::uint8_t> samples =
          DistinctSamples(row.type, seq * samplesEach, samplesEach);
      packet.insert(packet.end(), samples.begin(), samples.end());
      const std::vector<float> floats = AsFloats(row.type, samples);
      sent.insert(sent.end(), floats.begin(), floats.end());
      ASSERT_TRUE(link.Deliver(packet));
      pull(frames / kBlock);
    }
    pull(info.transport.recvDelayMs * kRate / 1000 / kBlock + 2);  // what the buffer still holds

    EXPECT_EQ(rx->GetSamplePosition(), kPackets * frames) << "frames taken from the packets";
    const auto first = std::find_if(pulled.begin(), pulled.end(), [](float v) { return v != 0; });
    const auto audible = static_cast<std::size_t>(pulled.end() - first);
    ASSERT_GE(audible, sent.size()) << "frames played: " << audible / kChannels << " of "
                                    << sent.size() / kChannels;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < sent.size() && differ == 0; ++i)
      if (std::memcmp(&first[std::ptrdiff_t(i)], &sent[i], sizeof(float)) != 0) differ = i + 1;
    EXPECT_EQ(differ, 0u) << "first sample played otherwise: frame " << (differ - 1) / kChannels
                          << ", channel " << (differ - 1) % kChannels;
    std::wostringstream statistics;
    EXPECT_FALSE(rx->CollectStatistics(statistics)) << Narrow(statistics.str());
  }
}

// A packet whose payload the stream cannot take whole is not played in
// part: it is dropped, counted with the dropped packets and said in the log
// once, its time is kept as a lost packet's, and the packets around it play
// as sent.
TEST_F(ReceiverTest, APacketThatCannotBeTakenWholeIsDroppedCountedAndSaidOnce) {
  ScopedTestEnvironment env;
  auto cpcm = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  cpcm->FrameLengthMs = 1;
  const AudioFormat compressed(AudioCodecType::CompressedPCM, 16000, 1, cpcm);
  const auto shortPcm = [](std::uint16_t seq) {
    auto packet = Pcm16Packet(seq);
    packet->SetDataSize(12 + 1);  // half a frame
    return packet;
  };
  const struct {
    const char* name;
    AudioFormat format;
    std::function<std::unique_ptr<Packet>(std::uint16_t)> good, bad;
    const wchar_t* said;
  } rows[] = {
      {"PCM without a whole frame", mono16_, [](std::uint16_t seq) { return Pcm16Packet(seq); },
       shortPcm,
       L"Test.Receiver: RTP packet of 1 payload bytes dropped: not readable whole as PCM16Fixed "
       L"frames of 1 channels"},
      // 20 ms at 16 kHz is 320 frames.
      {"PCM longer than the maximum receive delay", mono16_,
       [](std::uint16_t seq) { return Pcm16Packet(seq); },
       [](std::uint16_t seq) { return Pcm16Packet(seq, kPcm, 321); },
       L"Test.Receiver: RTP packet of 642 payload bytes dropped: 321 frames, longer than the "
       L"receive buffer holds (320)"},
      {"a compressed frame longer than the stream's", compressed,
       [](std::uint16_t seq) { return CompressedPcmPacket(seq, 1000); },
       [](std::uint16_t seq) {
         auto packet = CompressedPcmPacket(seq, 1000);
         packet->SetDataSize(12 + 2 + 64);  // 32 frames where a packet holds 16
         return packet;
       },
       L"Test.Receiver: RTP packet of 66 payload bytes dropped: no frame of the stream's "
       L"CompressedPCM (32 frames read, a frame holds 1 to 16)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env.Log().Clear();
    auto rx = Make();
    ASSERT_TRUE(rx->Init(PipeInfo(pipes_, row.format)).IsOk());
    std::wostringstream before;
    (void)rx->CollectStatistics(before);
    Feed(row.good(0));
    Feed(row.bad(1));
    Feed(row.bad(2));
    Feed(row.good(3));
    EXPECT_EQ(rx->GetSamplePosition(), 64u) << "frames pushed: two packets and two of silence";
    std::wostringstream statistics;
    ASSERT_TRUE(rx->CollectStatistics(statistics));
    EXPECT_NE(statistics.str().find(L"rtp_drops=2,"), std::wstring::npos) << env.Log().Dump();
    std::vector<std::wstring> said;
    for (const std::wstring& text : env.Log().Texts())
      if (text.find(L"dropped:") != std::wstring::npos) said.push_back(text);
    ASSERT_EQ(said.size(), 1u) << env.Log().Dump();
    EXPECT_EQ(said[0].rfind(row.said, 0), 0u) << env.Log().Dump();
  }
}

// A frame one of whose fragments was lost reaches the decoder as a header
// alone: Opus conceals it in its place, and no packet was refused.
TEST_F(ReceiverTest, AnOpusFrameMissingAFragmentIsConcealedNotRefused) {
  ScopedTestEnvironment env;
  const AudioFormat format = rtp_test::OpusMono(opus::FrameSize::Ms10);
  const std::vector<std::uint8_t> frame = rtp_test::OpusFrameOfTone(opus::FrameSize::Ms10);
  ASSERT_GT(frame.size(), 2u);
  auto rx = Make();
  const auto info = PipeInfo(pipes_, format);
  ASSERT_TRUE(rx->Init(info).IsOk());
  const auto type = Network::IRtpIo::AudioFormatToPayloadType(format, info.payloadProtocolVersion);
  constexpr unsigned kFrames = 6, kLost = 4;  // the first fragment of frame 2
  for (unsigned seq = 0; seq < 2 * kFrames; ++seq) {
    if (seq == kLost) continue;
    const unsigned index = seq % 2;
    std::vector<std::uint8_t> bytes(12);
    auto& header = Network::RtpHeader::Over(bytes.data());
    header.Clear(2);
    header.SetPayloadType(type);
    header.SetSeqNum(std::uint16_t(seq));
    header.SetTimestamp(seq / 2 * 480);
    header.SetExt(true);
    for (int b : {0, 1, 0, 0, 0, int(index), 0, 2}) bytes.push_back(std::uint8_t(b));
    const std::size_t half = frame.size() / 2;
    bytes.insert(bytes.end(), frame.begin() + std::ptrdiff_t(index == 0 ? 0 : half),
                 index == 0 ? frame.begin() + std::ptrdiff_t(half) : frame.end());
    Feed(DatagramOf(bytes));
  }
  EXPECT_EQ(rx->GetSamplePosition(), kFrames * 480) << "frames decoded and concealed";
  for (const std::wstring& text : env.Log().Texts())
    EXPECT_EQ(text.find(L"dropped:"), std::wstring::npos) << Narrow(text);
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
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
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
