// Random shapes through every family at every call form, on buffers that end
// right before an inaccessible page and start after a canary prefix: a read
// or write past the extents the arguments describe faults, a write before
// them or outside the samples the rules name shows as a changed byte against
// the plain model.

#include <gtest/gtest.h>

#include <algorithm>

#include "copy_model.h"
#include "dsp_test_support.h"
#include "family_calls.h"

namespace dsp::test {
namespace {

constexpr std::size_t kPrefix = 64;

// A guarded block of `size` bytes after a canary prefix, filled randomly.
class Block {
 public:
  Block(std::size_t size, SplitMix& rng) : guarded_(size + kPrefix, 0) {
    for (std::size_t i = 0; i < guarded_.size(); ++i) guarded_.data()[i] = static_cast<unsigned char>(rng.Next());
  }
  unsigned char* data() { return guarded_.data() + kPrefix; }
  Bytes Snapshot() { return Bytes(guarded_.data(), guarded_.data() + guarded_.size()); }
  void Restore(const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), guarded_.data()); }
  // The model works on a copy; this gives its data pointer.
  static unsigned char* Data(Bytes& snapshot) { return snapshot.data() + kPrefix; }

 private:
  GuardedBuffer guarded_;
};

const TypeInfo& RandomType(SplitMix& rng) { return AllTypes()[rng.Below(6)]; }

unsigned RandomChannels(SplitMix& rng, unsigned max = 40) { return rng.Below(30) == 0 ? 0 : 1 + rng.Below(max); }

// Capacities and offsets around the frame counts, with offsets at or past the
// capacity now and then.
unsigned RandomCapacity(SplitMix& rng) { return rng.Below(8) == 0 ? 0 : rng.Below(321); }
unsigned RandomOffset(SplitMix& rng, unsigned capacity) { return rng.Below(capacity + 4); }

unsigned RandomMask(SplitMix& rng, unsigned channels) {
  switch (rng.Below(6)) {
    case 0: return ~0u;
    case 1: return channels >= 32 ? ~0u : (1u << channels) - 1;
    case 2: return unsigned(rng.Next());
    case 3: return 1u << rng.Below(32);
    case 4: return channels < 32 ? unsigned(rng.Next()) << channels : 0u;  // only bits above the channels
    default: return unsigned(rng.Next() & rng.Next() & rng.Next());
  }
}

std::size_t Extent(const Window& w) { return std::size_t(w.capacity) * w.channels; }

enum class CopyKind { Samples, WholeToPlanar, WholeToInterleaved, ToPlanarWindow, ToInterleavedWindow, PlanarWindow,
                      ChannelCount, Placement };

struct CopyCase {
  CopyKind kind;
  Window dw, sw;
  unsigned frames;
  unsigned channels;  // of the flat run of CopyConvertSamples
};

// A random case and the windows under which the model gives its result.
CopyCase RandomCopyCase(SplitMix& rng) {
  const auto P = AudioChannelPlacement::Planar, I = AudioChannelPlacement::Interleaved;
  const unsigned ch = RandomChannels(rng);
  CopyCase c{CopyKind(rng.Below(8)), {}, {}, rng.Below(301), ch};
  unsigned dCap = RandomCapacity(rng), sCap = RandomCapacity(rng);
  switch (c.kind) {
    case CopyKind::Samples:
    case CopyKind::WholeToPlanar:
    case CopyKind::WholeToInterleaved: {
      c.frames = rng.Below(200);
      const bool toPlanar = c.kind == CopyKind::WholeToPlanar;
      const bool flat = c.kind == CopyKind::Samples;
      const unsigned width = flat ? 1 : ch;
      const unsigned frames = flat ? c.frames * ch : c.frames;
      c.dw = {0, frames, width, flat ? I : (toPlanar ? P : I)};
      c.sw = {0, frames, width, flat ? I : (toPlanar ? I : P)};
      break;
    }
    case CopyKind::ToPlanarWindow: c.dw = {RandomOffset(rng, dCap), dCap, ch, P}; c.sw = {0, c.frames, ch, I}; break;
    case CopyKind::ToInterleavedWindow: c.dw = {0, c.frames, ch, I}; c.sw = {RandomOffset(rng, sCap), sCap, ch, P}; break;
    case CopyKind::PlanarWindow:
      c.dw = {RandomOffset(rng, dCap), dCap, ch, P};
      c.sw = {RandomOffset(rng, sCap), sCap, ch, P};
      break;
    case CopyKind::ChannelCount:
    case CopyKind::Placement: {
      const bool any = c.kind == CopyKind::Placement;
      auto placement = [&] {
        if (any && rng.Below(20) == 0) return AudioChannelPlacement(2 + rng.Below(3));
        return rng.Below(2) ? P : I;
      };
      c.dw = {RandomOffset(rng, dCap), dCap, RandomChannels(rng), placement()};
      c.sw = {RandomOffset(rng, sCap), sCap, RandomChannels(rng), placement()};
      if (!any) {
        // The layout families start interleaved sides at frame 0 and take the
        // interleaved destination's or source's length from the request.
        if (c.dw.placement == I) c.dw = {0, c.frames, c.dw.channels, I};
        if (c.sw.placement == I) {
          c.sw.offset = 0;
          if (c.dw.placement == P) c.sw.capacity = c.frames;
        }
      }
      break;
    }
  }
  return c;
}

unsigned RunCopy(const CopyCase& c, Form form, const TypeInfo& d, void* dst, const TypeInfo& s, const void* src) {
  const unsigned ch = c.dw.channels;
  switch (c.kind) {
    case CopyKind::Samples: return CallCopyConvertSamples(form, d, dst, s, src, c.frames, c.channels) ? 1 : 0;
    case CopyKind::WholeToPlanar: return CallWholeLayout(true, form, d, dst, s, src, c.frames, ch) ? 1 : 0;
    case CopyKind::WholeToInterleaved: return CallWholeLayout(false, form, d, dst, s, src, c.frames, ch) ? 1 : 0;
    case CopyKind::ToPlanarWindow:
      return CallInterleavedToPlanarWithOffset(form, d, dst, c.dw.offset, c.dw.capacity, s, src, c.frames, ch);
    case CopyKind::ToInterleavedWindow:
      return CallPlanarToInterleavedWithOffset(form, d, dst, c.frames, s, src, c.sw.offset, c.sw.capacity, ch);
    case CopyKind::PlanarWindow:
      return CallPlanarWithOffset(form, d, dst, c.dw.offset, c.dw.capacity, s, src, c.sw.offset, c.sw.capacity, ch,
                                  c.frames);
    case CopyKind::ChannelCount: return CallChannelCountCopy(form, d, dst, c.dw, s, src, c.sw, c.frames);
    case CopyKind::Placement: return CallCopyConvertAudio(form, d, dst, c.dw, s, src, c.sw, c.frames);
  }
  return 0;
}

TEST(GuardHarness, LayoutAndChannelCountCopies) {
  SplitMix rng(0x5eed01);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const CopyCase c = RandomCopyCase(rng);
    const TypeInfo& d = RandomType(rng);
    const TypeInfo& s = RandomType(rng);
    const unsigned frames = c.kind == CopyKind::Samples ? c.frames * c.channels : c.frames;
    const bool flagResult = c.kind <= CopyKind::WholeToInterleaved;

    Block dstBlock(Extent(c.dw) * d.size, rng);
    Bytes expected = dstBlock.Snapshot();
    // The model also tells how many source frames the windows reach.
    Bytes srcProbe(Extent(c.sw) * s.size);
    for (auto& b : srcProbe) b = static_cast<unsigned char>(rng.Next());
    const unsigned n = ModelCopyAudio(d, Block::Data(expected), c.dw, s, srcProbe.data(), c.sw, frames);
    // Families that read (or write) only n interleaved frames get exactly that.
    Window srcExtent = c.sw;
    if (c.kind == CopyKind::ToPlanarWindow ||
        (c.kind == CopyKind::ChannelCount && c.sw.placement == AudioChannelPlacement::Interleaved &&
         c.dw.placement == AudioChannelPlacement::Planar))
      srcExtent.capacity = n;
    Block srcBlock(Extent(srcExtent) * s.size, rng);
    std::copy_n(srcProbe.begin(), Extent(srcExtent) * s.size, srcBlock.data());
    const Bytes before = dstBlock.Snapshot();

    for (Form form : kAllForms) {
      dstBlock.Restore(before);
      const unsigned result = RunCopy(c, form, d, dstBlock.data(), s, srcBlock.data());
      SCOPED_TRACE(::testing::Message() << "iteration " << iteration << " kind " << int(c.kind) << " "
                                        << FormName(form) << " " << d.name << "<-" << s.name << " frames " << c.frames
                                        << " dst {" << c.dw.offset << "," << c.dw.capacity << "," << c.dw.channels
                                        << "," << unsigned(c.dw.placement) << "} src {" << c.sw.offset << ","
                                        << c.sw.capacity << "," << c.sw.channels << ","
                                        << unsigned(c.sw.placement) << "}");
      EXPECT_EQ(result, flagResult ? 1u : n);
      ASSERT_EQ(dstBlock.Snapshot(), expected);
    }
  }
}

TEST(GuardHarness, MaskedCopies) {
  SplitMix rng(0x5eed02);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const MaskedFamily family = kAllMaskedFamilies[rng.Below(8)];
    const TypeInfo& d = RandomType(rng);
    const TypeInfo& s = RandomType(rng);
    const unsigned channels = RandomChannels(rng);
    const unsigned frames = rng.Below(301);
    const unsigned mask = RandomMask(rng, channels);
    const unsigned n = channels == 1 ? (mask & 1) : MaskToNumChannels(channels, mask);
    const std::size_t masked = std::size_t(frames) * channels, dense = std::size_t(frames) * n;
    const bool insert = IsInsert(family);

    Block dstBlock((insert ? masked : dense) * d.size, rng);
    Block srcBlock((insert ? dense : masked) * s.size, rng);
    Bytes expected = dstBlock.Snapshot();
    ModelMaskedCopy(family, d, Block::Data(expected), s, srcBlock.data(), frames, channels, mask);
    const Bytes before = dstBlock.Snapshot();
    for (Form form : kAllForms) {
      dstBlock.Restore(before);
      SCOPED_TRACE(::testing::Message() << "iteration " << iteration << " family " << int(family) << " "
                                        << FormName(form) << " " << d.name << "<-" << s.name << " frames " << frames
                                        << " channels " << channels << " mask " << std::hex << mask);
      EXPECT_TRUE(CallMaskedCopy(family, form, d, dstBlock.data(), s, srcBlock.data(), frames, channels, mask));
      ASSERT_EQ(dstBlock.Snapshot(), expected);
    }
  }
}

TEST(GuardHarness, ZeroFills) {
  SplitMix rng(0x5eed03);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const TypeInfo& t = RandomType(rng);
    const bool planar = rng.Below(2) == 1;
    const bool windowed = rng.Below(2) == 1;
    const unsigned channels = RandomChannels(rng);
    const unsigned frames = rng.Below(301);
    const unsigned capacity = RandomCapacity(rng);
    const unsigned offset = RandomOffset(rng, capacity);
    const unsigned mask = RandomMask(rng, channels);

    Block block((windowed ? std::size_t(capacity) : frames) * channels * t.size, rng);
    Bytes expected = block.Snapshot();
    if (windowed) ModelZeroWindow(planar, t, Block::Data(expected), offset, frames, capacity, channels);
    else ModelZeroMasked(planar, t, Block::Data(expected), frames, channels, mask);
    const Bytes before = block.Snapshot();
    for (bool typed : {true, false}) {
      block.Restore(before);
      SCOPED_TRACE(::testing::Message() << "iteration " << iteration << (planar ? " planar" : " interleaved")
                                        << (windowed ? " window" : " masked") << (typed ? " typed " : " untyped ")
                                        << t.name << " frames " << frames << " channels " << channels << " offset "
                                        << offset << " capacity " << capacity << " mask " << std::hex << mask);
      if (windowed) CallZeroWindow(planar, typed, t, block.data(), offset, frames, capacity, channels);
      else EXPECT_TRUE(CallZeroMasked(planar, typed, t, block.data(), frames, channels, mask));
      ASSERT_EQ(block.Snapshot(), expected);
    }
  }
}

}  // namespace
}  // namespace dsp::test
