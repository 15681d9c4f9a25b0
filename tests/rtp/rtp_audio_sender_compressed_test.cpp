// The compressed sender: encoded packets as single RTP packets or trains of
// fragments, their timestamps, the payload type by protocol version, and
// streams it refuses.

#include "rtp/send/rtp_audio_sender_compressed.h"

#include <gtest/gtest.h>

#include <numeric>

#include "media/buffer/audio_buffer.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/opus_parameters.h"
#include "sender_test_support.h"
#include "support/allocation_counter.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using media::SampleCounter;
using namespace rtp_test;

// Reaches the packet handler, so that encoded packets of any size can be
// handed in.
class CompressedSender : public Network::RtpAudioSenderCompressed {
 public:
  using RtpAudioSenderCompressed::_onEncryptedDataReady;
  using RtpAudioSenderCompressed::RtpAudioSenderCompressed;
};

AudioFormat Opus(unsigned rate, unsigned channels) {
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->FrameSize = opus::FrameSize::Ms20;
  return AudioFormat(AudioCodecType::OPUS, rate, channels, pars);
}

AudioFormat CompressedPcm(unsigned channels) {
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->FrameLengthMs = 1;
  return AudioFormat(AudioCodecType::CompressedPCM, 16000, channels, pars);
}

AudioFormat G726() {
  auto pars = std::make_shared<media::G726AudioCodecParameters>();
  pars->SetBitrate(g726::BitrateType::Rate32Kbit);
  pars->SetPacking(g726::PackingType::Left);
  pars->SetEncoding(g726::EncodingType::Linear);
  pars->FrameSizeSamples = 80;
  return AudioFormat(AudioCodecType::G726, 8000, 1, pars);
}

class CompressedSenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<CompressedSender> MakeSender() {
    return std::make_unique<CompressedSender>(registry_, metrics::Labels{}, ComponentInfo{L"Test"},
                                              *net_);
  }
  std::unique_ptr<CompressedSender> UdpSender(Network::RtpAudioSenderInfo info) {
    info.transport.Init(L"127.0.0.1", L"", 0);
    info.transport.addr.Set(port_.Address());
    auto sender = MakeSender();
    EXPECT_TRUE(sender->Init(info).IsOk());
    return sender;
  }
  std::vector<Captured> Drain() {
    std::vector<Captured> out;
    for (Captured c; port_.Receive(c, 200);) out.push_back(c);
    return out;
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  UdpPort port_;
};

TEST_F(CompressedSenderTest, LargePacketsTravelAsFragmentsOfOneTimestamp) {
  const struct {
    unsigned encoded;
    std::vector<unsigned> datagrams;
  } cases[] = {
      {1460, {1472}},
      {1461, {1472, 29}},
      {2903, {1472, 1471}},
      {2904, {1472, 1472, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    auto sender = UdpSender(SenderInfo(Opus(48000, 2), 5, std::nullopt));
    std::vector<std::uint8_t> data(c.encoded);
    std::iota(data.begin(), data.end(), std::uint8_t(0));
    sender->_onEncryptedDataReady(data.data(), c.encoded, 960);
    sender->_onEncryptedDataReady(data.data(), 100, 960);
    const std::vector<Captured> got = Drain();
    ASSERT_EQ(got.size(), c.datagrams.size() + 1);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
      const Captured& p = got[i];
      EXPECT_EQ(p.bytes.size(), c.datagrams[i]);
      EXPECT_EQ(p.Seq(), i);
      EXPECT_EQ(p.Ts(), 0u);
      EXPECT_EQ(p.PayloadType(), 81);
      const bool fragmented = c.datagrams.size() > 1;
      EXPECT_EQ(p.Ext(), fragmented);
      if (!fragmented) {
        joined.insert(joined.end(), p.bytes.begin() + 12, p.bytes.end());
        continue;
      }
      EXPECT_EQ(p.bytes[0], 0x90);
      const std::vector<std::uint8_t> fields(p.bytes.begin() + 12, p.bytes.begin() + 20);
      EXPECT_EQ(fields, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, std::uint8_t(i), 0,
                                                   std::uint8_t(c.datagrams.size())}));
      joined.insert(joined.end(), p.bytes.begin() + 20, p.bytes.end());
    }
    EXPECT_EQ(joined, data);
    // The next packet follows with the frames the first covered.
    EXPECT_EQ(got.back().Ts(), 960u);
    EXPECT_EQ(got.back().Seq(), c.datagrams.size());
    EXPECT_FALSE(got.back().Ext());
  }
}

TEST_F(CompressedSenderTest, OverThePipeNothingIsFragmented) {
  PipeCapture capture(L"rtp");
  Network::RtpAudioSenderInfo info = SenderInfo(Opus(48000, 2), 5, std::nullopt);
  info.transport.Init(&capture.Manager(), L"rtp");
  auto sender = MakeSender();
  ASSERT_TRUE(sender->Init(info).IsOk());
  std::vector<std::uint8_t> data(1461, 7);
  sender->_onEncryptedDataReady(data.data(), 1461, 960);
  ASSERT_EQ(capture.packets.size(), 1u);
  EXPECT_EQ(capture.packets[0].bytes.size(), 1473u);
  EXPECT_FALSE(capture.packets[0].Ext());
  EXPECT_EQ(capture.packets[0].Ssrc(), 0u);
}

TEST_F(CompressedSenderTest, PayloadTypeFollowsThePlanOrTheDynamicType) {
  const struct {
    const char* name;
    AudioFormat format;
    unsigned version;
    std::optional<std::uint16_t> dynamic;
    unsigned expected;
  } cases[] = {
      {"Opus, version 5", Opus(48000, 2), 5, 99, 81},
      {"compressed PCM, version 5", CompressedPcm(4), 5, std::nullopt, 82},
      {"G.726, version 5, dynamic", G726(), 5, 0x1E5, 0x65},
      {"G.726, version 5, none", G726(), 5, std::nullopt, 0},
      {"G.726, version 4", G726(), 4, 99, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network::RtpAudioSenderInfo info = SenderInfo(c.format, c.version, std::nullopt);
    info.transportOption = c.dynamic;
    auto sender = UdpSender(info);
    std::uint8_t byte = 1;
    sender->_onEncryptedDataReady(&byte, 1, 80);
    const std::vector<Captured> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].PayloadType(), c.expected);
  }
}

TEST_F(CompressedSenderTest, EncodedStreamsStampEachPacketWithItsFirstFrame) {
  // Opus 20 ms at 48 kHz from 1 ms blocks: a packet every 20 blocks; the
  // compressed-PCM codec one packet per 1 ms block.
  const struct {
    const char* name;
    AudioFormat format;
    unsigned block, blocks, packets, step;
  } cases[] = {
      {"Opus", Opus(48000, 2), 48, 100, 5, 960},
      {"compressed PCM", CompressedPcm(17), 16, 10, 10, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sender = UdpSender(SenderInfo(c.format, 5, 1));
    const unsigned channels = c.format.GetNumberOfChannels();
    for (unsigned b = 0; b < c.blocks; ++b) {
      auto audio = Channels(channels, c.block, b * c.block);
      sender->SendAudio(ChannelPointers(audio), c.block);
    }
    const std::vector<Captured> got = Drain();
    ASSERT_EQ(got.size(), c.packets);
    for (unsigned i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Seq(), i);
      EXPECT_EQ(got[i].Ts(), i * c.step);
      EXPECT_EQ(got[i].Ssrc(), port_.Port());
    }

    sender->Deinit();
    auto audio = Channels(channels, 960);
    sender->SendAudio(ChannelPointers(audio), 960);
    EXPECT_TRUE(Drain().empty()) << "sent after Deinit";
  }
}

TEST_F(CompressedSenderTest, RefusesFormatsItCannotEncode) {
  const struct {
    const char* name;
    AudioFormat format;
    std::wstring message;
  } cases[] = {
      {"PCM", AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr),
       L"Can't init RtpAudioSenderCompressed with the following codec: " +
           AudioFormat(AudioCodecType::PCM16Fixed, 16000, 1, nullptr).GetCodecDecriptionString()},
      {"no parameters", AudioFormat(AudioCodecType::OPUS, 48000, 2, nullptr),
       L"Can't get codec parameters from compressed audio format."},
      {"no rate", AudioFormat(AudioCodecType::OPUS, 0, 2, nullptr),
       L"Can't initialize encoder with non-compressed format"},
      {"undefined type", AudioFormat(AudioCodecType::Undefined, 16000, 1, nullptr),
       L"Can't initialize RtpAudioSender: audio format is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network::RtpAudioSenderInfo info = SenderInfo(c.format, 5, std::nullopt);
    info.transport.Init(L"127.0.0.1", L"", port_.Port());
    auto sender = MakeSender();
    ErrInfo err = sender->Init(info);
    EXPECT_FALSE(err.IsOk());
    EXPECT_EQ(err.GetErrorStr(), c.message);
    err.Silent();
    auto audio = Channels(c.format.GetNumberOfChannels(), 960);
    sender->SendAudio(ChannelPointers(audio), 960);
  }
  EXPECT_TRUE(Drain().empty());
}

TEST_F(CompressedSenderTest, SteadyEncodingAllocatesNothing) {
  for (const AudioFormat& format : {Opus(48000, 2), CompressedPcm(17)}) {
    SCOPED_TRACE(int(format.GetCodecType()));
    auto sender = UdpSender(SenderInfo(format, 5, 1));
    const unsigned channels = format.GetNumberOfChannels();
    const unsigned block = format.GetSampleFrequency() / 1000;
    auto audio = Channels(channels, block);
    const std::vector<float*> pointers = ChannelPointers(audio);
    for (int i = 0; i < 60; ++i) sender->SendAudio(pointers, block);
    const LockReportsOff quiet;
    test_support::AllocationCounter counter;
    for (int i = 0; i < 200; ++i) sender->SendAudio(pointers, block);
    EXPECT_EQ(counter.Count(), 0u);
    Drain();
  }
}

}  // namespace
