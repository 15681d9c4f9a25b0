// The ratio-following sender: a block of n frames leaves as about n / ratio
// frames through an ordinary sender, whatever form the block comes in, and
// blocks it cannot take send nothing.

#include "rtp/send/rtp_soxr_stretch_sender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "sender_test_support.h"

namespace {

using media::AudioBuffer;
using media::AudioCodecType;
using media::AudioFormat;
using Network::RtpSoxrStretchSender;
using namespace rtp_test;

class SoxrSenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<RtpSoxrStretchSender> Make(const AudioFormat& format) {
    auto sender = std::make_unique<RtpSoxrStretchSender>(registry_, metrics::Labels{},
                                                         ComponentInfo{L"Test"}, *net_);
    auto info = SenderInfo(format, 5, 1);
    info.transport.Init(&capture_.Manager(), L"rtp");
    EXPECT_TRUE(sender->Init(info).IsOk());
    return sender;
  }
  // Frames the captured packets carry (16-bit mono PCM).
  std::size_t FramesSent() const {
    std::size_t frames = 0;
    for (const auto& p : capture_.packets) frames += (p.bytes.size() - 12) / 2;
    return frames;
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  PipeCapture capture_{L"rtp"};
  const AudioFormat mono16_{AudioCodecType::PCM16Fixed, 16000, 1, nullptr};
};

TEST_F(SoxrSenderTest, BlocksLeaveStretchedByTheInverseOfTheRatio) {
  const double ratios[] = {1.0, 1.0 / 1.001, 1.001};
  for (const double ratio : ratios) {
    SCOPED_TRACE(ratio);
    capture_.packets.clear();
    auto sender = Make(mono16_);
    sender->SetIoRatio(ratio, 32);
    // The same 1 ms blocks as a buffer and as channel arrays.
    auto block = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 16000, 1, nullptr),
                                       media::SampleCounter(16));
    auto channels = Channels(1, 16);
    for (int i = 0; i < 5000; ++i) {
      sender->SendAudio(*block);
      sender->SendAudio(ChannelPointers(channels), 16);
    }
    EXPECT_EQ(sender->GetAppliedRatio(), ratio);
    // 160000 frames in; 1 per mille is 160 frames, ten packets. The last
    // packet may still be filling.
    const double expected = 160000 / ratio;
    EXPECT_NEAR(double(FramesSent()), expected, 24.0);
  }
}

// The ratio comes from a measurement that can go wrong; one that is no
// finite positive number leaves the ratio in force.
TEST_F(SoxrSenderTest, ARatioThatIsNoFinitePositiveNumberIsRefused) {
  auto sender = Make(mono16_);
  auto channels = Channels(1, 16);
  sender->SetIoRatio(1.001, 32);
  sender->SendAudio(ChannelPointers(channels), 16);
  for (const double ratio : {std::nan(""), HUGE_VAL, 0.0, -1.0}) {
    SCOPED_TRACE(ratio);
    sender->SetIoRatio(ratio, 32);
    sender->SendAudio(ChannelPointers(channels), 16);
    EXPECT_EQ(sender->GetAppliedRatio(), 1.001);
  }
}

TEST_F(SoxrSenderTest, BlocksItCannotTakeSendNothing) {
  auto sender = Make(mono16_);
  auto stereo = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 16000, 2, nullptr),
                                      media::SampleCounter(16));
  sender->SendAudio(*stereo);
  auto one = Channels(1, 16);
  sender->SendAudioChan(one[0].data(), 16, 0);
  EXPECT_TRUE(capture_.packets.empty());

  // Without an RTP frame length there is nothing to size the block by.
  RtpSoxrStretchSender unsized(registry_, metrics::Labels{}, ComponentInfo{L"Unsized"}, *net_);
  auto info = SenderInfo(mono16_, 5, std::nullopt);
  info.transport.Init(&capture_.Manager(), L"rtp");
  EXPECT_FALSE(unsized.Init(info).IsOk());
  info = SenderInfo(AudioFormat(), 5, 1);
  EXPECT_FALSE(unsized.Init(info).IsOk());
}

TEST_F(SoxrSenderTest, CompressedStreamsAreEncodedAfterResampling) {
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->FrameLengthMs = 1;
  auto sender = Make(AudioFormat(AudioCodecType::CompressedPCM, 16000, 17, pars));
  auto channels = Channels(17, 16);
  for (int i = 0; i < 20; ++i) sender->SendAudio(ChannelPointers(channels), 16);
  EXPECT_GE(capture_.packets.size(), 19u);
  for (const auto& p : capture_.packets) EXPECT_EQ(p.PayloadType(), 82);
}

}  // namespace
