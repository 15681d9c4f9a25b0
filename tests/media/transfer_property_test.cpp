// Every sample transfer of the audio buffer against a model, over random
// buffers (every sample type, 1 to 32 channels, both layouts, owned or
// attached memory), random caller types, offsets, counts and masks. The
// model converts only whole blocks (one dsp::CopyConvertAudio call each)
// and places samples by the index rules of the transfers; the mixing
// arithmetic of the mean, the sum and the cross-fade is the dsp routine run
// on the model's whole window. After each call the buffer's data must
// equal the model sample for sample where the model knows the bytes,
// memory behind the data must keep its fill, caller memory must equal the
// model and its canaries stay intact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "buffer_test_support.h"
#include "dsp/convert/mix.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/internal/sample_dispatch.h"
#include "support/test_environment.h"
#include "transfer_model.h"

namespace {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::SampleCounter;
using namespace transfer_test;

// The largest growth the rounds draw is 28 + 39 = 67 frames: a buffer holds at most 24 frames, an
// offset goes at most 4 past that, and a copied block has at most 39 frames. Raising those ranges
// means raising this value too.
constexpr unsigned kRoomFrames = 96;  // owned memory: room for every growth
constexpr unsigned char kFill = 0x5A;
// The models refuse offsets, counts and byte sizes above this value. It is held as a
// SampleCounter, so the comparisons stay signed and a negative counter is not turned into a huge
// one.
constexpr SampleCounter kMax32 = std::numeric_limits<std::uint32_t>::max();

// Applied to an offset and a count before they are added or multiplied. Once both have passed,
// their sum is below 2^33 and cannot overflow the counter, even though the test also draws the
// largest SampleCounter there is.
bool Ok32(SampleCounter v) { return v >= 0 && v <= kMax32; }

// The selected channels of `channels` (1 to 32) by the mask, ascending.
std::vector<unsigned> Selected(unsigned channels, unsigned mask) {
  std::vector<unsigned> out;
  // Channel counts of 0 and 33 are drawn on purpose. Both give an empty selection, which the
  // callers take as a mismatch, and the shift below never reaches 32, where it would be undefined.
  if (channels == 0 || channels > 32) return out;
  // Mask 0b1010 with 4 channels gives {1, 3}, while 0b110000 with 4 channels gives nothing,
  // because bits above the channels are ignored.
  for (unsigned c = 0; c < channels; ++c)
    if ((mask >> c) & 1u) out.push_back(c);
  return out;
}

// Calls f with the caller's type as std::type_identity<T>.
template <class F>
SampleCounter WithType(const Type& t, F&& f) {
  // The third argument is -1 because the models only expect 0 or a positive frame count, so a -1
  // that comes back from here cannot pass for a correct result.
  return media::impl::WithPcmSample(t.bits, t.isFloat, SampleCounter{-1}, f);
}

// A buffer under test and what is known of it before a call.
struct Subject {
  // Type, layout and shape are kept here as plain values, so the models work from what the test
  // set up and not from what the buffer reports about itself after the call.
  Type type{};
  bool planar = false;
  unsigned channels = 0;
  unsigned frames = 0;
  bool attached = false;
  unsigned room = 0;  // frames of attached memory
  // Declared before the buffer and therefore destroyed after it, so that the buffer never outlives
  // the memory attached to it. When attached is false this stays an empty region.
  Region attachedMemory;
  AudioBufferPtr buffer;
  unsigned memorySize = 0;
  // Taken once the random data is in place, with every sample known. The models copy it and change
  // the copy, so it also serves as the expected image of a refused call.
  Image before;

  // One sample of each channel, the same number for both layouts: 24-bit samples in 6 channels
  // make 18 bytes. In a planar buffer these bytes are not adjacent, so the value may be used for
  // total sizes there but not to step from frame to frame.
  unsigned FrameBytes() const { return type.size * channels; }
  // Owned memory is limited only by the 32-bit byte size: 256 bytes a frame (32 channels of f64)
  // allow 16777215 frames. Attached memory cannot grow, so its room is the limit as well. The
  // parameter hides the member of the same name.
  bool CanHold(SampleCounter frames) const {
    return frames >= 0 && frames * FrameBytes() <= kMax32 &&
           (!attached || frames <= SampleCounter{room});
  }
  // Converts the whole content to the caller's type in one block and interleaves it, so that the
  // read models can pick samples by frame and channel whatever the buffer's layout is.
  Image As(const Type& t) const {
    return {t, frames, channels,
            Convert(t, false, type, buffer->GetMemoryPtr(), planar, frames, channels)};
  }
};

// Returns void and fills its argument because the ASSERT macros need a void function. A failed
// assertion leaves only this function, so callers have to look at HasFatalFailure() before they
// use the subject.
void MakeSubject(std::mt19937& rng, Subject& s, const Type& type, bool planar, unsigned channels,
                 unsigned frames, bool attached) {
  s.type = type;
  s.planar = planar;
  s.channels = channels;
  s.frames = frames;
  s.attached = attached;
  const auto format = media_test::Format(CodecType(type, planar), channels);
  const unsigned frameBytes = s.FrameBytes();
  // Random samples need no particular order, so the same bytes serve as interleaved or planar
  // data; the layout only matters when they are read back.
  const Bytes data = RandomSamples(rng, type, std::size_t{frames} * channels);
  if (attached) {
    // At least one and at most nine frames more than the data. Some writes past the end therefore
    // still fit, others exceed the room, and there is always memory behind the data whose fill can
    // be checked.
    s.room = frames + rng() % 9 + 1;
    s.attachedMemory = Region(std::size_t{s.room} * frameBytes, kFill);
    // The pointer is taken after the region has been assigned to the subject, so it refers to the
    // storage that lives as long as the subject does.
    s.buffer = AudioBuffer::AllocateAndAttachMemory(format, s.attachedMemory.data(), type.bits,
                                                    type.isFloat, s.room, 0);
  } else {
    s.buffer = AudioBuffer::Allocate(format, SampleCounter{kRoomFrames});
    // All of the memory gets the fill, not just the part behind the data, so that CheckBuffer can
    // recognise any byte written beyond the end. The null test is needed because the assertion on
    // the buffer comes later.
    if (s.buffer) std::memset(s.buffer->GetMemoryPtr(), kFill, s.buffer->GetMemorySize());
  }
  ASSERT_TRUE(s.buffer);
  ASSERT_TRUE(s.buffer->GetBufferPtr()->SetDataSize(frames * frameBytes));
  // A buffer of 0 frames has no bytes to copy, and the data pointer of an empty vector may be
  // null, which memcpy must not be given even for a size of 0.
  if (!data.empty()) std::memcpy(s.buffer->GetMemoryPtr(), data.data(), data.size());
  // Recorded so that CheckBuffer can tell whether the memory still has the size that was filled
  // here.
  s.memorySize = s.buffer->GetMemorySize();
  s.before = ImageOf(*s.buffer, type, planar);
}

// What a call must leave.
struct Outcome {
  // 0 stands for a refused call, and for a call that had nothing to transfer; otherwise it is the
  // number of frames transferred.
  SampleCounter result = 0;
  Image image;  // the buffer's data afterwards
};

// Compares the buffer with a model's outcome. As a void function with ASSERT macros it ends at the
// first difference without ending the test, which is why the main loop asks for failures itself.
void CheckBuffer(const Subject& s, const Outcome& expected) {
  const AudioBuffer& buffer = *s.buffer;
  const unsigned frameBytes = s.FrameBytes();
  // Has to come first: the loop below reads the actual image at every frame the model expects, and
  // would run past its end if the buffer held fewer.
  ASSERT_EQ(buffer.GetDataSize(), expected.image.frames * frameBytes);
  const Image actual = ImageOf(buffer, s.type, s.planar);
  // Samples not marked as known are skipped. They arise when a write starts behind the old end and
  // leaves a gap, or when a content write does not fill every channel.
  for (unsigned f = 0; f < expected.image.frames; ++f)
    for (unsigned c = 0; c < s.channels; ++c)
      if (expected.image.known[std::size_t{f} * s.channels + c]) {
        ASSERT_EQ(std::memcmp(actual.At(f, c), expected.image.At(f, c), s.type.size), 0)
            << "frame " << f << " channel " << c;
      }
  // Nothing is written behind the data.
  const std::size_t from = std::max<std::size_t>(s.frames, expected.image.frames) * frameBytes;
  // The scan starts at the larger of the old and the new frame count. When a whole-content write
  // shrinks 20 frames to 5, frames 5 to 19 may still hold old samples instead of the fill. With
  // another memory size the fill set up before the call no longer applies.
  if (buffer.GetMemorySize() == s.memorySize) {
    for (std::size_t i = from; i < s.memorySize; ++i)
      ASSERT_EQ(buffer.GetMemoryPtr()[i], kFill) << "byte " << i << " behind the data";
  }
  // Attached memory must stay the buffer's memory: a transfer that moved the data elsewhere would
  // leave the caller looking at stale samples.
  if (s.attached) {
    ASSERT_TRUE(s.attachedMemory.CanariesIntact());
    ASSERT_EQ(buffer.GetMemoryPtr(), s.attachedMemory.data());
  }
}

Outcome Unchanged(const Subject& s) { return {0, s.before}; }

// ---- Model pieces shared by several transfers. ----------------------------

// A window write of count frames at offset; the window's frames, 0 when
// refused (the image then stays).
unsigned WriteWindow(const Subject& s, SampleCounter offset, SampleCounter count, bool monoOnly,
                     bool floatOnly, bool zeroFill, Image& image) {
  // These refusals come before any arithmetic. Planar data is accepted only with a single channel,
  // where both layouts are the same bytes. A count of 0 is refused here, so transfers in which 0
  // means "the rest" must resolve it before they call this.
  if ((floatOnly && !s.type.isFloat) || !Ok32(offset) || !Ok32(count) || count == 0 ||
      (s.channels > 1 && (monoOnly || s.planar)))
    return 0;
  const SampleCounter end = offset + count;
  if (end * s.FrameBytes() > kMax32) return 0;
  SampleCounter frames = count;
  // A window that reaches past the data grows the buffer if it can hold the end, and is cut to the
  // existing frames if not. With 10 frames, room for 12, offset 7 and count 6, the end 13 does not
  // fit and 3 frames remain. At offset 11 the maximum makes it 11 - 11 = 0, a refusal.
  if (s.frames < end) {
    if (s.CanHold(end))
      image.Grow(static_cast<unsigned>(end), zeroFill);
    else
      frames = std::max<SampleCounter>(s.frames, offset) - offset;
  }
  return static_cast<unsigned>(frames);
}

// The caller's samples as values of the weighted sum: double, except a
// double source of a float buffer, which is rounded to float first.
std::vector<double> Values(const Type& buffer, const Type& from, const unsigned char* samples,
                           std::size_t count) {
  // Rounding a double to float before weighting can change the last bits of the sum, so the model
  // has to round at the same point as the transfer for the byte comparison to hold.
  const Type as = (from == kF64 && buffer == kF32) ? kF32 : kF64;
  // The samples are treated as one channel of count frames, since the weighted sum needs no
  // channel structure. The second conversion widens to double what the first one may have rounded.
  const Bytes converted = Convert(as, false, from, samples, false, unsigned(count), 1);
  const Bytes wide = Convert(kF64, false, as, converted.data(), false, unsigned(count), 1);
  std::vector<double> out(count);
  if (count != 0) std::memcpy(out.data(), wide.data(), count * sizeof(double));
  return out;
}

// Both products and their sum are formed in double and rounded once when stored as D. A sample of
// 0.5 with gain 1.5 plus a value of 0.25 with gain 2 gives 0.75 + 0.5 = 1.25. Access goes through
// memcpy because the image is an array of bytes, not of D.
template <class D>
void AddSample(unsigned char* sample, double value, double bufferGain, double sourceGain) {
  D d;
  std::memcpy(&d, sample, sizeof(D));
  const double kept = static_cast<double>(d) * bufferGain;
  const double added = value * sourceGain;
  d = static_cast<D>(kept + added);
  std::memcpy(sample, &d, sizeof(D));
}

// The bit count alone decides, so the type must be a floating one; 32-bit integers would be read
// as float. The mixing cases keep to this because WriteWindow refuses other buffers when floatOnly
// is set.
void Add(const Type& t, unsigned char* sample, double value, double g1, double g2) {
  if (t.bits == 32)
    AddSample<float>(sample, value, g1, g2);
  else
    AddSample<double>(sample, value, g1, g2);
}

// A whole-content write of `frames` frames; false when refused.
bool ContentWrite(const Subject& s, SampleCounter frames, Image& image) {
  // The old content counts for nothing here: the new frame count replaces the old one, whether
  // larger or smaller. On refusal the image is left as it was, which lets callers use this as the
  // last condition of a check.
  if (frames <= 0 || !s.CanHold(frames)) return false;
  image = Image(s.type, static_cast<unsigned>(frames), s.channels,
                Bytes(std::size_t(frames) * s.FrameBytes()));
  // Nothing is known until Set() stores a sample. Buffer channels that an insertion does not
  // address thus stay unknown and are not compared, although the image holds zeros there.
  std::fill(image.known.begin(), image.known.end(), 0);
  return true;
}

// Caller memory that a transfer reads: its type, bytes, layout and shape.
struct Source {
  Type type{};
  // Borrowed: the region, block or buffer behind it must outlive the model call that reads this.
  const unsigned char* bytes = nullptr;
  bool planar = false;
  unsigned frames = 0;  // frames held (planar stride)
  unsigned channels = 0;
};

// The windowed copy with channel and layout adaptation into the buffer.
Outcome PutModel(const Subject& s, const Source& from, SampleCounter bufferOffset,
                 SampleCounter sourceOffset, SampleCounter count) {
  Outcome o{0, s.before};
  // A source offset at or behind the end is refused, which also covers a source of 0 frames. The
  // buffer offset may lie behind the buffer's end.
  if (!Ok32(bufferOffset) || !Ok32(sourceOffset) || !Ok32(count) || sourceOffset >= from.frames)
    return o;
  const SampleCounter rest = from.frames - sourceOffset;
  // A count of 0 means all that is left, and a larger count is cut to it: 10 source frames from
  // offset 4 give 6 frames for a count of 0 as well as for 9.
  const SampleCounter n = count != 0 ? std::min(count, rest) : rest;
  const SampleCounter needed = bufferOffset + n;
  if (s.frames < needed) {
    // Unlike WriteWindow, this transfer is not shortened when the memory is too small; it is
    // refused as a whole.
    if (!s.CanHold(needed)) return o;
    o.image.Grow(static_cast<unsigned>(needed), false);
  }
  // Checked after the growth on purpose: a source without channels transfers nothing and gives 0,
  // but the buffer stays grown. With 10 frames, offset 8 and 5 source frames the model expects 13
  // frames of data and a result of 0.
  if (from.channels == 0) return o;
  const Image source(
      s.type, from.frames, from.channels,
      Convert(s.type, false, from.type, from.bytes, from.planar, from.frames, from.channels));
  // Buffer channels that the source lacks are written with the zero level, not left alone; source
  // channels beyond the buffer's are dropped. A stereo source in a buffer of 4 channels leaves
  // channels 2 and 3 silent.
  const Bytes zero = ZeroLevel(s.type);
  for (unsigned f = 0; f < n; ++f)
    for (unsigned c = 0; c < s.channels; ++c)
      o.image.Set(
          static_cast<unsigned>(bufferOffset + f), c,
          c < from.channels ? source.At(static_cast<unsigned>(sourceOffset + f), c) : zero.data());
  o.result = n;
  return o;
}

// Selecting (the source's channels the mask picks fill the buffer) or
// inserting (the source's channels go to the buffer channels the mask
// picks) as a whole-content write.
Outcome SelectInsertModel(const Subject& s, const Source& from, unsigned mask, bool insert) {
  Outcome o{0, s.before};
  // Selecting with mask 0b100100 from 6 channels gives {2, 5}, which fill buffer channels 0 and 1.
  // Inserting reads the same list the other way round: source channels 0 and 1 go to buffer
  // channels 2 and 5.
  const std::vector<unsigned> picked =
      insert ? Selected(s.channels, mask) : Selected(from.channels, mask);
  const unsigned narrow = insert ? from.channels : s.channels;
  // The mask must pick exactly as many channels as the narrower side has. ContentWrite comes last
  // because it overwrites the image; the conditions before it stop the evaluation, so a refused
  // call still expects the old content.
  if (from.channels == 0 || mask == 0 || picked.size() != narrow || narrow == 0 ||
      !ContentWrite(s, from.frames, o.image))
    return o;
  const Image source(
      s.type, from.frames, from.channels,
      Convert(s.type, false, from.type, from.bytes, from.planar, from.frames, from.channels));
  for (unsigned f = 0; f < from.frames; ++f)
    for (unsigned j = 0; j < picked.size(); ++j) {
      // Both branches read and write in the buffer's own sample type, since the whole source was
      // converted beforehand. Only the insertion can leave channels of a frame unset.
      if (insert)
        o.image.Set(f, picked[j], source.At(f, j));
      else
        o.image.Set(f, j, source.At(f, picked[j]));
    }
  o.result = from.frames;
  return o;
}

// ---- The property test. ---------------------------------------------------

class TransferPropertyTest : public ::testing::Test {
 protected:
  ScopedTestEnvironment env_;
  media_test::LibraryUser library_;
  // The fixed seed makes a failing round come back on the next run of the same build. Adding,
  // removing or reordering a draw changes every round after it.
  std::mt19937 rng_{20240611};

  // Gives 0 to n - 1, and n must not be 0 because of the modulo; callers that pass a variable size
  // add something to it or skip the call.
  unsigned Pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  bool Chance(unsigned percent) { return Pick(100) < percent; }
  // Mostly 0 to frames + 4, so that offsets inside the data, exactly at its end and behind it all
  // occur. The rest are negative values and values beyond 32 bits, including the largest counter,
  // which test the range checks.
  SampleCounter Offset(unsigned frames) {
    if (Chance(5)) return -1 - SampleCounter(Pick(3));
    if (Chance(3)) return Chance(50) ? kMax32 + 5 : std::numeric_limits<SampleCounter>::max();
    return Pick(frames + 5);
  }
  // Mostly 1 to frames + 10, often more than is left. 0 is drawn on its own because its meaning
  // differs between transfers: the rest, nothing, or a refusal.
  SampleCounter Count(unsigned frames) {
    if (Chance(5)) return -1 - SampleCounter(Pick(3));
    if (Chance(3)) return Chance(50) ? kMax32 + 1 : std::numeric_limits<SampleCounter>::max();
    if (Chance(15)) return 0;
    return 1 + Pick(frames + 10);
  }
  unsigned Mask(unsigned channels) {
    // Shifting a 32-bit value by 32 is undefined, so 32 channels need their own branch. Three
    // channels give 0b111.
    const unsigned all = channels >= 32 ? ~0u : (1u << channels) - 1;
    switch (Pick(10)) {
      case 0:
        return 0;
      case 1:
      case 2:
        return all | (Chance(50) ? ~all : 0);
      case 3:
        // For 3 channels this sets bits 3 to 31 and picks no channel although the mask is not 0, a
        // different case from the empty mask above. With 32 channels there are no such bits.
        return channels >= 32 ? 0 : ~all;  // bits above the channels only
      default:
        return static_cast<unsigned>(rng_()) & (Chance(50) ? all : ~0u);
    }
  }
  // In a quarter of the calls any count from 0 to 33 comes out, so both ends of the supported
  // range are crossed and mismatches with the wanted count are frequent.
  unsigned ChannelsLike(unsigned wanted) { return Chance(75) ? wanted : Pick(34); }
  // A mask selecting `count` of the low `channels` bits (as many as there
  // are when fewer), now and then with bits above.
  unsigned MaskOf(unsigned channels, unsigned count) {
    unsigned mask = 0;
    const unsigned top = std::min(channels, 32u);
    // Draws until enough different bits are set. It ends because the target is capped at the bits
    // available, and with no channels the body is not entered, so Pick is not called with 0.
    for (unsigned picked = 0; picked < std::min(count, top);) {
      const unsigned bit = 1u << Pick(top);
      if (!(mask & bit)) {
        mask |= bit;
        ++picked;
      }
    }
    // The test for less than 32 also keeps the shift defined. The extra bits lie above the
    // channels, so they do not change which channels are selected.
    if (top < 32 && Chance(20)) mask |= ~((1u << top) - 1);
    return mask;
  }
  // The 6 is the length of kTypes and has to change together with it.
  Type AnyType() { return kTypes[Pick(6)]; }
};

// The loop takes the round number modulo kMembers, so that entry must stay last and new ones go
// before it. Each value needs its case in the switch; without one, result keeps its -1 and the
// round fails.
enum Member {
  kGetInterleaved,
  kGetAudio,
  kCopyToBlock,
  kCopyToArrays,
  kScatter,
  kSelectToBlock,
  kSelectToArrays,
  kInsertToBlock,
  kPutInterleaved,
  kMix,
  kMixByMask,
  kMixMono,
  kMixMonoArrays,
  kCopyFromBlock,
  kCopyFromArrays,
  kSelectFromBlock,
  kInsertFromBlock,
  kInsertFromArrays,
  kPutAudio,
  kGather,
  kCopyPart,
  kMixPart,
  kMixByMaskPart,
  kMixMonoPart,
  kXFade,
  kSelectFrom,
  kInsertFrom,
  kCopySamplesFrom,
  kCopyAudio,
  kMembers
};

// Each round builds a buffer, draws arguments for one transfer, lets the model predict the
// outcome, makes the call and compares. The prediction is finished before the call, since the
// model reads the same buffers that the call may change.
TEST_F(TransferPropertyTest, EveryTransferMatchesTheModelAndWritesNothingElse) {
  // Divided among 29 transfers this gives each of them 517 rounds, and the first seven one more.
  const int rounds = 15000;
  for (int round = 0; round < rounds; ++round) {
    const auto member = static_cast<Member>(round % kMembers);
    // Shapes that the member accepts, most of the time.
    const bool mixes = member == kMix || member == kMixByMask || member == kMixMono ||
                       member == kMixMonoArrays || member == kMixPart || member == kMixByMaskPart ||
                       member == kMixMonoPart || member == kXFade;
    const bool mono = member == kMixMono || member == kMixMonoArrays || member == kMixMonoPart;
    // These transfers refuse planar data with more than one channel, so planar buffers are drawn
    // less often for them; otherwise many of their rounds would only test the refusal.
    const bool windowed = mixes || member == kPutInterleaved || member == kCopyPart;
    Subject s;
    const unsigned channels = Chance(mono ? 70 : 20) ? 1 : 1 + Pick(32);
    const Type type = mixes && Chance(80) ? (Chance(50) ? kF32 : kF64) : AnyType();
    MakeSubject(rng_, s, type, Chance(windowed ? 15 : 50), channels, Pick(25), Chance(25));
    // Assertions inside MakeSubject leave only that function, and the buffer may be null here.
    if (HasFatalFailure()) return;
    const unsigned C = s.channels;
    const unsigned N = s.frames;
    Type ct = AnyType();
    // Gives the untyped call a sample size of 12 bits, which none of the test's types has, and
    // expects a refusal. The typed call is ruled out then, as there is no C++ type to pass; caller
    // memory is still laid out for ct.
    const bool unsupported = Chance(4);
    const unsigned bits = unsupported ? 12 : ct.bits;
    const bool typed = !unsupported && Chance(50);
    std::ostringstream trace;
    trace << "round " << round << " member " << member << " buffer " << s.type.name
          << (s.planar ? " planar " : " interleaved ") << C << "x" << N
          << (s.attached ? " attached" : "") << " caller " << ct.name
          << (unsupported ? " unsupported" : "") << (typed ? " typed" : "");
    SCOPED_TRACE(trace.str());
    // Every case starts from a refusal: result 0 and the old content. A case replaces this only
    // when its model accepts the arguments.
    Outcome expected = Unchanged(s);
    // No model expects -1, so a result that was never assigned shows up as a failure.
    SampleCounter result = -1;
    // Runs parallel to callerExpected, one entry each per index. Input regions are listed as well,
    // with their own content as expectation, so a transfer that writes to its source is noticed.
    std::vector<Region> callers;  // caller memory the call must leave as expected
    std::vector<Bytes> callerExpected;
    // Taken before the call. The read transfers are expected to deliver exactly these samples and
    // to leave the buffer as it is.
    const Image asCaller = s.As(ct);
    const Bytes zeroCaller = ZeroLevel(ct);

    // Caller memory to read from: random samples of the caller's type.
    auto input = [&](std::size_t samples) {
      callers.emplace_back(samples * ct.size, 0);
      const Bytes data = RandomSamples(rng_, ct, samples);
      if (!data.empty()) std::memcpy(callers.back().data(), data.data(), data.size());
      callerExpected.push_back(callers.back().Content());
      return callers.back().data();
    };
    // Caller memory to write into, filled with a pattern.
    auto output = [&](std::size_t samples) {
      // The expectation starts as the bare fill pattern, and place() puts the model's samples over
      // it. Whatever the model does not place must therefore still hold the pattern after the
      // call.
      callers.emplace_back(samples * ct.size, 0x3C);
      callerExpected.push_back(callers.back().Content());
      // An index is returned and not a pointer, because the same number addresses the region and
      // its expectation.
      return callers.size() - 1;
    };
    auto place = [&](std::size_t region, std::size_t index, const unsigned char* sample) {
      std::memcpy(callerExpected[region].data() + index * ct.size, sample, ct.size);
    };
    // One array per channel; their pointers and first region.
    std::vector<unsigned char*> arrays;
    auto outputArrays = [&](unsigned count, std::size_t samples) {
      const std::size_t first = callers.size();
      // Reserving first keeps the regions where they are while the others are added; the pointers
      // are collected only when all of them exist.
      callers.reserve(callers.size() + count);
      for (unsigned c = 0; c < count; ++c) output(samples);
      for (unsigned c = 0; c < count; ++c) arrays.push_back(callers[first + c].data());
      return first;
    };
    auto inputArrays = [&](unsigned count, std::size_t samples) {
      callers.reserve(callers.size() + count);
      for (unsigned c = 0; c < count; ++c) arrays.push_back(input(samples));
    };
    // To be called once arrays is complete: a later push_back may move the pointer table that this
    // refers to.
    auto voids = [&] { return reinterpret_cast<void* const*>(arrays.data()); };
    auto constVoids = [&] { return reinterpret_cast<const void* const*>(arrays.data()); };

    // A second buffer for the transfers between buffers; now and then this
    // buffer itself or one sharing its memory.
    Subject src;
    const AudioBuffer* source = nullptr;
    AudioBufferPtr sharing;
    bool sameBytes = false;
    auto makeSource = [&](unsigned wantedChannels) {
      // In this branch src stays empty, with no buffer and 0 frames. Callers must look at
      // sameBytes before they read src or call sourceMemory(), and each model expects such a call
      // to be refused.
      if (Chance(6)) {
        sameBytes = true;
        if (Chance(50)) {
          source = s.buffer.get();
        } else {
          sharing = AudioBuffer::Allocate(*s.buffer);
          source = sharing.get();
        }
        return;
      }
      const bool interleaved = windowed && Chance(80);
      // A cross-fade with count 0 needs parts of equal length on both sides, which independent
      // random lengths would seldom give.
      const unsigned frames = member == kXFade && Chance(50) ? N : Pick(25);
      MakeSubject(rng_, src, AnyType(), !interleaved && Chance(50),
                  std::max(1u, ChannelsLike(wantedChannels)), frames, false);
      source = src.buffer.get();
    };
    auto sourceMemory = [&] {
      return Source{src.type, src.buffer->GetMemoryPtr(), src.planar, src.frames, src.channels};
    };

    switch (member) {
      case kGetInterleaved: {
        const SampleCounter off = Offset(N);
        const SampleCounter cnt = Count(N);
        // A planar buffer of several channels can be read interleaved only from its start: with an
        // offset other than 0 the call is refused. The offset must also lie inside the data.
        const bool ok = !unsupported && N > 0 && Ok32(cnt) && off >= 0 && off < N &&
                        !(C > 1 && s.planar && off != 0);
        const unsigned frames = ok ? unsigned(cnt != 0 && cnt < N - off ? cnt : N - off) : 0;
        // The region is exactly as long as the expected transfer, so a single sample too many
        // lands in the canary. A refused call gets a region of 0 bytes.
        const std::size_t r = output(std::size_t{frames} * C);
        for (unsigned f = 0; f < frames; ++f)
          for (unsigned c = 0; c < C; ++c)
            place(r, std::size_t{f} * C + c, asCaller.At(unsigned(off) + f, c));
        expected.result = frames;
        result = typed ? WithType(ct,
                                  [&](auto t) {
                                    using T = typename decltype(t)::type;
                                    return s.buffer->GetAudioSamplesFromBufferInterleaved(
                                        reinterpret_cast<T*>(callers[r].data()), off, cnt);
                                  })
                       : s.buffer->GetAudioSamplesFromBufferInterleaved(callers[r].data(), bits,
                                                                        ct.isFloat, off, cnt);
        break;
      }
      case kGetAudio: {
        const unsigned capacity = Pick(40);
        const unsigned mc = ChannelsLike(C);
        const bool mplanar = Chance(50);
        const SampleCounter bo = Offset(N);
        const SampleCounter mo = Offset(capacity);
        const SampleCounter cnt = Count(N);
        const std::size_t r = output(std::size_t{capacity} * mc);
        if (!unsupported && N > 0 && Ok32(bo) && Ok32(mo) && Ok32(cnt) && mo < capacity && bo < N &&
            mc != 0) {
          // Three limits apply: the frames asked for, the room left in the memory and the frames
          // left in the buffer. With 10 buffer frames from 2, a capacity of 12 from 7 and count 0,
          // it is min(8, 5, 8) = 5.
          const SampleCounter n =
              std::min({cnt != 0 ? cnt : N - bo, SampleCounter(capacity) - mo, N - bo});
          // In planar memory a channel starts every capacity samples, not every n. Channels the
          // buffer lacks get the zero level in the caller's type, and frames outside the window
          // keep the fill.
          for (unsigned f = 0; f < n; ++f)
            for (unsigned c = 0; c < mc; ++c)
              place(r,
                    mplanar ? std::size_t{c} * capacity + mo + f : (mo + f) * std::size_t{mc} + c,
                    c < C ? asCaller.At(unsigned(bo + f), c) : zeroCaller.data());
          expected.result = n;
        }
        result = typed ? WithType(ct,
                                  [&](auto t) {
                                    using T = typename decltype(t)::type;
                                    return s.buffer->GetAudioFromBuffer(
                                        reinterpret_cast<T*>(callers[r].data()), capacity, mc,
                                        mplanar, bo, mo, cnt);
                                  })
                       : s.buffer->GetAudioFromBuffer(callers[r].data(), bits, ct.isFloat, capacity,
                                                      mc, mplanar, bo, mo, cnt);
        break;
      }
      case kCopyToBlock:
      case kSelectToBlock:
      case kInsertToBlock: {
        const unsigned mask = member == kCopyToBlock ? ~0u : Mask(C);
        const std::vector<unsigned> picked = Selected(C, mask);
        unsigned mc = ChannelsLike(C);
        // The channel count is drawn around what the mask picks, so that many calls are accepted
        // while the rest test the comparison of the two numbers.
        if (member == kSelectToBlock) mc = ChannelsLike(unsigned(picked.size()));
        if (member == kInsertToBlock) mc = ChannelsLike(std::max(C, 1u) + Pick(3));
        const bool mplanar = Chance(50);
        const std::size_t r = output(std::size_t{N} * mc);
        bool ok = !unsupported && N > 0 && mc != 0;
        std::vector<unsigned> into;  // memory channel of each buffer channel
        std::vector<unsigned> from;  // buffer channel of each memory channel
        if (member == kCopyToBlock) {
          ok = ok && mc == C;
          for (unsigned c = 0; c < C; ++c) from.push_back(c);
        } else if (member == kSelectToBlock) {
          ok = ok && mask != 0 && mc == picked.size();
          from = picked;
        } else {
          into = Selected(mc, mask);
          ok = ok && mask != 0 && into.size() == C;
        }
        if (ok) {
          // Sample position in the caller's block. With 10 frames and 4 channels, frame 2 of
          // channel 3 is at 3 * 10 + 2 = 32 when planar and at 2 * 4 + 3 = 11 when interleaved.
          auto index = [&](unsigned f, unsigned mcChannel) {
            return mplanar ? std::size_t{mcChannel} * N + f : std::size_t{f} * mc + mcChannel;
          };
          for (unsigned f = 0; f < N; ++f) {
            for (unsigned j = 0; j < from.size(); ++j)
              place(r, index(f, j), asCaller.At(f, from[j]));
            // Only one of the two lists is filled, so one of these loops is empty. After an
            // insertion the memory channels that the mask does not pick must still hold the fill.
            for (unsigned j = 0; j < into.size(); ++j)
              place(r, index(f, into[j]), asCaller.At(f, j));
          }
          expected.result = N;
        }
        void* memory = callers[r].data();
        if (member == kCopyToBlock) {
          // The typed overload is used for floating types only; integer samples always go through
          // the call with bits and flag.
          result = typed && ct.isFloat ? WithType(ct,
                                                  [&](auto t) -> SampleCounter {
                                                    using T = typename decltype(t)::type;
                                                    // WithType instantiates the lambda for integer types
                                                    // too, and the condition keeps the float-only
                                                    // overload from being compiled for them. The -1
                                                    // below is not reached, as ct.isFloat was tested
                                                    // first.
                                                    if constexpr (media::FloatPcmSample<T>)
                                                      return s.buffer->CopyAudioFromBufferToMemory(
                                                          static_cast<T*>(memory), mc, mplanar);
                                                    return -1;
                                                  })
                                       : s.buffer->CopyAudioFromBufferToMemory(
                                             memory, bits, ct.isFloat, mc, mplanar);
        } else if (member == kSelectToBlock) {
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->SelectAudioChannelsFromBuffer(
                                          static_cast<T*>(memory), mc, mask, mplanar);
                                    })
                         : s.buffer->SelectAudioChannelsFromBuffer(memory, bits, ct.isFloat, mc,
                                                                   mask, mplanar);
        } else {
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->InsertAudioChannelsFromBuffer(
                                          static_cast<T*>(memory), mc, mask, mplanar);
                                    })
                         : s.buffer->InsertAudioChannelsFromBuffer(memory, bits, ct.isFloat, mc,
                                                                   mask, mplanar);
        }
        break;
      }
      case kCopyToArrays:
      case kSelectToArrays:
      case kScatter: {
        const unsigned mask = member == kSelectToArrays ? Mask(C) : ~0u;
        const std::vector<unsigned> picked = Selected(C, mask);
        const unsigned count =
            member == kSelectToArrays ? ChannelsLike(unsigned(picked.size())) : ChannelsLike(C);
        // Only scattering takes offsets and a count. For the other two these defaults describe the
        // whole buffer, so that the placing loop can be shared.
        SampleCounter mo = 0;
        SampleCounter cnt = N;
        SampleCounter bo = 0;
        if (member == kScatter) {
          mo = Offset(8);
          cnt = Count(N);
          bo = Offset(N);
        }
        bool ok = !unsupported && N > 0;
        SampleCounter frames = N;
        std::vector<unsigned> from;
        if (member == kScatter) {
          ok = ok && Ok32(mo) && Ok32(cnt) && Ok32(bo) && bo < N;
          // A count of 0 is not "the rest" here: it makes frames 0 and the call is refused. The
          // subtraction is made only after the offset was found to lie inside the data.
          frames = ok ? std::min(cnt, N - bo) : 0;
          ok = ok && frames > 0;
        }
        if (member == kSelectToArrays) {
          ok = ok && count != 0 && mask != 0 && count == picked.size();
          from = picked;
        } else {
          // The arrays the call may touch: one per buffer channel.
          ok = ok && (member == kScatter || count == C);
          for (unsigned c = 0; c < C; ++c) from.push_back(c);
        }
        // Scattering is not told how many arrays there are, so it must get one for each buffer
        // channel, whatever count was drawn.
        const unsigned arrayCount = member == kScatter ? C : count;
        // Each array ends exactly where the transfer should end. The samples before the memory
        // offset belong to the caller and must keep the fill. A refused call gets arrays of length
        // 0.
        const std::size_t arraySamples = ok ? std::size_t(mo + frames) : 0;
        const std::size_t first = outputArrays(arrayCount, arraySamples);
        if (ok) {
          for (unsigned j = 0; j < from.size(); ++j)
            for (SampleCounter f = 0; f < frames; ++f)
              place(first + j, std::size_t(mo + f), asCaller.At(unsigned(bo + f), from[j]));
          expected.result = frames;
        }
        if (member == kScatter) {
          result = s.buffer->ScatterAudioFromBuffer(voids(), bits, ct.isFloat, mo, cnt, bo);
        } else if (member == kCopyToArrays) {
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->CopyAudioFromBufferToMemory(
                                          reinterpret_cast<T* const*>(voids()), count);
                                    })
                         : s.buffer->CopyAudioFromBufferToMemory(voids(), bits, ct.isFloat, count);
        } else {
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->SelectAudioChannelsFromBuffer(
                                          reinterpret_cast<T* const*>(voids()), count, mask);
                                    })
                         : s.buffer->SelectAudioChannelsFromBuffer(voids(), bits, ct.isFloat, count,
                                                                   mask);
        }
        break;
      }
      case kPutInterleaved:
      case kMix:
      case kMixByMask: {
        const SampleCounter off = Offset(N);
        const SampleCounter cnt = Count(N);
        const unsigned mask = member == kMixByMask ? Mask(C) : ~0u;
        const bool mixing = member != kPutInterleaved;
        const double g1 = (Pick(9) - 4) * 0.5;
        const double g2 = (Pick(9) - 4) * 0.5;
        const std::vector<unsigned> picked =
            member == kMixByMask ? Selected(C, mask) : Selected(C, ~0u);
        // The caller's block holds only the picked channels, packed without gaps. For a mask
        // picking channels 1 and 3, sample 1 of a frame goes to channel 3.
        const unsigned packed = member == kMixByMask ? unsigned(picked.size()) : C;
        Image image = s.before;
        // The two flags tie the float-only rule and the zeroed growth to mixing. A plain write
        // leaves the gap before its offset unknown, while a mix needs defined samples to add to.
        const unsigned frames =
            unsupported ? 0 : WriteWindow(s, off, cnt, false, mixing, mixing, image);
        const unsigned char* samples = input(std::size_t{frames} * packed);
        // An empty selection does not refuse the call: packed is then 0, no sample changes, but
        // the window's frames are still returned and the growth stays.
        if (frames > 0) {
          const std::size_t total = std::size_t{frames} * packed;
          const Image converted(s.type, frames, packed,
                                Convert(s.type, false, ct, samples, false, frames, packed));
          const std::vector<double> values =
              mixing ? Values(s.type, ct, samples, total) : std::vector<double>();
          for (unsigned f = 0; f < frames; ++f)
            for (unsigned j = 0; j < packed; ++j) {
              const unsigned at = unsigned(off) + f;
              if (!mixing) {
                image.Set(at, picked[j], converted.At(f, j));
              } else {
                // The known flags need no update here: old samples are known already, and those
                // added by growth are known zeros, so the sum starts from 0 there.
                Add(s.type, image.At(at, picked[j]), values[std::size_t{f} * packed + j], g1, g2);
              }
            }
          expected = {frames, image};
        }
        if (member == kPutInterleaved)
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->PutAudioSamplesToBufferInterleaved(
                                          reinterpret_cast<const T*>(samples), off, cnt);
                                    })
                         : s.buffer->PutAudioSamplesToBufferInterleaved(samples, bits, ct.isFloat,
                                                                        off, cnt);
        else if (member == kMix)
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->MixAudioSamplesToBufferInterleaved(
                                          reinterpret_cast<const T*>(samples), off, cnt, g1, g2);
                                    })
                         : s.buffer->MixAudioSamplesToBufferInterleaved(samples, bits, ct.isFloat,
                                                                        off, cnt, g1, g2);
        else
          result =
              typed ? WithType(ct,
                               [&](auto t) {
                                 using T = typename decltype(t)::type;
                                 return s.buffer->MixAudioSamplesToBufferInterleavedByMask(
                                     reinterpret_cast<const T*>(samples), mask, off, cnt, g1, g2);
                               })
                    : s.buffer->MixAudioSamplesToBufferInterleavedByMask(samples, bits, ct.isFloat,
                                                                         mask, off, cnt, g1, g2);
        break;
      }
      case kMixMono:
      case kMixMonoArrays: {
        const SampleCounter off = Offset(N);
        const SampleCounter cnt = Count(N);
        // From 0 to 4 source channels. The mean over none is a case of its own, in which the
        // frames still count as transferred.
        const unsigned sc = Pick(5);
        Image image = s.before;
        const unsigned frames =
            unsupported ? 0 : WriteWindow(s, off, cnt, true, true, false, image);
        const bool arraysForm = member == kMixMonoArrays;
        const unsigned char* samples = nullptr;
        if (arraysForm)
          inputArrays(sc, frames);
        else
          samples = input(std::size_t{frames} * sc);
        if (frames > 0) {
          if (arraysForm)
            dsp::ConvertMixScatteredChannels(image.At(unsigned(off), 0), s.type.bits,
                                             s.type.isFloat, constVoids(), ct.bits, ct.isFloat,
                                             frames, sc);
          else
            dsp::MixConvertSamples(image.At(unsigned(off), 0), s.type.bits, s.type.isFloat, samples,
                                   ct.bits, ct.isFloat, frames, sc);
          // With source channels the routine has determined the whole window, including frames
          // just added. Without any, added frames stay unknown and only the old ones are compared.
          if (sc != 0)
            for (unsigned f = 0; f < frames; ++f) image.known[unsigned(off) + f] = 1;
          expected = {frames, image};
        }
        // With no channel the array is still given: one null entry.
        const void* const* channelArrays =
            sc == 0 ? reinterpret_cast<const void* const*>(&samples) : constVoids();
        if (arraysForm)
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->MixChannelsAndPutToMonoBuffer(
                                          reinterpret_cast<const T* const*>(channelArrays), sc, off,
                                          cnt);
                                    })
                         : s.buffer->MixChannelsAndPutToMonoBuffer(channelArrays, sc, bits,
                                                                   ct.isFloat, off, cnt);
        else
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->MixChannelsAndPutToMonoBuffer(
                                          reinterpret_cast<const T*>(samples), sc, off, cnt);
                                    })
                         : s.buffer->MixChannelsAndPutToMonoBuffer(samples, sc, bits, ct.isFloat,
                                                                   off, cnt);
        break;
      }
      case kCopyFromBlock:
      case kSelectFromBlock:
      case kInsertFromBlock: {
        // One draw in ten gives 0, -1 or -2. The caller memory is then empty, and the model
        // expects a refusal that keeps the old content.
        const SampleCounter frames = Chance(10) ? -SampleCounter(Pick(3)) : SampleCounter(Pick(41));
        unsigned sc = ChannelsLike(C);
        if (member == kSelectFromBlock) sc = ChannelsLike(C + Pick(3));
        unsigned mask = member == kCopyFromBlock ? ~0u : Mask(32);
        // A random mask seldom picks exactly as many channels as the buffer has, so half of the
        // selections get one built for that. The insertion below goes the other way and fits the
        // channel count to the mask.
        if (member == kSelectFromBlock && Chance(50)) mask = MaskOf(sc, C);
        if (member == kInsertFromBlock) sc = ChannelsLike(unsigned(Selected(C, mask).size()));
        const bool splanar = Chance(50);
        const std::size_t samples = frames > 0 ? std::size_t(frames) * sc : 0;
        const unsigned char* memory = input(samples);
        const Source from{ct, memory, splanar, unsigned(std::max<SampleCounter>(frames, 0)), sc};
        if (!unsupported) {
          if (member == kCopyFromBlock) {
            if (sc == C && ContentWrite(s, frames, expected.image)) {
              expected.image = Image(s.type, from.frames, C,
                                     Convert(s.type, false, ct, memory, splanar, from.frames, C));
              expected.result = frames;
            }
          } else {
            expected = SelectInsertModel(s, from, mask, member == kInsertFromBlock);
          }
        }
        if (member == kCopyFromBlock)
          result = typed && ct.isFloat
                       ? WithType(ct,
                                  [&](auto t) -> SampleCounter {
                                    using T = typename decltype(t)::type;
                                    // As with the copy to memory, the condition keeps integer
                                    // types away from an overload meant for floating samples only.
                                    if constexpr (media::FloatPcmSample<T>)
                                      return s.buffer->CopyAudioFromMemoryToBuffer(
                                          reinterpret_cast<const T*>(memory), frames, sc, splanar);
                                    return -1;
                                  })
                       : s.buffer->CopyAudioFromMemoryToBuffer(memory, bits, ct.isFloat, frames, sc,
                                                               splanar);
        else if (member == kSelectFromBlock)
          result =
              typed ? WithType(ct,
                               [&](auto t) {
                                 using T = typename decltype(t)::type;
                                 return s.buffer->SelectAudioChannelsToBuffer(
                                     reinterpret_cast<const T*>(memory), frames, sc, mask, splanar);
                               })
                    : s.buffer->SelectAudioChannelsToBuffer(memory, bits, ct.isFloat, frames, sc,
                                                            mask, splanar);
        else
          result =
              typed ? WithType(ct,
                               [&](auto t) {
                                 using T = typename decltype(t)::type;
                                 return s.buffer->InsertAudioChannelsToBuffer(
                                     reinterpret_cast<const T*>(memory), frames, sc, mask, splanar);
                               })
                    : s.buffer->InsertAudioChannelsToBuffer(memory, bits, ct.isFloat, frames, sc,
                                                            mask, splanar);
        break;
      }
      case kCopyFromArrays:
      case kInsertFromArrays: {
        const SampleCounter frames = Chance(10) ? -SampleCounter(Pick(3)) : SampleCounter(Pick(41));
        const unsigned mask = member == kCopyFromArrays ? ~0u : Mask(C);
        const unsigned sc = member == kCopyFromArrays
                                ? ChannelsLike(C)
                                : ChannelsLike(unsigned(Selected(C, mask).size()));
        inputArrays(sc, frames > 0 ? std::size_t(frames) : 0);
        if (!unsupported && sc != 0 && frames > 0) {
          // The arrays as one planar block, the model's only input form.
          Bytes block;
          // Appending the arrays one after the other gives planar memory with a stride of frames,
          // so these transfers can share the model of the block forms. The block has to live until
          // that model has run.
          for (unsigned c = 0; c < sc; ++c)
            block.insert(block.end(), arrays[c], arrays[c] + frames * ct.size);
          const Source from{ct, block.data(), true, unsigned(frames), sc};
          if (member == kCopyFromArrays) {
            if (sc == C && ContentWrite(s, frames, expected.image)) {
              expected.image =
                  Image(s.type, unsigned(frames), C,
                        Convert(s.type, false, ct, block.data(), true, unsigned(frames), C));
              expected.result = frames;
            }
          } else {
            expected = SelectInsertModel(s, from, mask, true);
          }
        }
        const void* const* channelArrays = constVoids();
        if (member == kCopyFromArrays)
          result =
              typed ? WithType(ct,
                               [&](auto t) {
                                 using T = typename decltype(t)::type;
                                 return s.buffer->CopyAudioFromMemoryToBuffer(
                                     reinterpret_cast<const T* const*>(channelArrays), frames, sc);
                               })
                    : s.buffer->CopyAudioFromMemoryToBuffer(channelArrays, bits, ct.isFloat, frames,
                                                            sc);
        else
          result = typed ? WithType(ct,
                                    [&](auto t) {
                                      using T = typename decltype(t)::type;
                                      return s.buffer->InsertAudioChannelsToBuffer(
                                          reinterpret_cast<const T* const*>(channelArrays), frames,
                                          sc, mask);
                                    })
                         : s.buffer->InsertAudioChannelsToBuffer(channelArrays, bits, ct.isFloat,
                                                                 frames, sc, mask);
        break;
      }
      case kPutAudio: {
        const unsigned capacity = Pick(40);
        const unsigned mc = ChannelsLike(C);
        const bool mplanar = Chance(50);
        const SampleCounter bo = Offset(N);
        const SampleCounter mo = Offset(capacity);
        const SampleCounter cnt = Count(capacity);
        const unsigned char* memory = input(std::size_t{capacity} * mc);
        // Growth, cutting and the treatment of missing channels follow from PutModel, which also
        // serves the copy between two buffers further down.
        if (!unsupported)
          expected = PutModel(s, Source{ct, memory, mplanar, capacity, mc}, bo, mo, cnt);
        result = typed ? WithType(ct,
                                  [&](auto t) {
                                    using T = typename decltype(t)::type;
                                    return s.buffer->PutAudioToBuffer(
                                        reinterpret_cast<const T*>(memory), capacity, mc, mplanar,
                                        bo, mo, cnt);
                                  })
                       : s.buffer->PutAudioToBuffer(memory, bits, ct.isFloat, capacity, mc, mplanar,
                                                    bo, mo, cnt);
        break;
      }
      case kGather: {
        const SampleCounter off = Offset(N);
        const SampleCounter so = Offset(6);
        const SampleCounter cnt = Count(N);
        // The limit bounds the allocation. Regular draws stay far below it, at most 10 + 34 = 44
        // samples, and the sum is formed only after both parts passed the 32-bit check.
        const std::size_t length =
            Ok32(so) && Ok32(cnt) && so + cnt < 200 ? std::size_t(so + cnt) : 0;
        inputArrays(C, length);
        if (!unsupported && Ok32(off) && Ok32(so) && Ok32(cnt) &&
            (off + cnt) * s.FrameBytes() <= kMax32 && length == std::size_t(so + cnt)) {
          SampleCounter n = cnt;
          Image image = s.before;
          bool ok = true;
          if (N < off + cnt) {
            if (s.CanHold(off + cnt)) {
              image.Grow(unsigned(off + cnt), false);
            } else if (off < N) {
              n = N - off;
            } else {
              ok = false;
            }
          }
          // The outcome is stored only here. With a count of 0 behind the end, the local image may
          // have grown, but it is dropped and the buffer is expected to keep its size.
          if (ok && n > 0) {
            for (unsigned c = 0; c < C; ++c) {
              // Each array is converted as a block of one channel starting at the source offset,
              // then placed frame by frame, so this model serves both buffer layouts.
              const Bytes plane =
                  Convert(s.type, false, ct, arrays[c] + so * ct.size, false, unsigned(n), 1);
              for (SampleCounter f = 0; f < n; ++f)
                image.Set(unsigned(off + f), c, plane.data() + f * s.type.size);
            }
            expected = {n, image};
          }
        }
        result = s.buffer->GatherAudioToBuffer(off, constVoids(), bits, ct.isFloat, so, cnt);
        break;
      }
      case kCopyPart:
      case kMixPart:
      case kMixByMaskPart:
      case kMixMonoPart: {
        const unsigned mask = member == kMixByMaskPart ? Mask(C) : ~0u;
        unsigned wanted = C;
        if (member == kMixByMaskPart) wanted = std::max(1u, unsigned(Selected(C, mask).size()));
        if (member == kMixMonoPart) wanted = 1 + Pick(4);
        makeSource(wanted);
        if (HasFatalFailure()) return;
        const SampleCounter so = Offset(sameBytes ? N : src.frames);
        const SampleCounter off = Offset(N);
        // The call gets the count as drawn, while the model works on a copy that it cuts to the
        // source.
        const SampleCounter asked = Count(N);
        SampleCounter cnt = asked;
        const double g1 = (Pick(9) - 4) * 0.5;
        const double g2 = (Pick(9) - 4) * 0.5;
        const bool mixing = member != kCopyPart;
        bool ok = !sameBytes && src.frames > 0 && !(src.planar && src.channels > 1) && so >= 0 &&
                  so < src.frames && cnt >= 0;
        if (member == kCopyPart || member == kMixPart) ok = ok && src.channels == C;
        if (member == kMixByMaskPart) ok = ok && src.channels == Selected(C, mask).size();
        if (member == kMixMonoPart) ok = ok && C == 1;
        if (ok) {
          const SampleCounter rest = src.frames - so;
          // A count of 0 means the rest of the source when mixing but nothing when copying, which
          // WriteWindow then refuses. Since the count is cut to the source first, even a count
          // beyond 32 bits is accepted here, unlike in the transfers from memory.
          cnt = cnt == 0 ? (mixing ? rest : 0) : std::min(cnt, rest);
          Image image = s.before;
          const unsigned frames =
              WriteWindow(s, off, cnt, member == kMixMonoPart, mixing,
                          member == kMixPart || member == kMixByMaskPart, image);
          if (frames > 0) {
            // Stepping by whole frames is valid because planar sources with several channels were
            // ruled out above.
            const unsigned char* samples =
                src.buffer->GetMemoryPtr() + std::size_t(so) * src.FrameBytes();
            const std::vector<unsigned> picked = Selected(C, mask);
            const unsigned packed = unsigned(picked.size());
            if (member == kCopyPart) {
              const Bytes converted = Convert(s.type, false, src.type, samples, false, frames, C);
              for (unsigned f = 0; f < frames; ++f)
                for (unsigned c = 0; c < C; ++c)
                  image.Set(unsigned(off) + f, c,
                            converted.data() + (std::size_t{f} * C + c) * s.type.size);
            } else if (member == kMixMonoPart) {
              dsp::MixConvertSamples(image.At(unsigned(off), 0), s.type.bits, s.type.isFloat,
                                     samples, src.type.bits, src.type.isFloat, frames,
                                     src.channels);
              for (unsigned f = 0; f < frames; ++f) image.known[unsigned(off) + f] = 1;
            } else {
              const std::vector<double> values =
                  Values(s.type, src.type, samples, std::size_t{frames} * packed);
              for (unsigned f = 0; f < frames; ++f)
                for (unsigned j = 0; j < packed; ++j)
                  Add(s.type, image.At(unsigned(off) + f, picked[j]),
                      values[std::size_t{f} * packed + j], g1, g2);
            }
            expected = {frames, image};
          }
        }
        if (member == kCopyPart)
          result = s.buffer->CopyAudioSamplesFromBufferPartInterleaved(*source, so, off, asked);
        else if (member == kMixPart)
          result =
              s.buffer->MixAudioSamplesFromBufferPartInterleaved(*source, so, off, asked, g1, g2);
        else if (member == kMixByMaskPart)
          result = s.buffer->MixAudioSamplesByMaskFromBufferPartInterleaved(*source, mask, so, off,
                                                                            asked, g1, g2);
        else
          result = s.buffer->MixChannelsFromBufferPartAndPutToMonoBuffer(*source, so, off, asked);
        break;
      }
      case kXFade: {
        makeSource(C);
        if (HasFatalFailure()) return;
        const SampleCounter off = Chance(60) ? 0 : Offset(N);
        const SampleCounter so = Chance(60) ? 0 : Offset(sameBytes ? N : src.frames);
        // Halving keeps more windows inside both buffers, which matters because this transfer does
        // not shorten a window that is too long.
        const SampleCounter cnt = Chance(40) ? 0 : Count(N) / 2;
        double factor = Chance(10) ? 1.5 : (1 + Pick(8)) / 8.0;
        const double step = Chance(10) ? 0.0 : (1 + Pick(8)) / 16.0;
        const double factorBefore = factor;
        double expectedFactor = factor;
        // The fade needs all its frames on both sides: it neither grows the buffer nor cuts the
        // count. The subtractions near the end are reached only after the offsets were checked
        // against negative values and the lengths.
        bool ok = !sameBytes && N > 0 && s.type.isFloat && !(s.planar && C > 1) && src.frames > 0 &&
                  !(src.planar && src.channels > 1) && src.channels == C && factor > 0 &&
                  factor <= 1 && step > 0 && off >= 0 && so >= 0 && cnt >= 0 && off <= N &&
                  so <= src.frames && cnt <= N - off && cnt <= src.frames - so;
        SampleCounter n = cnt;
        // With count 0 both remainders must be equal and not empty. A buffer of 10 frames from
        // offset 2 fits a source with 8 frames left, and 7 or 9 would be refused.
        if (ok && n == 0) {
          n = N - off;
          ok = n != 0 && n == src.frames - so;
        }
        if (ok) {
          Image image = s.before;
          // Runs on the expected image and also yields the factor reached at the end, which the
          // transfer has to hand back.
          expectedFactor = dsp::XFadeInterleavedChannels(
              image.At(unsigned(off), 0), s.type.bits, s.type.isFloat,
              src.buffer->GetMemoryPtr() + std::size_t(so) * src.FrameBytes(), src.type.bits,
              src.type.isFloat, unsigned(n), C, factor, step);
          expected = {n, image};
        }
        result =
            s.buffer->XFadeAudioSamplesBufferPartInterleaved(*source, factor, step, off, so, cnt);
        // The transfer updates the caller's factor when it succeeds, so that a fade can go on in
        // the next call. A refusal must leave it untouched.
        if (ok)
          EXPECT_EQ(factor, expectedFactor);
        else
          EXPECT_EQ(factor, factorBefore);
        break;
      }
      case kSelectFrom:
      case kInsertFrom: {
        unsigned mask = Mask(32);
        const bool insert = member == kInsertFrom;
        makeSource(insert ? std::max(1u, unsigned(Selected(C, mask).size())) : C + Pick(3));
        if (HasFatalFailure()) return;
        // Drawn after the source exists, because the mask has to fit the channel count it really
        // got and not the one asked for.
        if (!insert && Chance(50)) mask = MaskOf(src.channels, C);
        if (!sameBytes && src.frames > 0)
          expected = SelectInsertModel(s, sourceMemory(), mask, insert);
        result = insert ? s.buffer->InsertAudioChannelsFrom(*source, mask)
                        : s.buffer->SelectAudioChannelsFrom(*source, mask);
        break;
      }
      case kCopySamplesFrom: {
        makeSource(C);
        if (HasFatalFailure()) return;
        if (!sameBytes && Chance(50)) {
          // The same layout, so that most calls are not refused.
          const Type type = src.type;
          const unsigned frames = src.frames;
          MakeSubject(rng_, src, type, s.planar, src.channels, frames, false);
          source = src.buffer.get();
        }
        // This transfer adapts the sample type but neither the channel count nor the layout, and
        // refuses when either differs.
        if (!sameBytes && src.channels == C && src.planar == s.planar) {
          // An empty source is not refused like in the selecting and inserting transfers: it
          // empties the buffer, and the result 0 then goes with a data size of 0.
          if (src.frames == 0) {
            expected.image = Image(s.type, 0, C, {});
          } else if (ContentWrite(s, src.frames, expected.image)) {
            expected.image = Image(s.type, src.frames, C,
                                   Convert(s.type, false, src.type, src.buffer->GetMemoryPtr(),
                                           src.planar, src.frames, C));
            expected.result = src.frames;
          }
        }
        result = s.buffer->CopyAudioSamplesFrom(*source);
        break;
      }
      case kCopyAudio: {
        makeSource(C);
        if (HasFatalFailure()) return;
        const SampleCounter off = Offset(N);
        const SampleCounter so = Offset(sameBytes ? N : src.frames);
        const SampleCounter cnt = Count(sameBytes ? N : src.frames);
        // The same model as for a block of caller memory, with the source's frame count as its
        // capacity. An empty or shared source leaves the default refusal in place.
        if (!sameBytes && src.frames > 0) expected = PutModel(s, sourceMemory(), off, so, cnt);
        result = s.buffer->CopyAudio(*source, off, so, cnt);
        break;
      }
      // Not reached, since the round number is taken modulo this value; it completes the switch
      // over the enumeration.
      case kMembers:
        break;
    }

    // EXPECT instead of ASSERT, so that after a wrong result the buffer and the caller memory are
    // still compared and reported.
    EXPECT_EQ(result, expected.result);
    CheckBuffer(s, expected);
    // Canaries first: if they are damaged, the transfer wrote outside the region, which tells more
    // than a difference inside it.
    for (std::size_t i = 0; i < callers.size(); ++i) {
      ASSERT_TRUE(callers[i].CanariesIntact()) << "caller region " << i;
      ASSERT_EQ(callers[i].Content(), callerExpected[i]) << "caller region " << i;
    }
    // Skipped when the source is the buffer itself or shares its memory, and in rounds without a
    // second buffer.
    if (!sameBytes && src.buffer) {
      // The source buffer is only read.
      const Image after = ImageOf(*src.buffer, src.type, src.planar);
      ASSERT_EQ(after.bytes, src.before.bytes);
    }
    // Ends the test at the first failing round, so that its trace is not buried under later ones.
    // It also catches failures in CheckBuffer, which do not leave this function by themselves.
    if (HasFailure()) return;
  }
}

}  // namespace
