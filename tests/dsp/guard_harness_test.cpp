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

// Bytes kept in front of the payload in each block. Whole-block snapshots include them, so
// comparing snapshots also catches writes just before the data. Block::data() and Block::Data()
// must skip the same amount.
constexpr std::size_t kPrefix = 64;

// A guarded block of `size` bytes after a canary prefix, filled randomly.
class Block {
 public:
  // The payload is placed last, so its end is the end of the guarded buffer. With a size of 0,
  // data() already points at that end, and any access through it faults.
  Block(std::size_t size, SplitMix& rng) : guarded_(size + kPrefix, 0) {
    // The loop runs over the prefix as well as the payload, because the canary is whatever random
    // bytes land there and is later compared with a snapshot.
    for (std::size_t i = 0; i < guarded_.size(); ++i)
      guarded_.data()[i] = static_cast<unsigned char>(rng.Next());
  }
  unsigned char* data() { return guarded_.data() + kPrefix; }
  Bytes Snapshot() { return Bytes(guarded_.data(), guarded_.data() + guarded_.size()); }
  // The bytes must come from a Snapshot() of a block of the same size, since the copy is bounded
  // by the argument and not by the buffer.
  void Restore(const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), guarded_.data()); }
  // The model works on a copy; this gives its data pointer.
  static unsigned char* Data(Bytes& snapshot) { return snapshot.data() + kPrefix; }

 private:
  GuardedBuffer guarded_;
};

// The bound 6 has to stay within the number of entries in AllTypes().
const TypeInfo& RandomType(SplitMix& rng) { return AllTypes()[rng.Below(6)]; }

// Gives 0 channels about once in 30 draws and otherwise 1 to max. The default of 40 goes beyond
// the 32 bits of a mask, so channels that no mask bit can name are covered too.
unsigned RandomChannels(SplitMix& rng, unsigned max = 40) {
  return rng.Below(30) == 0 ? 0 : 1 + rng.Below(max);
}

// Capacities and offsets around the frame counts, with offsets at or past the
// capacity now and then.
unsigned RandomCapacity(SplitMix& rng) { return rng.Below(8) == 0 ? 0 : rng.Below(321); }
// Draws from 0 to capacity + 3, so a capacity of 5 gives offsets 0 to 8, of which 5 to 8 leave no
// room. With a capacity of 0 every offset is past the window.
unsigned RandomOffset(SplitMix& rng, unsigned capacity) { return rng.Below(capacity + 4); }

// Mixes the mask shapes that tend to take different paths: all bits, exactly the existing
// channels, random bits, a single bit, only bits that select nothing, and sparse bits.
unsigned RandomMask(SplitMix& rng, unsigned channels) {
  switch (rng.Below(6)) {
    case 0:
      return ~0u;
    case 1:
      // Shifting a 32-bit value by 32 or more is undefined, so wide channel counts take the
      // all-ones mask directly. For 3 channels the result is 0b111, and for 0 channels it is 0.
      return channels >= 32 ? ~0u : (1u << channels) - 1;
    case 2:
      return unsigned(rng.Next());
    case 3:
      // The single bit may lie above the channel count, in which case the mask selects no channel.
      return 1u << rng.Below(32);
    case 4:
      return channels < 32 ? unsigned(rng.Next()) << channels : 0u;  // only bits above the channels
    default:
      // Combining three draws with AND leaves each bit set about one time in eight, which gives
      // masks with few, scattered channels.
      return unsigned(rng.Next() & rng.Next() & rng.Next());
  }
}

// The result is in samples, not bytes, so callers multiply by the type size. The offset is not
// added because the capacity already counts from the start of the buffer. Widening comes before
// the product.
std::size_t Extent(const Window& w) { return std::size_t(w.capacity) * w.channels; }

// The order matters: RandomCopyCase draws a kind by number below 8, and the test treats everything
// up to WholeToInterleaved as returning a success flag instead of a frame count.
enum class CopyKind {
  Samples,
  WholeToPlanar,
  WholeToInterleaved,
  ToPlanarWindow,
  ToInterleavedWindow,
  PlanarWindow,
  ChannelCount,
  Placement
};

// The windows serve both to size the buffers and to drive the model, while frames is the request
// passed to the family. For Samples the windows are one channel wide, so only the channels field
// still holds the real width.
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
  // Both capacities are drawn for every kind, even where only one or neither is used.
  unsigned dCap = RandomCapacity(rng), sCap = RandomCapacity(rng);
  switch (c.kind) {
    case CopyKind::Samples:
    case CopyKind::WholeToPlanar:
    case CopyKind::WholeToInterleaved: {
      c.frames = rng.Below(200);
      const bool toPlanar = c.kind == CopyKind::WholeToPlanar;
      const bool flat = c.kind == CopyKind::Samples;
      // A flat run is modelled as one channel: 5 frames of 3 channels become 15 frames of width 1,
      // which makes the placement irrelevant to the order of the samples.
      const unsigned width = flat ? 1 : ch;
      const unsigned frames = flat ? c.frames * ch : c.frames;
      c.dw = {0, frames, width, flat ? I : (toPlanar ? P : I)};
      c.sw = {0, frames, width, flat ? I : (toPlanar ? I : P)};
      break;
    }
    case CopyKind::ToPlanarWindow:
      c.dw = {RandomOffset(rng, dCap), dCap, ch, P};
      // The interleaved source is described by the full request here. The test later shrinks its
      // buffer to the frames that the planar window has room for.
      c.sw = {0, c.frames, ch, I};
      break;
    case CopyKind::ToInterleavedWindow:
      // The destination keeps room for the whole request even when the source window is shorter,
      // so frames beyond the copied ones must come out unchanged.
      c.dw = {0, c.frames, ch, I};
      c.sw = {RandomOffset(rng, sCap), sCap, ch, P};
      break;
    case CopyKind::PlanarWindow:
      c.dw = {RandomOffset(rng, dCap), dCap, ch, P};
      c.sw = {RandomOffset(rng, sCap), sCap, ch, P};
      break;
    case CopyKind::ChannelCount:
    case CopyKind::Placement: {
      const bool any = c.kind == CopyKind::Placement;
      auto placement = [&] {
        // About one placement in 20 is given a value from 2 to 4, which is neither Planar nor
        // Interleaved. Only the Placement kind gets these, since its family selects the layout
        // from the value at run time.
        if (any && rng.Below(20) == 0) return AudioChannelPlacement(2 + rng.Below(3));
        return rng.Below(2) ? P : I;
      };
      c.dw = {RandomOffset(rng, dCap), dCap, RandomChannels(rng), placement()};
      c.sw = {RandomOffset(rng, sCap), sCap, RandomChannels(rng), placement()};
      if (!any) {
        // The layout families start interleaved sides at frame 0 and take the
        // interleaved destination's or source's length from the request.
        if (c.dw.placement == I) c.dw = {0, c.frames, c.dw.channels, I};
        // With a planar destination the source length follows the request. With both sides
        // interleaved the drawn capacity stays, so a source of 50 frames still limits a request of
        // 200.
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

// Maps a case to its family call and brings the results to one type: 1 or 0 for the families that
// return a flag, the number of copied frames for the others.
unsigned RunCopy(const CopyCase& c, Form form, const TypeInfo& d, void* dst, const TypeInfo& s,
                 const void* src) {
  // For Samples this is the flattened width of 1, which is why that branch passes c.channels
  // instead.
  const unsigned ch = c.dw.channels;
  switch (c.kind) {
    case CopyKind::Samples:
      return CallCopyConvertSamples(form, d, dst, s, src, c.frames, c.channels) ? 1 : 0;
    case CopyKind::WholeToPlanar:
      return CallWholeLayout(true, form, d, dst, s, src, c.frames, ch) ? 1 : 0;
    case CopyKind::WholeToInterleaved:
      return CallWholeLayout(false, form, d, dst, s, src, c.frames, ch) ? 1 : 0;
    case CopyKind::ToPlanarWindow:
      return CallInterleavedToPlanarWithOffset(form, d, dst, c.dw.offset, c.dw.capacity, s, src,
                                               c.frames, ch);
    case CopyKind::ToInterleavedWindow:
      return CallPlanarToInterleavedWithOffset(form, d, dst, c.frames, s, src, c.sw.offset,
                                               c.sw.capacity, ch);
    case CopyKind::PlanarWindow:
      return CallPlanarWithOffset(form, d, dst, c.dw.offset, c.dw.capacity, s, src, c.sw.offset,
                                  c.sw.capacity, ch, c.frames);
    case CopyKind::ChannelCount:
      return CallChannelCountCopy(form, d, dst, c.dw, s, src, c.sw, c.frames);
    case CopyKind::Placement:
      return CallCopyConvertAudio(form, d, dst, c.dw, s, src, c.sw, c.frames);
  }
  return 0;
}

// Each case runs the model once on copies and then every call form on the guarded blocks. The
// model must go first, because the number of frames it reports decides how large the real source
// block may be.
TEST(GuardHarness, LayoutAndChannelCountCopies) {
  // A fixed seed makes the iteration number in a failure message enough to find the same case
  // again.
  SplitMix rng(0x5eed01);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const CopyCase c = RandomCopyCase(rng);
    const TypeInfo& d = RandomType(rng);
    const TypeInfo& s = RandomType(rng);
    // The model sees the flattened windows, so its request has to be in samples for the Samples
    // kind, while RunCopy still passes the original frame count.
    const unsigned frames = c.kind == CopyKind::Samples ? c.frames * c.channels : c.frames;
    const bool flagResult = c.kind <= CopyKind::WholeToInterleaved;

    Block dstBlock(Extent(c.dw) * d.size, rng);
    // This copy starts as the destination's random contents and turns into the expected result
    // when the model writes into it. Samples the model leaves alone therefore stay equal to the
    // original bytes.
    Bytes expected = dstBlock.Snapshot();
    // The model also tells how many source frames the windows reach.
    Bytes srcProbe(Extent(c.sw) * s.size);
    for (auto& b : srcProbe) b = static_cast<unsigned char>(rng.Next());
    const unsigned n =
        ModelCopyAudio(d, Block::Data(expected), c.dw, s, srcProbe.data(), c.sw, frames);
    // Families that read (or write) only n interleaved frames get exactly that.
    Window srcExtent = c.sw;
    // For an interleaved source feeding a planar window, the buffer is cut to n frames. If the
    // request is 10 but the window has room for 2, the block holds 2 frames, and reading a third
    // one faults.
    if (c.kind == CopyKind::ToPlanarWindow ||
        (c.kind == CopyKind::ChannelCount && c.sw.placement == AudioChannelPlacement::Interleaved &&
         c.dw.placement == AudioChannelPlacement::Planar))
      srcExtent.capacity = n;
    Block srcBlock(Extent(srcExtent) * s.size, rng);
    // The first n interleaved frames lie at the start of the probe, so copying a leading part
    // keeps the values the model used. For the uncut kinds this copies the whole probe.
    std::copy_n(srcProbe.begin(), Extent(srcExtent) * s.size, srcBlock.data());
    const Bytes before = dstBlock.Snapshot();

    for (Form form : kAllForms) {
      // Without this, the correct output of an earlier form would still be in the buffer and would
      // hide a sample that the next form fails to write.
      dstBlock.Restore(before);
      const unsigned result = RunCopy(c, form, d, dstBlock.data(), s, srcBlock.data());
      SCOPED_TRACE(::testing::Message()
                   << "iteration " << iteration << " kind " << int(c.kind) << " " << FormName(form)
                   << " " << d.name << "<-" << s.name << " frames " << c.frames << " dst {"
                   << c.dw.offset << "," << c.dw.capacity << "," << c.dw.channels << ","
                   << unsigned(c.dw.placement) << "} src {" << c.sw.offset << "," << c.sw.capacity
                   << "," << c.sw.channels << "," << unsigned(c.sw.placement) << "}");
      // The flag families must report success even for 0 frames or 0 channels, while the windowed
      // ones must report exactly the model's count.
      EXPECT_EQ(result, flagResult ? 1u : n);
      ASSERT_EQ(dstBlock.Snapshot(), expected);
    }
  }
}

TEST(GuardHarness, MaskedCopies) {
  SplitMix rng(0x5eed02);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    // The bound 8 has to stay within the number of entries in kAllMaskedFamilies.
    const MaskedFamily family = kAllMaskedFamilies[rng.Below(8)];
    const TypeInfo& d = RandomType(rng);
    const TypeInfo& s = RandomType(rng);
    const unsigned channels = RandomChannels(rng);
    const unsigned frames = rng.Below(301);
    const unsigned mask = RandomMask(rng, channels);
    // With a single channel only bit 0 decides whether it is selected, whatever the higher bits
    // hold.
    const unsigned n = channels == 1 ? (mask & 1) : MaskToNumChannels(channels, mask);
    // The masked side has all channels and the dense side only the selected ones. For 10 frames of
    // 4 channels with two selected, that is 40 samples against 20; insert families read the dense
    // side, the others write it.
    const std::size_t masked = std::size_t(frames) * channels, dense = std::size_t(frames) * n;
    const bool insert = IsInsert(family);

    Block dstBlock((insert ? masked : dense) * d.size, rng);
    Block srcBlock((insert ? dense : masked) * s.size, rng);
    Bytes expected = dstBlock.Snapshot();
    ModelMaskedCopy(family, d, Block::Data(expected), s, srcBlock.data(), frames, channels, mask);
    const Bytes before = dstBlock.Snapshot();
    for (Form form : kAllForms) {
      dstBlock.Restore(before);
      SCOPED_TRACE(::testing::Message()
                   << "iteration " << iteration << " family " << int(family) << " "
                   << FormName(form) << " " << d.name << "<-" << s.name << " frames " << frames
                   << " channels " << channels << " mask " << std::hex << mask);
      // Success is expected for every shape, including masks that select nothing and requests of 0
      // frames.
      EXPECT_TRUE(CallMaskedCopy(family, form, d, dstBlock.data(), s, srcBlock.data(), frames,
                                 channels, mask));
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

    // A window fill is given the whole capacity, a masked fill just the requested frames. The
    // window's offset plus frames may exceed the capacity, so a fill that does not clip runs into
    // the end of the block.
    Block block((windowed ? std::size_t(capacity) : frames) * channels * t.size, rng);
    Bytes expected = block.Snapshot();
    if (windowed)
      ModelZeroWindow(planar, t, Block::Data(expected), offset, frames, capacity, channels);
    else
      ModelZeroMasked(planar, t, Block::Data(expected), frames, channels, mask);
    const Bytes before = block.Snapshot();
    for (bool typed : {true, false}) {
      block.Restore(before);
      SCOPED_TRACE(::testing::Message()
                   << "iteration " << iteration << (planar ? " planar" : " interleaved")
                   << (windowed ? " window" : " masked") << (typed ? " typed " : " untyped ")
                   << t.name << " frames " << frames << " channels " << channels << " offset "
                   << offset << " capacity " << capacity << " mask " << std::hex << mask);
      if (windowed)
        CallZeroWindow(planar, typed, t, block.data(), offset, frames, capacity, channels);
      else
        EXPECT_TRUE(CallZeroMasked(planar, typed, t, block.data(), frames, channels, mask));
      ASSERT_EQ(block.Snapshot(), expected);
    }
  }
}

// Gather reads several channel buffers into one block and scatter does the reverse. All buffers on
// both sides are compared afterwards, so a change to the source also fails the test.
TEST(GuardHarness, GatherAndScatter) {
  SplitMix rng(0x5eed04);
  const ChannelFamily families[] = {ChannelFamily::Interleave, ChannelFamily::Planar,
                                    ChannelFamily::InterleaveMasked, ChannelFamily::PlanarMasked};
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const ChannelFamily family = families[rng.Below(4)];
    const bool gather = rng.Below(2) == 0;
    const bool masked =
        family == ChannelFamily::InterleaveMasked || family == ChannelFamily::PlanarMasked;
    const bool planar = family == ChannelFamily::Planar || family == ChannelFamily::PlanarMasked;
    const TypeInfo& d = RandomType(rng);
    const TypeInfo& s = RandomType(rng);
    const unsigned channels = RandomChannels(rng);
    const unsigned frames = rng.Below(301);
    const unsigned mask = RandomMask(rng, channels);
    // The masked families are run without offsets, so both are fixed at 0 to keep the buffer sizes
    // and the model in step with the calls.
    const unsigned dstOffset = masked ? 0 : rng.Below(20), srcOffset = masked ? 0 : rng.Below(20);
    // A masked call takes one pointer per selected channel, not one per channel, so the pointer
    // list is dense.
    const unsigned count = masked ? MaskToNumChannels(channels, mask) : channels;
    const unsigned oneOffset = gather ? dstOffset : srcOffset;
    // A planar offset counts samples and is added once, while an interleaved one counts whole
    // frames. With offset 3, 10 frames and 2 channels, the planar block needs 3 + 20 = 23 samples
    // and the interleaved one (3 + 10) * 2 = 26.
    const std::size_t oneSamples = planar ? oneOffset + std::size_t(frames) * channels
                                          : (std::size_t(oneOffset) + frames) * channels;
    const std::size_t channelSamples = (gather ? srcOffset : dstOffset) + std::size_t(frames);
    const TypeInfo& oneType = gather ? d : s;
    const TypeInfo& channelType = gather ? s : d;

    Block one(oneSamples * oneType.size, rng);
    std::vector<std::unique_ptr<Block>> channelBlocks;
    std::vector<unsigned char*> channelPtrs;
    for (unsigned j = 0; j < count; ++j) {
      // A block is created even when its pointer will be passed as null, so indexes stay aligned
      // and the snapshot loops need no special case. Such a block must come out unchanged.
      channelBlocks.push_back(std::make_unique<Block>(channelSamples * channelType.size, rng));
      // Plain forms skip null entries; give them some.
      channelPtrs.push_back(!masked && rng.Below(10) == 0 ? nullptr : channelBlocks.back()->data());
    }
    // Expected state of every buffer, from the model on copies.
    Bytes expectedOne = one.Snapshot();
    std::vector<Bytes> expectedChannels;
    std::vector<unsigned char*> modelPtrs;
    for (unsigned j = 0; j < count; ++j) expectedChannels.push_back(channelBlocks[j]->Snapshot());
    // The pointers are taken in a second loop, once expectedChannels has stopped growing. Null
    // entries are repeated so that the model skips the same channels as the call.
    for (unsigned j = 0; j < count; ++j)
      modelPtrs.push_back(channelPtrs[j] ? Block::Data(expectedChannels[j]) : nullptr);
    if (gather)
      ModelGather(family, d, Block::Data(expectedOne), dstOffset, s,
                  std::vector<const unsigned char*>(modelPtrs.begin(), modelPtrs.end()), srcOffset,
                  frames, channels, mask);
    else
      ModelScatter(family, d, modelPtrs, dstOffset, s, Block::Data(expectedOne), srcOffset, frames,
                   channels, mask);

    const Bytes oneBefore = one.Snapshot();
    std::vector<Bytes> channelsBefore;
    for (auto& b : channelBlocks) channelsBefore.push_back(b->Snapshot());
    for (Form form : kAllForms) {
      one.Restore(oneBefore);
      for (unsigned j = 0; j < count; ++j) channelBlocks[j]->Restore(channelsBefore[j]);
      SCOPED_TRACE(::testing::Message()
                   << "iteration " << iteration << (gather ? " gather " : " scatter ")
                   << int(family) << " " << FormName(form) << " " << d.name << "<-" << s.name
                   << " frames " << frames << " channels " << channels << " mask " << std::hex
                   << mask << std::dec << " offsets " << dstOffset << "," << srcOffset);
      bool ok;
      if (gather) {
        std::vector<const void*> in(channelPtrs.begin(), channelPtrs.end());
        ok = CallGather(family, form, d, one.data(), dstOffset, s, in.data(), srcOffset, frames,
                        channels, mask);
      } else {
        std::vector<void*> out(channelPtrs.begin(), channelPtrs.end());
        ok = CallScatter(family, form, d, out.data(), dstOffset, s, one.data(), srcOffset, frames,
                         channels, mask);
      }
      EXPECT_TRUE(ok);
      ASSERT_EQ(one.Snapshot(), expectedOne);
      for (unsigned j = 0; j < count; ++j)
        ASSERT_EQ(channelBlocks[j]->Snapshot(), expectedChannels[j]) << "buffer " << j;
    }
  }
}

// The mixing and gain families on exactly sized guarded buffers: no access
// past the extents, nothing written before them, and the channels a masked
// gain does not select left as they were. Their values are checked against
// the reference in the golden tests.
TEST(GuardHarness, MixingAndGains) {
  SplitMix rng(0x5eed05);
  const char* gains[] = {"gain", "gainmask", "lin", "linmask", "log", "logmask"};
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const unsigned channels = RandomChannels(rng);
    const unsigned frames = rng.Below(301);
    const unsigned mask = RandomMask(rng, channels);
    const unsigned n = MaskToNumChannels(channels, mask);
    const double g1 = rng.UnitDouble() * 2, g2 = rng.UnitDouble() * 2;
    const std::size_t samples = std::size_t(frames) * channels;
    // Kinds 0 and 1 are the plain and masked add, 2 the crossfade, 3 the mean, 4 the sum over
    // separate channel buffers, and 5 one of the in-place gains.
    const int kind = int(rng.Below(6));
    SCOPED_TRACE(::testing::Message()
                 << "iteration " << iteration << " kind " << kind << " frames " << frames
                 << " channels " << channels << " mask " << std::hex << mask);
    if (kind == 5) {
      const TypeInfo& t = RandomType(rng);
      const std::string family = gains[rng.Below(6)];
      Block buf(samples * t.size, rng);
      const Bytes before = buf.Snapshot();
      for (bool typed : {true, false}) {
        buf.Restore(before);
        EXPECT_TRUE(CallGain(family, typed, t, buf.data(), frames, channels, mask, g1, g2));
        const Bytes after = buf.Snapshot();
        // Only the prefix is compared here, since the samples themselves are expected to change.
        ASSERT_TRUE(std::equal(before.begin(), before.begin() + kPrefix, after.begin())) << family;
        // An all-ones mask counts as full from 32 channels on, so the check below is skipped for
        // it even with 40 channels. With any other mask, channels 32 to 39 must keep their values.
        const bool full = mask == (channels >= 32 ? ~0u : (1u << channels) - 1u);
        if (!family.ends_with("mask") || full) continue;
        for (std::size_t i = 0; i < samples; ++i) {
          const unsigned c = unsigned(i % channels);
          // The range test comes first because shifting by 32 or more is undefined. Channels from
          // 32 on have no mask bit and count as not selected. With 0 channels the loop body never
          // runs, so the modulo above is never by zero.
          if (c < 32 && (mask >> c & 1)) continue;
          for (std::size_t b = 0; b < t.size; ++b)
            ASSERT_EQ(after[kPrefix + i * t.size + b], before[kPrefix + i * t.size + b])
                << family << " sample " << i;
        }
      }
      continue;
    }
    const TypeInfo& d = AllTypes()[rng.Below(2)];  // float or double
    const TypeInfo& s = RandomType(rng);
    const bool mono = kind == 3 || kind == 4;
    // Mean and sum write one sample per frame, so their destination is sized without the channel
    // count.
    Block dst((mono ? frames : samples) * d.size, rng);
    const Bytes before = dst.Snapshot();
    std::vector<std::unique_ptr<Block>> bufs;
    std::vector<const void*> ptrs;
    // The sum takes one pointer per channel, and each channel gets its own guarded block so that
    // reading past any of them faults.
    if (kind == 4)
      for (unsigned c = 0; c < channels; ++c) {
        bufs.push_back(std::make_unique<Block>(std::size_t(frames) * s.size, rng));
        ptrs.push_back(bufs.back()->data());
      }
    // The masked add reads only the selected channels, packed together, so its source has n
    // samples per frame.
    Block src((kind == 1 ? std::size_t(frames) * n : samples) * s.size, rng);
    for (Form form : kAllForms) {
      dst.Restore(before);
      switch (kind) {
        case 0:
          EXPECT_TRUE(
              CallAdd(false, form, d, dst.data(), s, src.data(), frames, channels, 0, g1, g2));
          break;
        case 1:
          EXPECT_TRUE(
              CallAdd(true, form, d, dst.data(), s, src.data(), frames, channels, mask, g1, g2));
          break;
        case 2:
          CallXFade(form, d, dst.data(), s, src.data(), frames, channels, g1, g2 / 64);
          break;
        case 3:
          EXPECT_TRUE(CallMean(form, d, dst.data(), s, src.data(), frames, channels));
          break;
        default:
          EXPECT_TRUE(CallSum(form, d, dst.data(), s, ptrs.data(), frames, channels));
          break;
      }
      const Bytes after = dst.Snapshot();
      ASSERT_TRUE(std::equal(before.begin(), before.begin() + kPrefix, after.begin()))
          << FormName(form);
    }
  }
}

}  // namespace
}  // namespace dsp::test
