// The audio buffer's sample transfers: the documented cases at both
// layouts, the refusals that keep every call inside the buffer and the
// caller's memory, and the realtime contract.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "buffer_test_support.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "support/allocation_counter.h"
#include "support/test_environment.h"
#include "transfer_model.h"

namespace {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::SampleCounter;
using media_test::Format;
using transfer_test::CodecType;
using transfer_test::kF32;
using transfer_test::kS16;

using Frames = std::vector<std::vector<float>>;  // [frame][channel]

// Samples of frames in a layout's storage order.
template <class T>
std::vector<T> Storage(const std::vector<std::vector<T>>& frames, bool planar) {
  // Walks the output index i in storage order and works out which frame and channel belong there.
  // For 3 frames of 2 channels, i = 4 is frame 1 of channel 1 when planar (4 % 3, 4 / 3) and frame
  // 2 of channel 0 when interleaved (4 / 2, 4 % 2). All frames must be as wide as the first.
  std::vector<T> out;
  // Without the check, frames[0] would be read from an empty list; with 0 channels the loop does
  // not run.
  const std::size_t channels = frames.empty() ? 0 : frames[0].size();
  for (std::size_t i = 0; i < frames.size() * channels; ++i) {
    const std::size_t f = planar ? i % frames.size() : i / channels;
    const std::size_t c = planar ? i / frames.size() : i % channels;
    out.push_back(frames[f][c]);
  }
  return out;
}

// A pooled buffer of the type holding the frames.
template <class T>
AudioBufferPtr Holding(AudioCodecType type, const std::vector<std::vector<T>>& frames,
                       unsigned channels = 0) {
  // The channel count comes from the first frame unless it is given. at(0) throws on an empty
  // list, so a caller with no frames has to name the channels.
  if (channels == 0) channels = static_cast<unsigned>(frames.at(0).size());
  AudioBufferPtr buffer = AudioBuffer::Allocate(Format(type, channels));
  // The codec type alone decides the storage order, so the same frames can be put into either
  // layout and compared as frames afterwards.
  const std::vector<T> samples = Storage(frames, media::GetPcmFormatInfo(type).IsPlanar);
  EXPECT_TRUE(buffer->SetDataBufferSize(static_cast<unsigned>(samples.size() * sizeof(T)), false));
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (!samples.empty())
    std::memcpy(buffer->GetMemoryPtr(), samples.data(), samples.size() * sizeof(T));
  return buffer;
}

// The frames a buffer holds, read from its storage.
template <class T>
std::vector<std::vector<T>> FramesOf(const AudioBuffer& buffer) {
  // Counts whole frames only. For planar data the same count is also the distance between two
  // channel blocks, so a wrong size would show up as shifted channels.
  const auto frames = static_cast<std::size_t>(buffer.GetNumPcmSamples());
  const unsigned channels = buffer.GetNumChannels();
  const bool planar = media::GetPcmFormatInfo(buffer.GetAudioCodecType()).IsPlanar;
  const T* samples = reinterpret_cast<const T*>(buffer.GetMemoryPtr());
  std::vector<std::vector<T>> out(frames, std::vector<T>(channels));
  // The inverse of Storage: with 3 planar frames, channel 1 of frame 2 is read at 1 * 3 + 2 = 5;
  // with 2 interleaved channels it is at 2 * 2 + 1 = 5 as well, while channel 0 of frame 2 is at 2
  // or at 4.
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c)
      out[f][c] = samples[planar ? c * frames + f : f * channels + c];
  return out;
}

// Frames numbered so that every sample differs: frame f, channel c holds
// (f + 1) / 100 + c / 10, or its 16-bit code.
Frames Numbered(std::size_t frames, std::size_t channels) {
  Frames out(frames, std::vector<float>(channels));
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c) out[f][c] = float(f + 1) / 100 + float(c) / 10;
  return out;
}

// Frame f of channel c holds 100 * c + f + 1, so channel 1 starts at 101. The values are small
// enough for a short at the sizes used here, the largest being 580 for 480 frames of two channels.
std::vector<std::vector<short>> Numbered16(std::size_t frames, std::size_t channels) {
  std::vector<std::vector<short>> out(frames, std::vector<short>(channels));
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c) out[f][c] = short(100 * c + f + 1);
  return out;
}

// The flag selects the codec type through CodecType or the storage order in a call; the name
// appears only in failure traces.
struct Layout {
  const char* name;
  bool planar;
};
constexpr Layout kLayouts[] = {{"interleaved", false}, {"planar", true}};

// The check runs once for each layout with the flag as its argument, so a body carries both
// expectations, often as planar ? 0 : n where planar stereo is refused.
struct Case {
  const char* name;
  std::function<void(bool planar)> check;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Layout& layout : kLayouts)
    for (const Case& c : cases) {
      // The trace lives until the end of the pass and names case and layout in any failure. An
      // ASSERT inside a check leaves only that lambda, so the remaining cases still run.
      SCOPED_TRACE(std::string(c.name) + ", " + layout.name);
      c.check(layout.planar);
    }
}

// Built anew for each test, with library_ destroyed before env_. The buffers are locals of the
// test bodies and are released while both still exist.
class AudioBufferTransferTest : public ::testing::Test {
 protected:
  ScopedTestEnvironment env_;
  media_test::LibraryUser library_;
};

// ---- The documented cases, at both layouts. -------------------------------

TEST_F(AudioBufferTransferTest, RunTimeTypedTransfersAtBothLayouts) {
  // These overloads take the caller's memory as void pointers with a bit width and a float flag,
  // so 32, true means float and 16, false means short. The typed test below reads the sample type
  // from the pointer instead.
  RunCases({
      {"10 frames put into an empty stereo 16-bit buffer",
       [](bool planar) {
         // An interleaved block cannot be written as one run into planar stereo, so that layout
         // returns 0 and stays empty. The other one grows from nothing to 10 frames * 4 bytes =
         // 40.
         AudioBufferPtr buffer = AudioBuffer::Allocate(Format(CodecType(kS16, planar), 2));
         const std::vector<short> samples(20, 7);
         EXPECT_EQ(buffer->PutAudioSamplesToBufferInterleaved(samples.data(), 16, false, 0, 10),
                   planar ? 0 : 10);
         EXPECT_EQ(buffer->GetDataSize(), planar ? 0u : 40u);
       }},
      {"a mix beyond the end zero-fills the growth first",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(8, 2));
         const std::vector<float> source(20, 0.5f);
         // Ten frames at offset 5 end at frame 15, so a buffer of 8 grows by 7. The first gain
         // scales what the buffer holds and the second the source, which adds 0.5 * 0.25 = 0.125.
         EXPECT_EQ(
             buffer->MixAudioSamplesToBufferInterleaved(source.data(), 32, true, 5, 10, 1.0, 0.25),
             planar ? 0 : 10);
         const Frames after = FramesOf<float>(*buffer);
         // The refusal comes before any growth, so all 8 frames must be as they were.
         if (planar) {
           EXPECT_EQ(after, Numbered(8, 2));
           return;
         }
         ASSERT_EQ(after.size(), 15u);
         const Frames numbered = Numbered(8, 2);
         for (std::size_t f = 0; f < 15; ++f)
           for (std::size_t c = 0; c < 2; ++c) {
             // Frames 8 to 14 did not exist before the mix. They count as zero, so leftovers of
             // the memory must not reach the sum.
             const float old = f < 8 ? numbered[f][c] : 0.0f;
             // The expected sum is made in double and rounded once to float, which allows an exact
             // comparison. Frames before 5 lie outside the mix.
             EXPECT_EQ(after[f][c], f < 5 ? old : float(double(old) + 0.125)) << f;
           }
       }},
      {"an interleaved read is cut at the data's end",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(8, 2));
         std::vector<float> out(20, -1);
         // A planar block of several channels has frames from 0 only.
         EXPECT_EQ(buffer->GetAudioSamplesFromBufferInterleaved(out.data(), 32, true, 6, 10),
                   planar ? 0 : 2);
         // Starting exactly at the end leaves nothing to read.
         EXPECT_EQ(buffer->GetAudioSamplesFromBufferInterleaved(out.data(), 32, true, 8, 10), 0);
         EXPECT_EQ(buffer->GetAudioSamplesFromBufferInterleaved(out.data(), 32, true, 0, 10), 8);
         EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 16),
                   Storage(Numbered(8, 2), false));
         // Eight stereo frames fill 16 floats. The sentinel behind them proves that the count
         // asked for, 10, did not set how much was written.
         EXPECT_EQ(out[16], -1);
       }},
      {"CopyAudio with count 0 copies the source's rest and grows",
       [](bool planar) {
         // The source has the other layout and another sample type, so the copy has to convert
         // both.
         AudioBufferPtr source = Holding(CodecType(kS16, !planar), Numbered16(6, 2));
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(3, 2));
         // The arguments are the target offset 2, the source offset 1 and the count. Count 0 takes
         // the source's remaining 6 - 1 = 5 frames, and the target grows from 3 to 2 + 5 = 7.
         EXPECT_EQ(buffer->CopyAudio(*source, 2, 1, 0), 5);
         const Frames after = FramesOf<float>(*buffer);
         ASSERT_EQ(after.size(), 7u);
         EXPECT_EQ(after[0], Numbered(3, 2)[0]);
         EXPECT_EQ(after[1], Numbered(3, 2)[1]);
         // Target frame f comes from source frame f - 1, whose code is 100 * c + f; dividing by
         // 32768 gives the float. Frame 2 of channel 1 is therefore 102 / 32768.
         for (std::size_t f = 2; f < 7; ++f)
           EXPECT_EQ(after[f], (std::vector<float>{float(f) / 32768, float(100 + f) / 32768}));
         // A source offset at or behind the source's end copies nothing, whether the count is 0 or
         // 1, and the target does not grow.
         EXPECT_EQ(buffer->CopyAudio(*source, 0, 6, 0), 0);
         EXPECT_EQ(buffer->CopyAudio(*source, 0, 60, 1), 0);
         EXPECT_EQ(FramesOf<float>(*buffer), after);
       }},
      {"count 0 copies nothing from a buffer part but mixes its rest",
       [](bool planar) {
         AudioBufferPtr source = Holding(CodecType(kF32, false), Numbered(6, 2));
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(2, 2));
         // Here the source offset comes first and the target offset second. Unlike in CopyAudio, a
         // count of 0 does not stand for the rest; the mix on the next line does read it that way.
         EXPECT_EQ(buffer->CopyAudioSamplesFromBufferPartInterleaved(*source, 1, 0, 0), 0);
         // Gain 0 for the old samples and 1 for the source turns the mix into a plain replacement,
         // so the result can be compared with source frames 1 to 5 directly.
         EXPECT_EQ(buffer->MixAudioSamplesFromBufferPartInterleaved(*source, 1, 0, 0, 0.0, 1.0),
                   planar ? 0 : 5);
         const Frames after = FramesOf<float>(*buffer);
         const Frames numbered = Numbered(6, 2);
         EXPECT_EQ(after, planar ? Numbered(2, 2) : Frames(numbered.begin() + 1, numbered.end()));
       }},
      {"a whole-content write sets the data to its frames",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(480, 2));
         const std::vector<float> samples = Storage(Numbered(100, 2), false);
         // The call replaces the whole content: 480 frames become 100, and the data size drops to
         // 100 * 8 = 800 bytes. Both layouts take it, because each frame's samples are placed by
         // channel.
         EXPECT_EQ(buffer->CopyAudioFromMemoryToBuffer(samples.data(), 32, true, 100, 2, false),
                   100);
         EXPECT_EQ(buffer->GetDataSize(), 800u);
         EXPECT_EQ(FramesOf<float>(*buffer), Numbered(100, 2));
       }},
      {"insertion by mask 5 into a 3-channel buffer",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(4, 3));
         const std::vector<float> two = Storage(Numbered(4, 2), planar);
         // Mask 5 is binary 101, so the two source channels go to buffer channels 0 and 2 in that
         // order. The source uses the buffer's layout here, as the last argument says.
         EXPECT_EQ(buffer->InsertAudioChannelsToBuffer(two.data(), 32, true, 4, 2, 5, planar), 4);
         const Frames after = FramesOf<float>(*buffer);
         for (std::size_t f = 0; f < 4; ++f) {
           EXPECT_EQ(after[f][0], Numbered(4, 2)[f][0]);
           EXPECT_EQ(after[f][2], Numbered(4, 2)[f][1]);
         }
       }},
      {"a selection needs as many channels as the mask picks",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(4, 4));
         // The fill of -1 lets the refused call prove that it wrote nothing.
         std::vector<float> out(12, -1);
         // Mask 0b1010 picks channels 1 and 3, that is two. A caller that describes three channels
         // would get frames of another width than it expects, so the call is refused.
         EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(out.data(), 32, true, 3, 0b1010, false),
                   0);
         EXPECT_EQ(out, std::vector<float>(12, -1));
         EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(out.data(), 32, true, 2, 0b1010, false),
                   4);
         // The picked channels are packed side by side: channel 1 lands at 2 * f and channel 3 at
         // 2 * f + 1.
         for (std::size_t f = 0; f < 4; ++f) {
           EXPECT_EQ(out[2 * f], Numbered(4, 4)[f][1]);
           EXPECT_EQ(out[2 * f + 1], Numbered(4, 4)[f][3]);
         }
       }},
      {"a cross-fade by 1.0 in steps of 0.25",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Frames(8, {1.0f}));
         AudioBufferPtr source = Holding(CodecType(kF32, !planar), Frames(8, {0.5f}));
         double factor = 1.0;
         // Each frame becomes buffer * factor + source * (1 - factor), and then the factor drops
         // by the step. Frame 1 has factor 0.75 and gives 0.75 + 0.5 * 0.25 = 0.875. After four
         // steps the factor is 0 and stays there, so frames 4 to 7 are the source.
         EXPECT_EQ(buffer->XFadeAudioSamplesBufferPartInterleaved(*source, factor, 0.25, 0, 0, 0),
                   8);
         // The factor is passed by reference and comes back as it stood after the last frame, so a
         // later call can go on from there.
         EXPECT_EQ(factor, 0.0);
         EXPECT_EQ(Storage(FramesOf<float>(*buffer), false),
                   (std::vector<float>{1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.5f, 0.5f, 0.5f}));
       }},
  });
}

TEST_F(AudioBufferTransferTest, TypedTransfersAtBothLayouts) {
  RunCases({
      {"GetAudioFromBuffer<float>: count 0 takes what fits the memory",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(100, 2));
         std::vector<float> memory(100, -1);
         // The arguments after the channel count are the memory layout, the buffer offset and the
         // memory offset. 90 frames are left from frame 10 on but the memory has room for 50, and
         // count 0 takes the smaller number.
         EXPECT_EQ(buffer->GetAudioFromBuffer(memory.data(), 50, 2, false, 10, 0, 0), 50);
         EXPECT_EQ(memory[0], Numbered(100, 2)[10][0]);
         // Float 99 is channel 1 of the 50th frame written, which is buffer frame 10 + 49 = 59.
         EXPECT_EQ(memory[99], Numbered(100, 2)[59][1]);
         EXPECT_EQ(buffer->GetAudioFromBuffer(memory.data(), 50, 2, false, 10, 0, 20), 20);
       }},
      {"GetAudioFromBuffer<T> into more and fewer channels",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kS16, planar), Numbered16(3, 2));
         std::vector<unsigned char> wide(9, 7);
         // Two channels go into three. The largest sample is 103, less than one 8-bit step of 256,
         // so the converted samples end at the zero level, and the third channel, which has no
         // source, is filled with the same level.
         EXPECT_EQ(buffer->GetAudioFromBuffer(wide.data(), 3, 3, false, 0, 0, 0), 3);
         // The zero level of unsigned 8-bit samples is 128.
         EXPECT_EQ(wide, (std::vector<unsigned char>{128, 128, 128, 128, 128, 128, 128, 128, 128}));
         std::vector<short> narrow(3, 7);
         // With one channel in the memory the first channel is taken as it is. A mean of both
         // would give 51 for the first frame instead of 1.
         EXPECT_EQ(buffer->GetAudioFromBuffer(narrow.data(), 3, 1, planar, 0, 0, 0), 3);
         EXPECT_EQ(narrow, (std::vector<short>{1, 2, 3}));
       }},
      {"GetAudioSamplesFromBufferInterleaved<T>: count 0 and the end",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kS16, planar), Numbered16(5, 1));
         std::vector<int> out(5, -1);
         // Count 0 reads from frame 2 to the end, 3 frames. The 16-bit codes move to the top of
         // the 32-bit range, hence the shift by 16, and the last two ints keep their -1.
         EXPECT_EQ(buffer->GetAudioSamplesFromBufferInterleaved(out.data(), 2, 0), 3);
         EXPECT_EQ(out, (std::vector<int>{3 << 16, 4 << 16, 5 << 16, -1, -1}));
         // An offset equal to the frame count leaves no rest, so count 0 returns 0.
         EXPECT_EQ(buffer->GetAudioSamplesFromBufferInterleaved(out.data(), 5, 0), 0);
       }},
      {"PutAudioSamplesToBufferInterleaved<T> beyond the end",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Frames(50, {0.25f}));
         const std::vector<double> samples(10, 0.5);
         // Writing 10 frames at offset 100 extends a buffer of 50 to 110. The double samples are
         // converted to the buffer's float.
         EXPECT_EQ(buffer->PutAudioSamplesToBufferInterleaved(samples.data(), 100, 10), 10);
         ASSERT_EQ(buffer->GetNumPcmSamples(), 110);
         EXPECT_EQ(FramesOf<float>(*buffer)[49][0], 0.25f);
         EXPECT_EQ(FramesOf<float>(*buffer)[105][0], 0.5f);
       }},
      {"MixAudioSamplesToBufferInterleaved<float> into an empty buffer",
       [](bool planar) {
         AudioBufferPtr buffer = AudioBuffer::Allocate(Format(CodecType(kF32, planar), 1));
         const std::vector<float> samples{0.1f, -0.7f, 1.5f};
         // The grown frames are zero before the mix, so with gain 1 the result is the input
         // itself. The 1.5 also shows that float samples are not clipped to 1.
         EXPECT_EQ(buffer->MixAudioSamplesToBufferInterleaved(samples.data(), 0, 3, 1.0, 1.0), 3);
         EXPECT_EQ(Storage(FramesOf<float>(*buffer), false), samples);
       }},
      {"MixChannelsAndPutToMonoBuffer<T>: the mean, the sum, mono only",
       [](bool planar) {
         AudioBufferPtr mono = AudioBuffer::Allocate(Format(CodecType(kF32, planar), 1));
         // Two interleaved stereo frames, (0.5, 0.5) and (0.25, 0.75), both with the mean 0.5.
         const std::vector<float> block{0.5f, 0.5f, 0.25f, 0.75f};
         EXPECT_EQ(mono->MixChannelsAndPutToMonoBuffer(block.data(), 2, 0, 2), 2);
         EXPECT_EQ(Storage(FramesOf<float>(*mono), false), (std::vector<float>{0.5f, 0.5f}));
         const std::vector<float> left{0.5f, 0.25f};
         const std::vector<float> right{0.5f, 0.5f};
         const float* arrays[] = {left.data(), right.data()};
         // The overload for one array per channel adds instead of averaging: 0.5 + 0.5 = 1 and
         // 0.25 + 0.5 = 0.75. Exchanging one overload for the other therefore changes the level.
         EXPECT_EQ(mono->MixChannelsAndPutToMonoBuffer(arrays, 2, 0, 2), 2);
         EXPECT_EQ(Storage(FramesOf<float>(*mono), false), (std::vector<float>{1.0f, 0.75f}));
         AudioBufferPtr stereo = AudioBuffer::Allocate(Format(CodecType(kF32, planar), 2));
         // A stereo target is refused by both overloads at either layout.
         EXPECT_EQ(stereo->MixChannelsAndPutToMonoBuffer(block.data(), 2, 0, 2), 0);
         EXPECT_EQ(stereo->MixChannelsAndPutToMonoBuffer(arrays, 2, 0, 2), 0);
       }},
      {"write windows refuse planar stereo and take planar mono",
       [](bool planar) {
         for (const unsigned channels : {1u, 2u}) {
           AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(4, channels));
           const std::vector<float> samples(8, 0.5f);
           // What counts is whether a frame lies in one run of memory. Planar mono has a single
           // block and is written like interleaved data; planar stereo is not.
           const SampleCounter expected = planar && channels == 2 ? 0 : 2;
           EXPECT_EQ(buffer->PutAudioSamplesToBufferInterleaved(samples.data(), 1, 2), expected);
           EXPECT_EQ(buffer->MixAudioSamplesToBufferInterleaved(samples.data(), 1, 2, 1, 1),
                     expected);
           // The first 1 after the samples is the mask for channel 0, the second the frame offset.
           // The source then holds one packed channel, whatever the width of the buffer.
           EXPECT_EQ(
               buffer->MixAudioSamplesToBufferInterleavedByMask(samples.data(), 1, 1, 2, 1, 1),
               expected);
         }
       }},
      {"SelectAudioChannelsFromBuffer<T>: a full mask copies, mask 0 refuses",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(3, 2));
         std::vector<float> all(6);
         // The mask has more bits than the buffer has channels. Only the two lowest count, which
         // matches the two channels asked for.
         EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(all.data(), 2, ~0u, planar), 3);
         EXPECT_EQ(all, Storage(Numbered(3, 2), planar));
         std::vector<float> left(3), right(3);
         float* arrays[] = {left.data(), right.data()};
         // One destination array per picked channel, in rising channel order; mask 3 sends channel
         // 1 to the second array.
         EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(arrays, 2, 3u), 3);
         const Frames numbered = Numbered(3, 2);
         EXPECT_EQ(right, (std::vector<float>{numbered[0][1], numbered[1][1], numbered[2][1]}));
         // A mask that picks no channel, and one that picks two for a single array, return 0.
         EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(all.data(), 2, 0u, planar), 0);
         EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(arrays, 1, 3u), 0);
       }},
      {"CopyAudioFromMemoryToBuffer<float>: 0 frames, and exactly 480",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(500, 2));
         const std::vector<float> samples(960, 0.5f);
         // Zero frames is a refusal, not a request to empty the buffer, so the 500 frames stay.
         EXPECT_EQ(buffer->CopyAudioFromMemoryToBuffer(samples.data(), 0, 2, planar), 0);
         EXPECT_EQ(buffer->GetNumPcmSamples(), 500);
         // The samples are described in the layout opposite to the buffer's, and the content
         // shrinks from 500 to exactly 480 frames.
         EXPECT_EQ(buffer->CopyAudioFromMemoryToBuffer(samples.data(), 480, 2, !planar), 480);
         EXPECT_EQ(buffer->GetNumPcmSamples(), 480);
       }},
      {"CopyAudioFromBufferToMemory<float>(float**, 2) on a mono buffer",
       [](bool planar) {
         AudioBufferPtr buffer = Holding(CodecType(kF32, planar), Numbered(3, 1));
         std::vector<float> a(3, -1), b(3, -1);
         float* arrays[] = {a.data(), b.data()};
         // The number of arrays has to fit the buffer's channel count: two arrays for a mono
         // buffer write to neither. The accepted call with one array leaves b at -1.
         EXPECT_EQ(buffer->CopyAudioFromBufferToMemory(arrays, 2), 0);
         EXPECT_EQ(buffer->CopyAudioFromBufferToMemory(arrays, 1), 3);
         EXPECT_EQ(b, std::vector<float>(3, -1));
       }},
      {"AllocateAndAttachMemory<float> with a 16-bit format",
       [](bool planar) {
         // Eight floats are 4 stereo frames. The attached buffer works directly in this vector,
         // which is declared first and so is still there when the buffer is released.
         std::vector<float> memory(8);
         // The pointer type and the format must agree: float memory under a 16-bit format would
         // make the buffer count and read wrong samples, so no buffer is returned.
         EXPECT_FALSE(AudioBuffer::AllocateAndAttachMemory(Format(CodecType(kS16, planar), 1),
                                                           memory.data(), 8, 0));
         AudioBufferPtr attached = AudioBuffer::AllocateAndAttachMemory(
             Format(CodecType(kF32, planar), 2), memory.data(), 4, 3);
         ASSERT_TRUE(attached);
         // The same address proves that the memory was attached and not copied. 4 is the room in
         // frames and 3 the number of frames it starts with.
         EXPECT_EQ(attached->GetMemoryPtr(), reinterpret_cast<unsigned char*>(memory.data()));
         EXPECT_EQ(attached->GetNumPcmSamples(), 3);
       }},
  });
}

TEST_F(AudioBufferTransferTest, MostSignificantByteFirstDataIsReadAsLeastSignificantFirst) {
  AudioBufferPtr buffer =
      Holding(AudioCodecType::PCM16FixedM, std::vector<std::vector<short>>{{0x0102}, {0x0304}});
  std::vector<short> out(2);
  // Holding stores the shorts byte for byte and the read returns them unchanged. A byte swap on
  // the way would give 0x0201 and 0x0403.
  EXPECT_EQ(buffer->GetAudioFromBuffer(out.data(), 2, 1, false, 0, 0, 0), 2);
  EXPECT_EQ(out, (std::vector<short>{0x0102, 0x0304}));
}

// ---- Faults: each call stays inside what its arguments describe. ----------

TEST_F(AudioBufferTransferTest, NegativeAndOverwideCountsAreRefusedAndChangeNothing) {
  // Cut to 32 bits, 2^32 + 2 becomes 2, a count the buffers could serve. Such a call passes
  // unnoticed unless the full 64-bit value is checked.
  constexpr SampleCounter kBeyond32 = SampleCounter{1} << 32;
  AudioBufferPtr buffer = Holding(AudioCodecType::PCM32Float, Numbered(8, 2));
  AudioBufferPtr source = Holding(AudioCodecType::PCM32Float, Numbered(8, 2));
  std::vector<float> memory(64, -1);
  const std::vector<float> kept = memory;
  // The 64 floats are used in two ways: as one block of 32 stereo frames, or as two arrays of 32
  // frames each. Both views cover the same vector, so one comparison with kept finds a stray write
  // from either.
  float* arrays[] = {memory.data(), memory.data() + 32};
  void* const* voids = reinterpret_cast<void* const*>(arrays);
  const void* const* constVoids = reinterpret_cast<const void* const*>(arrays);
  double factor = 1.0;
  using Call = std::function<SampleCounter()>;
  // Each entry has one bad argument and is otherwise a call that fits the 8 stereo frames and the
  // memory, so the 0 can be traced to that argument. Wrapping the calls in lambdas lets the loop
  // below check the state after each.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"read, negative count",
       [&] {
         return buffer->GetAudioSamplesFromBufferInterleaved(memory.data(), 32, true, 0, -3);
       }},
      {"read, count of 2^32 + 2",
       [&] {
         return buffer->GetAudioSamplesFromBufferInterleaved(memory.data(), 32, true, 0,
                                                             kBeyond32 + 2);
       }},
      {"put, negative offset",
       [&] { return buffer->PutAudioSamplesToBufferInterleaved(memory.data(), 32, true, -1, 4); }},
      {"put, negative count",
       [&] { return buffer->PutAudioSamplesToBufferInterleaved(memory.data(), 32, true, 0, -4); }},
      {"put, bytes beyond 4 GiB",
       [&] {
         // At 8 bytes a stereo float frame, 2^30 frames are 2^33 bytes, which a 32-bit size would
         // wrap to 0.
         return buffer->PutAudioSamplesToBufferInterleaved(memory.data(), 32, true, 0,
                                                           SampleCounter{1} << 30);
       }},
      {"put, count of 2^32 + 2",
       [&] {
         return buffer->PutAudioSamplesToBufferInterleaved(memory.data(), 32, true, 0,
                                                           kBeyond32 + 2);
       }},
      {"mix, negative count",
       [&] {
         return buffer->MixAudioSamplesToBufferInterleaved(memory.data(), 32, true, 2, -1, 1, 1);
       }},
      {"get, memory of 2^32 + 16 frames",
       [&] {
         // The frame count of the caller's memory is checked too: cut to 32 bits it would be 16,
         // which looks like a valid size.
         return buffer->GetAudioFromBuffer(memory.data(), 32, true, kBeyond32 + 16, 2, false, 0, 0,
                                           0);
       }},
      {"get, negative memory offset",
       [&] { return buffer->GetAudioFromBuffer(memory.data(), 32, true, 16, 2, false, 0, -1, 0); }},
      {"get, negative count",
       [&] { return buffer->GetAudioFromBuffer(memory.data(), 32, true, 16, 2, false, 0, 0, -2); }},
      {"put audio, negative buffer offset",
       [&] { return buffer->PutAudioToBuffer(memory.data(), 32, true, 16, 2, false, -1, 0, 0); }},
      {"put audio, count of 2^32 + 2",
       [&] {
         return buffer->PutAudioToBuffer(memory.data(), 32, true, 16, 2, false, 0, 0,
                                         kBeyond32 + 2);
       }},
      {"put audio, bytes beyond 4 GiB",
       [&] {
         // Here the offset is too large and the count is 0, which stands for the 16 frames of the
         // memory. The end of the range has to be checked in bytes, not the count alone.
         return buffer->PutAudioToBuffer(memory.data(), 32, true, 16, 2, false,
                                         SampleCounter{1} << 30, 0, 0);
       }},
      {"scatter, negative array offset",
       [&] { return buffer->ScatterAudioFromBuffer(voids, 32, true, -1, 4, 0); }},
      {"scatter, count of 2^32 + 2",
       [&] { return buffer->ScatterAudioFromBuffer(voids, 32, true, 0, kBeyond32 + 2, 0); }},
      {"gather, negative source offset",
       [&] { return buffer->GatherAudioToBuffer(0, constVoids, 32, true, -1, 4); }},
      {"gather, negative count",
       [&] { return buffer->GatherAudioToBuffer(0, constVoids, 32, true, 0, -4); }},
      {"gather, bytes beyond 4 GiB",
       [&] {
         return buffer->GatherAudioToBuffer(0, constVoids, 32, true, 0, SampleCounter{1} << 30);
       }},
      {"whole write, negative frames",
       [&] { return buffer->CopyAudioFromMemoryToBuffer(memory.data(), 32, true, -8, 2, false); }},
      {"whole write, bytes beyond 4 GiB",
       [&] {
         return buffer->CopyAudioFromMemoryToBuffer(memory.data(), 32, true, SampleCounter{1} << 30,
                                                    2, false);
       }},
      {"copy part, negative count",
       [&] { return buffer->CopyAudioSamplesFromBufferPartInterleaved(*source, 0, 0, -2); }},
      {"copy part, negative source offset",
       [&] { return buffer->CopyAudioSamplesFromBufferPartInterleaved(*source, -1, 0, 2); }},
      {"copy audio, negative offset", [&] { return buffer->CopyAudio(*source, -3, 0, 2); }},
      {"copy audio, negative count", [&] { return buffer->CopyAudio(*source, 0, 0, -2); }},
      {"cross-fade, negative count",
       [&] {
         return buffer->XFadeAudioSamplesBufferPartInterleaved(*source, factor, 0.5, 0, 0, -2);
       }},
  };
  // Taken after the table is built and before a call runs; building the lambdas does not execute
  // them.
  const std::vector<std::vector<float>> before = FramesOf<float>(*buffer);
  for (const auto& [name, call] : calls) {
    // The buffer and the caller's memory are compared after each call rather than once at the end,
    // so the name in the message is the call that broke the rule.
    EXPECT_EQ(call(), 0) << name;
    EXPECT_EQ(FramesOf<float>(*buffer), before) << name;
    EXPECT_EQ(memory, kept) << name;
  }
  // The refused cross-fade must not move the caller's factor either, or the next block would start
  // at a wrong level.
  EXPECT_EQ(factor, 1.0);
}

TEST_F(AudioBufferTransferTest, PlanarScatterAndGatherAddressEachChannelAtItsOwnBlock) {
  // Frames 1..6 of three channels (100s, 200s, 300s), a window from frame 2.
  const auto numbered = Numbered16(6, 3);
  // The expected values are the same for both layouts, since scatter and gather address samples by
  // channel and frame.
  for (const bool planar : {true, false}) {
    SCOPED_TRACE(planar ? "planar" : "interleaved");
    AudioBufferPtr buffer = Holding(CodecType(kS16, planar), numbered);
    // One array of 5 per channel with room for a sentinel on each side of the 3 frames written.
    std::vector<std::vector<short>> out(3, std::vector<short>(5, -1));
    short* arrays[] = {out[0].data(), out[1].data(), out[2].data()};
    // Three frames from buffer frame 2 go to position 1 of each array. Channel c holds 100 * c +
    // 3, + 4 and + 5 there, and the -1 at positions 0 and 4 must survive.
    EXPECT_EQ(
        buffer->ScatterAudioFromBuffer(reinterpret_cast<void* const*>(arrays), 16, false, 1, 3, 2),
        3);
    for (short c = 0; c < 3; ++c)
      EXPECT_EQ(out[c], (std::vector<short>{-1, short(100 * c + 3), short(100 * c + 4),
                                            short(100 * c + 5), -1}));

    // The source values are negative and the buffer's are positive, so a frame that was not
    // replaced is easy to tell.
    const std::vector<std::vector<short>> in = {{-1, -2, -3}, {-4, -5, -6}, {-7, -8, -9}};
    const short* sources[] = {in[0].data(), in[1].data(), in[2].data()};
    // Source frames 1 and 2 replace buffer frames 2 and 3. For channel 1 these are -5 and -6, as
    // the loop below computes with -2 - 3 * c and -3 - 3 * c.
    EXPECT_EQ(buffer->GatherAudioToBuffer(2, reinterpret_cast<const void* const*>(sources), 16,
                                          false, 1, 2),
              2);
    auto expected = numbered;
    for (short c = 0; c < 3; ++c) {
      expected[2][c] = short(-2 - 3 * c);
      expected[3][c] = short(-3 - 3 * c);
    }
    EXPECT_EQ(FramesOf<short>(*buffer), expected);

    // A gather past the end grows the data; the channel blocks move first.
    EXPECT_EQ(buffer->GatherAudioToBuffer(5, reinterpret_cast<const void* const*>(sources), 16,
                                          false, 0, 3),
              3);
    // The second gather starts at frame 5 of 6 and writes 3, so the data ends at 8. In the planar
    // layout the second block then starts at sample 8 instead of 6.
    const auto grown = FramesOf<short>(*buffer);
    ASSERT_EQ(grown.size(), 8u);
    for (short c = 0; c < 3; ++c) {
      // Frame 4 was untouched by both gathers, so it shows whether the old samples followed their
      // channel when the blocks moved. Frames 5 and 7 are the first and last of the new ones.
      EXPECT_EQ(grown[4][c], numbered[4][c]);
      EXPECT_EQ(grown[5][c], short(-1 - 3 * c));
      EXPECT_EQ(grown[7][c], short(-3 - 3 * c));
    }
  }
}

TEST_F(AudioBufferTransferTest, AnInterleavedReadOfAPlanarBlockGivesInterleavedFrames) {
  AudioBufferPtr buffer = Holding(AudioCodecType::PCM16FixedP, Numbered16(4, 3));
  std::vector<float> out(12, -1);
  // Reads 3 of the 4 frames, so the last three floats keep their -1. The samples of a frame are 4
  // apart in the planar block; using the 3 frames read as that distance would mix up the channels.
  EXPECT_EQ(buffer->GetAudioSamplesFromBufferInterleaved(out.data(), 32, true, 0, 3), 3);
  std::vector<float> expected(12, -1);
  for (std::size_t f = 0; f < 3; ++f)
    for (std::size_t c = 0; c < 3; ++c) expected[f * 3 + c] = float(Numbered16(4, 3)[f][c]) / 32768;
  EXPECT_EQ(out, expected);
  std::vector<short> all(12);
  // The typed form with count 0 reads all 4 frames and returns the shorts in interleaved order
  // without conversion.
  EXPECT_EQ(buffer->GetAudioSamplesFromBufferInterleaved(all.data(), 0, 0), 4);
  EXPECT_EQ(all, Storage(Numbered16(4, 3), false));
}

TEST_F(AudioBufferTransferTest, MixingIntoIntegerSamplesIsRefusedBeforeAnythingChanges) {
  // The target has 4 frames and most calls below write 6 from frame 2, which would need 8. A
  // refusal that came only after the growth would show in the frame count at the end.
  AudioBufferPtr buffer = Holding(AudioCodecType::PCM16Fixed, Numbered16(4, 1));
  // Float source samples, so the refusal comes from the integer target and not from the type of
  // the source. The buffers are mono because the mono mixes accept no other target.
  AudioBufferPtr source = Holding(AudioCodecType::PCM32Float, Numbered(8, 1));
  const std::vector<float> samples(8, 0.5f);
  const float* arrays[] = {samples.data()};
  double factor = 1.0;
  EXPECT_EQ(buffer->MixAudioSamplesToBufferInterleaved(samples.data(), 32, true, 2, 6, 1, 1), 0);
  EXPECT_EQ(buffer->MixAudioSamplesToBufferInterleaved(samples.data(), 2, 6, 1.0, 1.0), 0);
  EXPECT_EQ(buffer->MixAudioSamplesToBufferInterleavedByMask(samples.data(), 1, 2, 6, 1, 1), 0);
  EXPECT_EQ(buffer->MixChannelsAndPutToMonoBuffer(samples.data(), 1, 2, 6), 0);
  EXPECT_EQ(buffer->MixChannelsAndPutToMonoBuffer(arrays, 1, 2, 6), 0);
  EXPECT_EQ(buffer->MixAudioSamplesFromBufferPartInterleaved(*source, 0, 2, 6, 1, 1), 0);
  EXPECT_EQ(buffer->MixChannelsFromBufferPartAndPutToMonoBuffer(*source, 0, 2, 6), 0);
  EXPECT_EQ(buffer->XFadeAudioSamplesBufferPartInterleaved(*source, factor, 0.5, 0, 0, 4), 0);
  EXPECT_EQ(FramesOf<short>(*buffer), Numbered16(4, 1));
}

TEST_F(AudioBufferTransferTest, AnUnsupportedCallerSampleTypeIsRefused) {
  AudioBufferPtr buffer = Holding(AudioCodecType::PCM32Float, Numbered(4, 2));
  std::vector<float> memory(16, -1);
  const std::vector<float> kept = memory;
  void* arrays[] = {memory.data(), memory.data() + 8};
  const void* constArrays[] = {memory.data(), memory.data() + 8};
  // Bit width and float flag are judged as a pair: 16 is accepted as an integer elsewhere but not
  // as a float, and 0 bits must not end in a division or a zero step.
  for (const auto& [bits, isFloat] : std::vector<std::pair<unsigned, bool>>{
           {12, false}, {8, true}, {64, false}, {16, true}, {0, false}}) {
    SCOPED_TRACE(std::to_string(bits) + (isFloat ? " float" : " integer"));
    void* m = memory.data();
    // A braced list is evaluated from left to right, so the calls run in the order written and the
    // position of a nonzero result names the call. Several of them write at frame 2 with count 4,
    // beyond the 4 frames held, so growth before the refusal would show as well.
    const std::vector<SampleCounter> results = {
        buffer->GetAudioSamplesFromBufferInterleaved(m, bits, isFloat, 0, 0),
        buffer->CopyAudioFromBufferToMemory(m, bits, isFloat, 2, false),
        buffer->CopyAudioFromBufferToMemory(arrays, bits, isFloat, 2),
        buffer->ScatterAudioFromBuffer(arrays, bits, isFloat, 0, 2, 0),
        buffer->SelectAudioChannelsFromBuffer(m, bits, isFloat, 1, 1, false),
        buffer->SelectAudioChannelsFromBuffer(arrays, bits, isFloat, 1, 1),
        buffer->InsertAudioChannelsFromBuffer(m, bits, isFloat, 2, 3, false),
        buffer->GetAudioFromBuffer(m, bits, isFloat, 4, 2, false, 0, 0, 0),
        buffer->PutAudioSamplesToBufferInterleaved(m, bits, isFloat, 2, 4),
        buffer->MixAudioSamplesToBufferInterleaved(m, bits, isFloat, 2, 4, 1, 1),
        buffer->MixAudioSamplesToBufferInterleavedByMask(m, bits, isFloat, 1, 2, 4, 1, 1),
        buffer->CopyAudioFromMemoryToBuffer(m, bits, isFloat, 2, 2, false),
        buffer->CopyAudioFromMemoryToBuffer(constArrays, bits, isFloat, 2, 2),
        buffer->SelectAudioChannelsToBuffer(m, bits, isFloat, 2, 2, 3, false),
        buffer->InsertAudioChannelsToBuffer(m, bits, isFloat, 2, 2, 3, false),
        buffer->InsertAudioChannelsToBuffer(constArrays, bits, isFloat, 2, 2, 3),
        buffer->PutAudioToBuffer(m, bits, isFloat, 4, 2, false, 2, 0, 0),
        buffer->GatherAudioToBuffer(2, constArrays, bits, isFloat, 0, 4),
    };
    // The results are checked together, and then the buffer and the caller's memory once for the
    // whole batch.
    EXPECT_EQ(results, std::vector<SampleCounter>(results.size(), 0));
    EXPECT_EQ(FramesOf<float>(*buffer), Numbered(4, 2));
    EXPECT_EQ(memory, kept);
  }
  // Needs its own mono buffer: the stereo one would be refused for its channel count, and the
  // sample type would not be tested.
  AudioBufferPtr mono = Holding(AudioCodecType::PCM32Float, Numbered(4, 1));
  EXPECT_EQ(mono->MixChannelsAndPutToMonoBuffer(memory.data(), 2, 12, false, 0, 2), 0);
  EXPECT_EQ(mono->MixChannelsAndPutToMonoBuffer(constArrays, 2, 12, false, 0, 2), 0);
  EXPECT_EQ(FramesOf<float>(*mono), Numbered(4, 1));
}

TEST_F(AudioBufferTransferTest, ASourceWhoseBytesLieInThisBufferIsRefused) {
  AudioBufferPtr buffer = Holding(AudioCodecType::PCM32Float, Numbered(4, 2));
  // Allocated from the buffer itself. The test treats it as a second object over the same bytes,
  // so comparing object addresses would not be enough to find the overlap.
  AudioBufferPtr sharing = AudioBuffer::Allocate(*buffer);
  // The vector holds 8 stereo frames in 16 floats. It must outlive the buffers attached to it,
  // which are declared after it.
  std::vector<float> memory = Storage(Numbered(8, 2), false);
  AudioBufferPtr attached = AudioBuffer::AllocateAndAttachMemory(
      Format(AudioCodecType::PCM32Float, 2), memory.data(), 8, 0);
  // Starts at float 4, which is frame 2, and covers frames 2 to 5 of the memory: a partial overlap
  // with a different start address.
  AudioBufferPtr alias = AudioBuffer::AllocateAndAttachMemory(Format(AudioCodecType::PCM32Float, 2),
                                                              memory.data() + 4, 4, 0);
  double factor = 1.0;
  // Three kinds of overlap: the same object, another object on the same bytes, and a range inside
  // attached memory. Copying between them could read samples already overwritten, or lose the
  // source when the target grows.
  for (const auto& [target, source] :
       std::vector<std::pair<AudioBuffer*, AudioBuffer*>>{{buffer.get(), buffer.get()},
                                                          {buffer.get(), sharing.get()},
                                                          {attached.get(), alias.get()}}) {
    const auto before = FramesOf<float>(*target);
    // Offset 2 with count 0 would also extend the target, so the refusal has to come before the
    // sizing.
    EXPECT_EQ(target->CopyAudio(*source, 2, 0, 0), 0);
    EXPECT_EQ(target->CopyAudioSamplesFromBufferPartInterleaved(*source, 0, 1, 2), 0);
    EXPECT_EQ(target->MixAudioSamplesFromBufferPartInterleaved(*source, 0, 1, 2, 1, 1), 0);
    EXPECT_EQ(target->XFadeAudioSamplesBufferPartInterleaved(*source, factor, 0.5, 0, 0, 2), 0);
    EXPECT_EQ(target->SelectAudioChannelsFrom(*source, 3), 0);
    EXPECT_EQ(target->InsertAudioChannelsFrom(*source, 3), 0);
    EXPECT_EQ(target->CopyAudioSamplesFrom(*source), 0);
    // FramesOf takes its frame count from the buffer, so a changed size fails here as well as a
    // changed sample.
    EXPECT_EQ(FramesOf<float>(*target), before);
  }
  // Neighbouring attached memory does not overlap.
  AudioBufferPtr neighbour = AudioBuffer::AllocateAndAttachMemory(
      Format(AudioCodecType::PCM32Float, 2), memory.data() + 16, 0, 0);
  AudioBufferPtr first = AudioBuffer::AllocateAndAttachMemory(Format(AudioCodecType::PCM32Float, 2),
                                                              memory.data(), 4, 0);
  AudioBufferPtr second = AudioBuffer::AllocateAndAttachMemory(
      Format(AudioCodecType::PCM32Float, 2), memory.data() + 8, 4, 0);
  // Room for 0 frames gives no buffer, so the pointer just behind the vector is not used.
  EXPECT_FALSE(neighbour);
  // The ranges are floats 0 to 7 and 8 to 15. They touch without sharing a byte, so the overlap
  // test has to treat the end as exclusive. The 4 frames copied also show that a last attach
  // argument of 0 makes all the room count as data.
  EXPECT_EQ(first->CopyAudio(*second, 0, 0, 0), 4);
}

TEST_F(AudioBufferTransferTest, BufferPartsReadOnlyInterleavedFramesOfTheChannelsTheyNeed) {
  AudioBufferPtr buffer = Holding(AudioCodecType::PCM32Float, Numbered(4, 2));
  AudioBufferPtr mono = Holding(AudioCodecType::PCM32Float, Numbered(4, 1));
  AudioBufferPtr planar = Holding(AudioCodecType::PCM32FloatP, Numbered(4, 2));
  double factor = 1.0;
  // These calls read the source as one run of interleaved frames, which a planar stereo block is
  // not. Read that way, its first frame would be two samples of the same channel.
  EXPECT_EQ(buffer->CopyAudioSamplesFromBufferPartInterleaved(*planar, 0, 0, 4), 0);
  EXPECT_EQ(buffer->MixAudioSamplesFromBufferPartInterleaved(*planar, 0, 0, 4, 1, 1), 0);
  // Refused even with count 0, which for an interleaved source would mean the rest of it.
  EXPECT_EQ(buffer->XFadeAudioSamplesBufferPartInterleaved(*planar, factor, 0.5, 0, 0, 0), 0);
  // The target is mono and would be accepted, so this 0 comes from the planar source alone.
  EXPECT_EQ(mono->MixChannelsFromBufferPartAndPutToMonoBuffer(*planar, 0, 0, 4), 0);
  EXPECT_EQ(FramesOf<float>(*buffer), Numbered(4, 2));
  EXPECT_EQ(FramesOf<float>(*mono), Numbered(4, 1));

  // A masked mix reads the source as the selected channels, packed: a
  // source of fewer channels would be read past its end. Its memory is
  // exactly its frames, so the sanitizer sees any such read.
  std::vector<float> exact(4, 0.5f);
  AudioBufferPtr small = AudioBuffer::AllocateAndAttachMemory(Format(AudioCodecType::PCM32Float, 1),
                                                              exact.data(), 4, 0);
  // Mask 3 needs two packed channels, so 4 frames would read 8 floats where the source has 4.
  EXPECT_EQ(buffer->MixAudioSamplesByMaskFromBufferPartInterleaved(*small, 3, 0, 0, 4, 1, 1), 0);
  EXPECT_EQ(FramesOf<float>(*buffer), Numbered(4, 2));
  // Mask 2 picks one channel, which the mono source can supply: its single sample per frame is
  // added to channel 1, while channel 0 keeps its value, as the two lines below check at the last
  // frame.
  EXPECT_EQ(buffer->MixAudioSamplesByMaskFromBufferPartInterleaved(*small, 2, 0, 0, 4, 1, 1), 4);
  EXPECT_EQ(FramesOf<float>(*buffer)[3][1], Numbered(4, 2)[3][1] + 0.5f);
  EXPECT_EQ(FramesOf<float>(*buffer)[3][0], Numbered(4, 2)[3][0]);
}

// ---- The realtime contract. -----------------------------------------------

TEST_F(AudioBufferTransferTest, TransfersOfSizedBuffersAllocateNothing) {
  // Set up before the buffers are made, so their blocks come from the allocator that does the
  // counting, and it is still there when they are released.
  media_test::ScopedBlockAllocator blocks;
  constexpr unsigned kFrames = 480;
  AudioBufferPtr interleaved = Holding(AudioCodecType::PCM32Float, Numbered(kFrames, 2));
  // Another layout and sample type than the rest, so the measured calls include conversion between
  // short and float and between planar and interleaved.
  AudioBufferPtr planar = Holding(AudioCodecType::PCM16FixedP, Numbered16(kFrames, 2));
  AudioBufferPtr mono = Holding(AudioCodecType::PCM32Float, Numbered(kFrames, 1));
  AudioBufferPtr other = Holding(AudioCodecType::PCM32Float, Numbered(kFrames, 2));
  std::vector<float> block(kFrames * 2, 0.25f);
  std::vector<float> left(kFrames, 0.5f), right(kFrames, -0.5f);
  float* arrays[] = {left.data(), right.data()};
  const float* sources[] = {left.data(), right.data()};
  auto block16 = std::vector<short>(kFrames * 2);
  // Runs the transfers on buffers that already hold 480 frames. No call writes beyond frame 480,
  // so no data has to grow, and the frame counts are summed to show that the calls were not simply
  // refused.
  const auto once = [&] {
    // Local to the lambda, so each run fades from 1.0 again and the two runs do the same work.
    double factor = 1.0;
    SampleCounter done = 0;
    done += interleaved->GetAudioSamplesFromBufferInterleaved(block.data(), 0, 0);
    done += interleaved->PutAudioSamplesToBufferInterleaved(block.data(), 0, kFrames);
    done += interleaved->MixAudioSamplesToBufferInterleaved(block.data(), 32, true, 0, kFrames, 0.5,
                                                            0.5);
    // With mask 2 the block is read as one packed channel; 240 frames are taken from it.
    done += interleaved->MixAudioSamplesToBufferInterleavedByMask(block.data(), 2, 0, kFrames / 2,
                                                                  1, 1);
    done += mono->MixChannelsAndPutToMonoBuffer(block.data(), 2, 0, kFrames);
    done += mono->MixChannelsAndPutToMonoBuffer(sources, 2, 0, kFrames);
    done += planar->CopyAudioFromBufferToMemory(arrays, 2);
    // Moves 100 frames from buffer frame 10 to the start of the arrays, and the gather on the next
    // call writes them back to the same place.
    done += planar->ScatterAudioFromBuffer(reinterpret_cast<void* const*>(arrays), 32, true, 0, 100,
                                           10);
    done += planar->GatherAudioToBuffer(10, reinterpret_cast<const void* const*>(sources), 32, true,
                                        0, 100);
    done += planar->SelectAudioChannelsFromBuffer(block.data(), 1, 2, false);
    done += planar->InsertAudioChannelsFromBuffer(block.data(), 2, 3, true);
    done += planar->GetAudioFromBuffer(block16.data(), kFrames, 2, false, 0, 0, 0);
    done += planar->PutAudioToBuffer(block.data(), kFrames, 2, false, 0, 0, 0);
    done += planar->CopyAudio(*interleaved, 0, 0, 0);
    done += interleaved->CopyAudioFromMemoryToBuffer(block.data(), kFrames, 2, false);
    done += interleaved->CopyAudioFromMemoryToBuffer(sources, kFrames, 2);
    done += interleaved->SelectAudioChannelsToBuffer(block.data(), kFrames, 2, 3, true);
    done += interleaved->InsertAudioChannelsToBuffer(sources, kFrames, 2, 3);
    done += interleaved->CopyAudioSamplesFromBufferPartInterleaved(*other, 0, 0, kFrames);
    // Count 0 mixes the source's rest, here all 480 frames; in the copy above, the same 0 would
    // transfer nothing, which is why that call names kFrames.
    done += interleaved->MixAudioSamplesFromBufferPartInterleaved(*other, 0, 0, 0, 1, 1);
    done += mono->MixChannelsFromBufferPartAndPutToMonoBuffer(*other, 0, 0, 0);
    done += interleaved->XFadeAudioSamplesBufferPartInterleaved(*other, factor, 0.01, 0, 0, 0);
    done += interleaved->CopyAudioSamplesFrom(*other);
    done += planar->SelectAudioChannelsFrom(*other, 3);
    done += planar->InsertAudioChannelsFrom(*other, 3);
    return done;
  };
  // A warm-up run: anything set up on first use may still allocate here. Only the second run is
  // measured.
  const SampleCounter first = once();
  const std::uint64_t blocksBefore = blocks.blocks;
  // Created after the block count is taken and right before the measured run, so the warm-up does
  // not enter either number.
  test_support::AllocationCounter counter;
  const SampleCounter steady = once();
  // General allocations and sample blocks are counted apart, and both must stay at zero for code
  // that runs on an audio thread.
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(blocks.blocks, blocksBefore);
  // The frame counts depend on sizes and not on sample values, so a second run over changed
  // samples must return the same sum. A difference would mean that the first run altered the size
  // of a buffer.
  EXPECT_EQ(steady, first);
  EXPECT_GT(steady, SampleCounter{25} * 100);  // every transfer did its work
}

}  // namespace
