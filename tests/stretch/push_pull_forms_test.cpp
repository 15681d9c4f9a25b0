// What every kind does with the push and pull forms its owners use: a
// stream pushed through any mix of forms (planar floats, the producer,
// float and 16-bit blocks) comes out unchanged through any mix of pull
// forms; a block whose channel count is not the stream's is refused without
// being read or written; and the producer is called as the receiver's
// depacketizer expects.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

using Network::StretchBufferType;

struct KindRow {
  const char* name;
  StretchBufferType type;
  bool onPull;
};

const KindRow kKinds[] = {
    {"Soxr on pull", StretchBufferType::Soxr, true},
    {"Soxr on push", StretchBufferType::Soxr, false},
    {"Bypass", StretchBufferType::Bypass, true},
    {"Channels", StretchBufferType::Channels, true},
};

// Two channels at 16 kHz, target 5 ms, size 20 ms, no resampler engine:
// the audio passes unchanged.
std::shared_ptr<Media::ISyncStretchBuffer> MakeKind(metrics::Registry& registry,
                                                    const KindRow& kind, unsigned channels = 2) {
  ContextShape wanted;
  wanted.type = kind.type;
  wanted.onPull = kind.onPull;
  wanted.channels = channels;
  wanted.resampler = dsp::AudioResamplerType::None;
  const auto context = Context(wanted);
  if (kind.type == StretchBufferType::Channels)
    return Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context);
  return Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
}

// The block types the pushes and pulls take besides bare floats.
const media::AudioCodecType kBlockTypes[] = {media::AudioCodecType::PCM32Float,
                                             media::AudioCodecType::PCM32FloatP,
                                             media::AudioCodecType::PCM16Fixed};

// One kind under test, with the environment and registry it lives in.
struct KindUnderTest {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  std::shared_ptr<Media::ISyncStretchBuffer> buffer;
  explicit KindUnderTest(const KindRow& kind) : buffer(MakeKind(registry, kind)) {}
};

// Sample k of channel c: a whole 16-bit step, so that it passes a 16-bit
// block exactly; 0 stands for silence only.
float Sample(long k, unsigned c) { return float(k + 1 + 1000 * long(c)) / 32768.0f; }

// Pushes frames [first, first + kBlock) through push form `form`.
bool PushForm(Media::ISyncStretchBuffer& buffer, int form, long first) {
  std::vector<float> planar(kBlock * 2);
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned i = 0; i < kBlock; ++i) planar[c * kBlock + i] = Sample(first + i, c);
  switch (form) {
    case 0:
      return buffer.PushData(planar.data(), kBlock);
    case 1:
      return buffer.PushData(
          [&](float* dst, const media::SampleCounter& frames, const media::SampleCounter& offset,
              dsp::AudioChannelPlacement placement, std::optional<unsigned> channel) {
            for (media::SampleCounter i = 0; i < frames; ++i) {
              if (placement == dsp::AudioChannelPlacement::Planar) {
                dst[i] = planar[*channel * kBlock + std::size_t(offset + i)];
              } else {
                for (unsigned c = 0; c < 2; ++c)
                  dst[i * 2 + c] = planar[c * kBlock + std::size_t(offset + i)];
              }
            }
          },
          kBlock);
    default: {
      auto block = Block(kBlockTypes[form - 2], 2, kBlock);
      if (!block || block->CopyAudioFromMemoryToBuffer(planar.data(), kBlock, 2, true) != kBlock)
        return false;
      return buffer.PushData(*block);
    }
  }
}

// Pulls kBlock frames through pull form `form` into planar `out`.
void PullForm(Media::ISyncStretchBuffer& buffer, int form, std::vector<float>& out) {
  out.assign(kBlock * 2, 9.0f);
  if (form == 0) {
    (void)buffer.PullData(out.data(), kBlock);
    return;
  }
  auto block = Block(kBlockTypes[form - 1], 2, kBlock);
  ASSERT_TRUE(block);
  (void)buffer.PullData(*block);
  ASSERT_EQ(block->CopyAudioFromBufferToMemory(out.data(), 2, true), kBlock);
}

TEST(StretchBufferForms, AnyMixOfPushAndPullFormsCarriesTheStreamUnchanged) {
  for (const KindRow& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    KindUnderTest under(kind);
    auto& buffer = under.buffer;
    ASSERT_TRUE(buffer);
    std::vector<float> out;
    std::vector<float> channel[2];
    PullForm(*buffer, 0, out);  // both sides have run: nothing pushed is dropped
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(PushForm(*buffer, i % 5, long(i) * kBlock)) << i;
      PullForm(*buffer, i % 4, out);
      for (unsigned c = 0; c < 2; ++c)
        channel[c].insert(channel[c].end(), out.begin() + c * kBlock,
                          out.begin() + (c + 1) * kBlock);
    }
    // Silence while the buffer warms up, then every frame in order.
    std::size_t start = 0;
    while (start < channel[0].size() && channel[0][start] == 0.0f) ++start;
    ASSERT_LT(start, 120u);
    for (unsigned c = 0; c < 2; ++c) {
      for (std::size_t k = 0; k + start < channel[c].size(); ++k)
        ASSERT_EQ(channel[c][start + k], Sample(long(k), c)) << "channel " << c << " frame " << k;
    }
  }
}

// Before, a one-channel float block was read or written as if it had the
// stream's two channels: past its end.
TEST(StretchBufferForms, ABlockOfAnotherChannelCountIsRefusedUntouched) {
  for (const KindRow& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    KindUnderTest under(kind);
    auto& buffer = under.buffer;
    ASSERT_TRUE(buffer);
    std::vector<float> out(kBlock * 2);
    (void)buffer->PullData(out.data(), kBlock);
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(PushForm(*buffer, 0, long(i) * kBlock));
      (void)buffer->PullData(out.data(), kBlock);
    }
    const media::SampleCounter held = buffer->GetNumElems();
    ASSERT_GT(held, 0);
    for (const unsigned channels : {1u, 3u}) {
      for (const auto type : kBlockTypes) {
        auto block = Block(type, channels, kBlock, 0.75f);
        std::vector<unsigned char> before(block->GetMemoryPtr(),
                                          block->GetMemoryPtr() + block->GetDataSize());
        EXPECT_FALSE(buffer->PushData(*block));
        EXPECT_FALSE(buffer->PullData(*block));
        EXPECT_EQ(std::memcmp(before.data(), block->GetMemoryPtr(), before.size()), 0);
        EXPECT_EQ(buffer->GetNumElems(), held);
      }
    }
  }
}

// The receiver's depacketizer copies into the destination it is given:
// once for the whole block, interleaved, from the resampling kinds (the
// pull-side one reserves the block in its double buffer); per channel,
// planar with the channel named, from the per-channel kind.
TEST(StretchBufferForms, TheProducerIsCalledOncePerBlockOrOncePerChannel) {
  struct Call {
    media::SampleCounter frames, offset;
    dsp::AudioChannelPlacement placement;
    std::optional<unsigned> channel;
    bool operator==(const Call&) const = default;
  };
  using P = dsp::AudioChannelPlacement;
  const std::vector<Call> whole{{kBlock, 0, P::Interleaved, std::nullopt}};
  const std::vector<Call> perChannel{{kBlock, 0, P::Planar, 0u}, {kBlock, 0, P::Planar, 1u}};
  const std::vector<Call> expected[] = {whole, whole, whole, perChannel};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(kKinds[k].name);
    KindUnderTest under(kKinds[k]);
    auto& buffer = under.buffer;
    std::vector<float> out(kBlock * 2);
    (void)buffer->PullData(out.data(), kBlock);
    std::vector<Call> calls;
    EXPECT_TRUE(buffer->PushData(
        [&](float* dst, const media::SampleCounter& frames, const media::SampleCounter& offset,
            P placement, std::optional<unsigned> channel) {
          calls.push_back({frames, offset, placement, channel});
          std::fill_n(dst, std::size_t(frames) * (channel ? 1 : 2), 0.5f);
        },
        kBlock));
    EXPECT_EQ(calls, expected[k]);
  }
}

}  // namespace
}  // namespace stretch_test
