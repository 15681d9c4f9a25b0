// The DMA frame: each channel lands in its word and comes back from it, the
// words the frame does not name keep what they held, the local channel goes
// to the headset or the speaker words, the marker is OR-ed into word 0, the
// float to word conversion saturates, and the dial with the server joins the
// local microphone to a board channel and a board channel to the local
// output without wrapping around at full scale.

#include "audio/dma/dma_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

namespace dma = VelClient::dma;

constexpr std::int32_t kSentinel = 0x5A5A5A5A;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The channels of a layout with channel c holding (c + 1) / 32 + frame / 4096.
struct Channels {
  explicit Channels(unsigned count) : data(count, std::vector<float>(dma::kBlockFrames)) {
    for (unsigned c = 0; c < count; ++c)
      for (unsigned i = 0; i < dma::kBlockFrames; ++i)
        data[c][i] = static_cast<float>(c + 1) / 32.0f + static_cast<float>(i) / 4096.0f;
    for (auto& channel : data) pointers.push_back(channel.data());
  }
  std::vector<std::vector<float>> data;
  std::vector<float*> pointers;
};

struct LayoutCase {
  unsigned channels;
  std::vector<unsigned> words;  // word of board channel c
};

std::vector<LayoutCase> Layouts() {
  return {
      {17, {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}},
      {8, {0, 16, 1, 17, 2, 18, 3, 19}},
  };
}

TEST(DmaFrameTest, BoardChannelsGoToTheirWordsAndTheOtherWordsKeepTheirContent) {
  for (auto const& layoutCase : Layouts()) {
    SCOPED_TRACE(layoutCase.channels);
    auto const layout = dma::FrameLayout::ForChannels(layoutCase.channels);
    Channels channels(layoutCase.channels);
    std::vector<std::int32_t> block(dma::kBlockWords, kSentinel);
    dma::OutputSettings settings;
    settings.headset = true;
    dma::WriteBlock(layout, block.data(), dma::kBlockFrames, channels.pointers.data(), settings);
    std::array<bool, 32> written{};
    for (unsigned c = 0; c < layoutCase.words.size(); ++c) written[layoutCase.words[c]] = true;
    if (layout.hasLocal) written[8] = written[9] = written[24] = written[25] = true;
    for (unsigned i = 0; i < dma::kBlockFrames; ++i) {
      std::int32_t const* frame = block.data() + i * dma::kFrameWords;
      for (unsigned c = 0; c < layoutCase.words.size(); ++c) {
        std::int32_t expected = dma::ToDmaWord(channels.data[c][i]);
        if (layoutCase.words[c] == 0) expected |= 0x40;
        ASSERT_EQ(frame[layoutCase.words[c]], expected) << "frame " << i << " channel " << c;
      }
      for (unsigned w = 0; w < 32; ++w)
        if (!written[w]) {
          ASSERT_EQ(frame[w], kSentinel) << "word " << w;
        }
    }
    // And back: every board channel reads its own samples (channel 0 with
    // the marker bits in its lowest bits).
    Channels back(layoutCase.channels);
    dma::ReadBlock(layout, block.data(), dma::kBlockFrames, back.pointers.data(), -1);
    for (unsigned c = 0; c < layoutCase.words.size(); ++c)
      for (unsigned i = 0; i < dma::kBlockFrames; ++i)
        ASSERT_NEAR(back.data[c][i], channels.data[c][i], 1e-6) << c << " " << i;
  }
}

TEST(DmaFrameTest, TheLocalChannelGoesToTheHeadsetOrTheSpeaker) {
  auto const layout = dma::FrameLayout::ForChannels(17);
  Channels channels(17);
  for (bool headset : {true, false}) {
    SCOPED_TRACE(headset);
    std::vector<std::int32_t> block(dma::kBlockWords, kSentinel);
    dma::OutputSettings settings;
    settings.headset = headset;
    dma::WriteBlock(layout, block.data(), dma::kBlockFrames, channels.pointers.data(), settings);
    for (unsigned i = 0; i < dma::kBlockFrames; ++i) {
      std::int32_t const local = dma::ToDmaWord(channels.data[16][i]);
      std::int32_t const* frame = block.data() + i * dma::kFrameWords;
      EXPECT_EQ(frame[8], headset ? local : 0);
      EXPECT_EQ(frame[24], headset ? local : 0);
      EXPECT_EQ(frame[9], headset ? 0 : local);
      EXPECT_EQ(frame[25], 0);
    }
  }
}

TEST(DmaFrameTest, TheMarkerIsOredIntoWordZeroOrLeftOut) {
  auto const layout = dma::FrameLayout::ForChannels(8);
  Channels channels(8);
  for (std::uint32_t marker : {0x40u, 0u}) {
    std::vector<std::int32_t> block(dma::kBlockWords, 0);
    dma::OutputSettings settings;
    settings.marker = marker;
    dma::WriteBlock(layout, block.data(), dma::kBlockFrames, channels.pointers.data(), settings);
    for (unsigned i = 0; i < dma::kBlockFrames; ++i)
      EXPECT_EQ(block[i * dma::kFrameWords],
                dma::ToDmaWord(channels.data[0][i]) | static_cast<std::int32_t>(marker));
  }
}

TEST(DmaFrameTest, FloatToWordSaturatesAndRoundsTowardZero) {
  struct Case {
    float sample;
    std::int32_t word;
  };
  Case const cases[] = {
      {0.0f, 0},
      {1.0f, 2147483392},
      {-1.0f, -2147483392},
      {1.5f, kMax},
      {-1.5f, kMin},
      {std::numeric_limits<float>::infinity(), kMax},
      {-std::numeric_limits<float>::infinity(), kMin},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1.7f / 2147483392.0f, 1},
      {-1.7f / 2147483392.0f, -1},
  };
  for (Case const& c : cases) EXPECT_EQ(dma::ToDmaWord(c.sample), c.word) << c.sample;
}

TEST(DmaFrameTest, DialWithTheServerJoinsTheLocalChannelAndABoardChannel) {
  auto const layout = dma::FrameLayout::ForChannels(17);
  // Received: local microphone (word 8) and board channel 5 (word 18).
  std::vector<std::int32_t> received(dma::kBlockWords, 0);
  for (unsigned i = 0; i < dma::kBlockFrames; ++i) {
    received[i * dma::kFrameWords + 8] = 1 << 28;
    received[i * dma::kFrameWords + 18] = 1 << 27;
  }
  for (int dial : {5, 16, 17, -1, 1000}) {
    SCOPED_TRACE(dial);
    Channels in(17);
    dma::ReadBlock(layout, received.data(), dma::kBlockFrames, in.pointers.data(), dial);
    float const expected5 = dial == 5 ? 0.1875f : 0.0625f;  // (2^27 [+ 2^28]) / 2^31
    EXPECT_NEAR(in.data[5][0], expected5, 1e-6);
    EXPECT_NEAR(in.data[16][0], 0.125f, 1e-6);
    // Output: board channel 5 and the local channel both near full scale;
    // their sum holds at the largest word instead of wrapping.
    Channels out(17);
    for (unsigned i = 0; i < dma::kBlockFrames; ++i) out.data[5][i] = out.data[16][i] = 0.9f;
    std::vector<std::int32_t> block(dma::kBlockWords, 0);
    dma::OutputSettings settings;
    settings.dialWithServer = dial;
    dma::WriteBlock(layout, block.data(), dma::kBlockFrames, out.pointers.data(), settings);
    std::int32_t const local = dma::ToDmaWord(0.9f);
    EXPECT_EQ(block[9], dial == 5 ? kMax : local);
    EXPECT_EQ(block[18], local);  // channel 5's own word is unchanged
  }
  // The small gateway has no local channel: nothing is added.
  auto const small = dma::FrameLayout::ForChannels(8);
  Channels in(8);
  dma::ReadBlock(small, received.data(), dma::kBlockFrames, in.pointers.data(), 5);
  EXPECT_NEAR(in.data[5][0], 0.0625f, 1e-6);
}

TEST(DmaFrameTest, SaturatingAddHoldsAtTheRange) {
  EXPECT_EQ(dma::SaturatingAdd(kMax, 1), kMax);
  EXPECT_EQ(dma::SaturatingAdd(kMin, -1), kMin);
  EXPECT_EQ(dma::SaturatingAdd(kMax, kMin), -1);
  EXPECT_EQ(dma::SaturatingAdd(1000, -3000), -2000);
}

}  // namespace
