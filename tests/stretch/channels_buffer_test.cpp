// The per-channel stretch buffer: channels pushed and pulled one by one
// warm up and fill by themselves, a whole-stream pull carries each
// channel's own state, and a channel that does not exist is refused.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "metrics/registry.h"
#include "stretch/channels_stretch_buffer.h"
#include "stretch/soxr_stretch_buffer.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

std::shared_ptr<Media::IAsyncStretchBuffer> TwoChannels(metrics::Registry& registry) {
  ContextShape wanted;
  wanted.type = Network::StretchBufferType::Channels;
  wanted.channels = 2;
  wanted.resampler = dsp::AudioResamplerType::None;
  return Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, Context(wanted));
}

TEST(RtpChannelsStretchBuffer, EachChannelWarmsUpByItselfAndTheWholePullCarriesThat) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  auto buffer = TwoChannels(registry);
  ASSERT_TRUE(buffer);
  const std::vector<float> one(kBlock, 0.25f), two(kBlock, 0.5f);
  std::vector<float> out(kBlock * 2);
  (void)buffer->PullData(out.data(), kBlock);
  // Channel 0 gets six blocks, channel 1 four: channel 0 warms up first.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(buffer->PushChannelData(0, one.data(), kBlock));
    if (i < 4) {
      ASSERT_TRUE(buffer->PushChannelData(1, two.data(), kBlock));
    }
    (void)buffer->PullData(out.data(), kBlock);
  }
  // Channel 0 is served, channel 1 still warms up: its run is silence.
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + kBlock), one);
  EXPECT_EQ(std::vector<float>(out.begin() + kBlock, out.end()), std::vector<float>(kBlock, 0.0f));
  auto channel0 = std::dynamic_pointer_cast<const Media::SoxrStretchBuffer>(
      std::static_pointer_cast<Media::RtpChannelsStretchBuffer>(buffer)->GetChannelBuffer(0));
  ASSERT_TRUE(channel0);
  EXPECT_EQ(channel0->GetWorkingState(), Media::SoxrStretchBuffer::Ready);

  EXPECT_EQ(buffer->GetMinMaxNumElems(), (std::pair<std::uint32_t, std::uint32_t>{64, 80}));
  EXPECT_EQ(buffer->GetNumElems(), 80);
  // A channel pulled alone.
  std::vector<float> alone(kBlock);
  EXPECT_TRUE(buffer->PullChannelData(0, alone.data(), kBlock));
  EXPECT_EQ(alone, one);
  EXPECT_EQ(buffer->GetMinMaxNumElems(), (std::pair<std::uint32_t, std::uint32_t>{64, 64}));
}

TEST(RtpChannelsStretchBuffer, AChannelThatDoesNotExistIsRefused) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  auto buffer = TwoChannels(registry);
  std::vector<float> block(kBlock * 2, 0.5f);
  (void)buffer->PullData(block.data(), kBlock);
  EXPECT_FALSE(buffer->PushChannelData(2, block.data(), kBlock));
  EXPECT_FALSE(buffer->PullChannelData(2, block.data(), kBlock));
  EXPECT_EQ(buffer->GetMinMaxNumElems(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  auto* channels = static_cast<Media::RtpChannelsStretchBuffer*>(buffer.get());
  EXPECT_FALSE(channels->GetChannelBuffer(2));
}

}  // namespace
}  // namespace stretch_test
