#include "mediafiles/files/mpeg1_audio_stream_parser.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/mpeg/mpeg_decoder.h"
#include "elements_test_support.h"
#include "media/format/library_init_term.h"
#include "media/format/mpeg1_parameters.h"
#include "mpeg_stream_test_support.h"
#include "support/temp_dir.h"

// A named namespace: the unity build joins this file with others that
// have helpers of the same names.
namespace media::mpeg_parser_test {

using mpeg_test::Bytes;
using mpeg_test::ConstantFrames;
using mpeg_test::Join;
using mpeg_test::Layer3Frame;
using mpeg_test::MemoryReader;
using mpeg_test::RandomBytes;

// A stream laid out in a file: the frames the parser is to hand out, each
// with its file offset.
struct Layout {
  Bytes file;
  std::uint64_t offset = 0;  // the stretch given to the parser
  std::uint64_t length = 0;
  std::vector<std::pair<std::uint64_t, Bytes>> frames;

  Layout& Put(const Bytes& bytes) {
    file += bytes;
    return *this;
  }
  Layout& Frames(const std::vector<Bytes>& list) {
    for (const Bytes& f : list) {
      frames.emplace_back(file.size(), f);
      file += f;
    }
    return *this;
  }
  // The stretch ends here; what follows is outside it.
  Layout& End() {
    length = file.size() - offset;
    return *this;
  }
};

std::vector<Bytes> VaryingFrames(unsigned count) {
  std::vector<Bytes> frames;
  for (unsigned i = 0; i < count; ++i) frames.push_back(Layer3Frame(i % 3 == 2 ? 10 : 9, 1, false));
  return frames;
}

// `count` frames of ConstantFrames whose every third one is cut short by
// `cut` bytes: the frame after each claims the start of the next as its own.
// Only the whole ones are the stream's.
Layout EveryThirdCutShort(unsigned count, unsigned rateIndex, std::size_t cut) {
  Layout layout;
  const std::vector<Bytes> frames = ConstantFrames(count, rateIndex);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i % 3 == 2)
      layout.Put(frames[i].substr(0, frames[i].size() - cut));
    else
      layout.Frames({frames[i]});
  }
  return layout.End();
}

// Frames at 48 kHz, 384 bytes each, of one channel.
std::vector<Bytes> MonoFrames(unsigned count) {
  return std::vector<Bytes>(count, Layer3Frame(9, 1, false, 3));
}

struct Opened {
  std::unique_ptr<MemoryReader> reader;
  std::shared_ptr<IMpeg1AudioStreamParser> parser;
};

Opened Open(const Layout& layout,
            Mpeg1StreamIndexUsage usage = Mpeg1StreamIndexUsage::IndexIfNeeded) {
  Opened o;
  o.reader = std::make_unique<MemoryReader>(layout.file);
  o.parser = CreateMpeg1AudioStreamParser(o.reader.get(), layout.offset, layout.length);
  if (!o.parser || !o.parser->Setup(usage)) o.parser.reset();
  return o;
}

// Every frame handed out from where the parser stands: its bytes and stamp.
std::vector<std::pair<SampleCounter, Bytes>> ReadAll(IMpeg1AudioStreamParser& parser,
                                                     std::size_t limit = 100000) {
  std::vector<std::pair<SampleCounter, Bytes>> out;
  while (out.size() < limit) {
    const AudioBufferPtr frame = parser.GetMpegAudioFrame();
    if (!frame) break;
    out.emplace_back(
        frame->GetAudioPositionCounter(),
        Bytes(reinterpret_cast<const char*>(frame->GetMemoryPtr()), frame->GetDataSize()));
  }
  return out;
}

class MpegStreamParser : public ::testing::Test {
 protected:
  impl::LibraryInitTerm library_;
};

// Streams of every shape the analysis tells apart. The frames handed out
// are exactly the stream's, stamped by their number; the parser never
// reads past the stretch it was given.
TEST_F(MpegStreamParser, HandsOutEveryFrameOfTheStretchAndNoOtherBytes) {
  const Bytes falseSync = Layer3Frame(9, 1, false).substr(0, 4) + Bytes(100, '\x11');
  struct Case {
    const char* name;
    Layout layout;
    unsigned bitRate;
  };
  std::vector<Case> cases = {
      {"48 kHz, one length", Layout().Frames(ConstantFrames(300, 1)).End(), 128},
      {"44.1 kHz, padded lengths", Layout().Frames(ConstantFrames(300, 0)).End(), 128},
      {"bit rate varies", Layout().Frames(VaryingFrames(250)).End(), 1},
      {"one frame", Layout().Frames(ConstantFrames(1, 1)).End(), 128},
      {"two frames", Layout().Frames(ConstantFrames(2, 0)).End(), 128},
      {"three frames", Layout().Frames(ConstantFrames(3, 0)).End(), 128},
      {"one frame after junk",
       Layout().Put(Bytes(20000, '\x01')).Frames(ConstantFrames(1, 1)).End(), 128},
      {"junk before", Layout().Put(Bytes(5000, '\0')).Frames(ConstantFrames(300, 1)).End(), 128},
      {"information frame before",
       Layout().Put(mpeg_test::InfoFrame(1)).Frames(ConstantFrames(300, 1)).End(), 128},
      {"information frame before padded lengths",
       Layout().Put(mpeg_test::InfoFrame(0)).Frames(ConstantFrames(300, 0)).End(), 128},
      {"false sync at the start", Layout().Put(falseSync).Frames(ConstantFrames(300, 1)).End(),
       128},
      // Frames after the stretch (a tag that happens to look like audio)
      // are not the stream's, also when junk moved the data start.
      {"frames after the stretch",
       Layout()
           .Put(Bytes(3000, '\0'))
           .Frames(ConstantFrames(300, 1))
           .End()
           .Frames(ConstantFrames(40, 1)),
       128},
      {"padded frames after the stretch",
       Layout()
           .Put(Bytes(3000, '\0'))
           .Frames(ConstantFrames(300, 0))
           .End()
           .Frames(ConstantFrames(40, 0)),
       128},
      {"varying frames after the stretch",
       Layout().Put(Bytes(3000, '\0')).Frames(VaryingFrames(300)).End().Frames(VaryingFrames(40)),
       1},
      // Bytes after the last frame, within the stretch: more than the last
      // 100 frames take, so that the pass over the end starts among them.
      {"zeros after", Layout().Frames(ConstantFrames(300, 1)).Put(Bytes(60000, '\0')).End(), 128},
      {"random bytes after",
       Layout().Frames(ConstantFrames(300, 0)).Put(RandomBytes(60000, 21)).End(), 128},
      {"a few random bytes after",
       Layout().Frames(ConstantFrames(300, 0)).Put(RandomBytes(300, 22)).End(), 128},
      {"two frames, the second cut short",
       Layout().Frames(ConstantFrames(1, 1)).Put(Layer3Frame(9, 1, false).substr(0, 200)).End(),
       128},
      {"two frames and junk", Layout().Frames(ConstantFrames(2, 0)).Put(RandomBytes(300, 23)).End(),
       128},
      // Junk between frames is no frame of theirs, also where the passes
      // over the start and the end of the stream do not look.
      {"junk, frames, junk and frames",
       Layout()
           .Put(RandomBytes(5000, 24))
           .Frames(ConstantFrames(300, 1))
           .Put(RandomBytes(5000, 25))
           .Frames(ConstantFrames(300, 1))
           .End(),
       128},
      {"junk among the first frames",
       Layout()
           .Frames(ConstantFrames(20, 0))
           .Put(Bytes(1000, '\0'))
           .Frames(ConstantFrames(280, 0))
           .End(),
       128},
      // A frame cut short claims the start of the frame after it.
      {"every third frame cut short", EveryThirdCutShort(300, 0, 100), 128},
      {"every third frame cut to its header", EveryThirdCutShort(300, 1, 380), 128},
      {"a frame cut short, a chance header in the frame after it",
       [] {
         std::vector<Bytes> frames = ConstantFrames(300, 1);
         frames[51].replace(300, 4, frames[0].substr(0, 4));
         return Layout()
             .Frames({frames.begin(), frames.begin() + 50})
             .Put(frames[50].substr(0, 200))
             .Frames({frames.begin() + 51, frames.end()})
             .End();
       }(),
       128},
      // Frames of another channel count are another stream's: the decoder
      // lays every frame out in the first one's.
      {"stereo frames, then mono ones",
       Layout().Frames(ConstantFrames(300, 1)).Put(Join(MonoFrames(300))).End(), 128},
      {"stereo frames, junk, then mono ones",
       Layout()
           .Frames(ConstantFrames(300, 1))
           .Put(RandomBytes(5000, 26))
           .Put(Join(MonoFrames(300)))
           .End(),
       128},
      {"mono frames among the first stereo ones",
       Layout()
           .Frames(ConstantFrames(20, 1))
           .Put(Join(MonoFrames(30)))
           .Frames(ConstantFrames(280, 1))
           .End(),
       128},
  };
  // The stretch of the last cases ends before the frames that follow it.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t end = c.layout.offset + c.layout.length;
    std::erase_if(c.layout.frames, [end](const auto& f) { return f.first >= end; });
    Opened o = Open(c.layout);
    if (!o.parser) {
      ADD_FAILURE() << "refused";
      continue;
    }
    IMpeg1AudioStreamParser& p = *o.parser;
    EXPECT_EQ(p.GetCodecType(), AudioCodecType::MP3);
    EXPECT_EQ(p.GetFrameSamples(), 1152u);
    EXPECT_EQ(p.GetNumChannels(), 2u);
    EXPECT_EQ(p.GetBitRate(), c.bitRate);
    EXPECT_EQ(p.GetPrerollSamples(), 3 * 1152u);
    EXPECT_EQ(p.GetNumSamples(), static_cast<SampleCounter>(c.layout.frames.size() * 1152));
    // Each case goes on to the next whatever it saw.
    const auto got = ReadAll(p);
    std::size_t same = 0;
    while (same < std::min(got.size(), c.layout.frames.size()) &&
           got[same].first == static_cast<SampleCounter>(same * 1152) &&
           got[same].second == c.layout.frames[same].second)
      ++same;
    EXPECT_TRUE(same == c.layout.frames.size() && got.size() == same)
        << got.size() << " frames handed out of the stream's " << c.layout.frames.size()
        << ", the first " << same << " of them";
    EXPECT_FALSE(p.GetMpegAudioFrame()) << "after the end";
    EXPECT_LE(o.reader->furthest(), end);
  }
}

// A constant-bit-rate stream is counted from its first and last frames and
// its length: frames of another channel count between them, where neither
// pass looks, are counted too. They go out silent in the stream's own
// channel count (decoded as they are, they would be laid out in the wrong
// one; left out, every later frame would play early), and a seek lands on
// them.
TEST_F(MpegStreamParser, FramesOfAnotherChannelCountAmidAStreamGoOutSilent) {
  const Layout layout = Layout()
                            .Frames(ConstantFrames(300, 1))
                            .Frames(MonoFrames(100))
                            .Frames(ConstantFrames(300, 1))
                            .End();
  Opened o = Open(layout);
  ASSERT_TRUE(o.parser);
  IMpeg1AudioStreamParser& p = *o.parser;
  ASSERT_EQ(p.GetNumChannels(), 2u);
  EXPECT_EQ(p.GetNumSamples(), 700 * 1152);
  const Bytes silent = Layer3Frame(9, 1, false, 0);
  const auto got = ReadAll(p);
  ASSERT_EQ(got.size(), 700u);
  std::size_t mono = 0;
  std::size_t silentOnes = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].first, static_cast<SampleCounter>(i * 1152)) << i;
    if ((static_cast<unsigned char>(got[i].second[3]) >> 6) == 3) ++mono;
    if (i >= 300 && i < 400 && got[i].second == silent) ++silentOnes;
  }
  EXPECT_EQ(mono, 0u) << "frames handed out in one channel";
  EXPECT_EQ(silentOnes, 100u) << "of the frames in one channel, silent in two";
  ASSERT_TRUE(p.SetSamplePos(350 * 1152 + 5));
  const AudioBufferPtr frame = p.GetMpegAudioFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetAudioPositionCounter(), 350 * 1152);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(frame->GetMemoryPtr()), frame->GetDataSize()),
            silent);
}

// Random bytes before a stream hold chance headers of every format, one
// in some thousands of bytes; none of them is taken for the stream's
// start, whose frames follow one another. Every frame of the stream comes
// out, at its rate.
TEST_F(MpegStreamParser, RandomBytesBeforeTheStreamArePassedOver) {
  const std::vector<Bytes> frames = ConstantFrames(300, 0);
  for (const std::size_t junk : {std::size_t{20000}, std::size_t{100000}, std::size_t{1} << 20}) {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(testing::Message() << junk << " random bytes, seed " << seed);
      const Layout layout = Layout().Put(RandomBytes(junk, seed)).Frames(frames).End();
      Opened o = Open(layout);
      ASSERT_TRUE(o.parser);
      EXPECT_EQ(o.parser->GetSampleRate(), 44100u);
      EXPECT_EQ(o.parser->GetBitRate(), 128u);
      EXPECT_EQ(o.parser->GetNumSamples(), 300 * 1152);
      const auto got = ReadAll(*o.parser);
      ASSERT_EQ(got.size(), frames.size());
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].second, frames[i]) << i;
    }
  }
}

TEST_F(MpegStreamParser, RefusesWhatHoldsNoUsableStream) {
  const Bytes noise = RandomBytes(200000, 7);
  struct Case {
    const char* name;
    Layout layout;
    Mpeg1StreamIndexUsage usage;
  };
  const Case cases[] = {
      {"zeros", Layout().Put(Bytes(50000, '\0')).End(), Mpeg1StreamIndexUsage::IndexIfNeeded},
      {"an empty stretch", Layout(), Mpeg1StreamIndexUsage::IndexIfNeeded},
      {"a cut first frame", Layout().Put(Layer3Frame(9, 1, false).substr(0, 200)).End(),
       Mpeg1StreamIndexUsage::IndexIfNeeded},
      {"varying bit rate without an index", Layout().Frames(VaryingFrames(50)).End(),
       Mpeg1StreamIndexUsage::NoIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Open(c.layout, c.usage).parser);
  }
  // Noise may hold a few chance frames; whatever it gives is read safely.
  Opened o = Open(Layout().Put(noise).End());
  if (o.parser) {
    EXPECT_LE(ReadAll(*o.parser).size(), 1000u);
    static_cast<void>(o.parser->SetSamplePos(o.parser->GetNumSamples() / 2));
    ReadAll(*o.parser);
  }
}

TEST_F(MpegStreamParser, ReaderFailuresRefuseOrEndTheStream) {
  const Layout layout = Layout().Frames(ConstantFrames(300, 1)).End();
  MemoryReader closed(layout.file);
  closed.SetOpen(false);
  auto parser = CreateMpeg1AudioStreamParser(&closed, 0, layout.length);
  EXPECT_FALSE(parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded));

  MemoryReader failing(layout.file);
  failing.FailReads(true);
  parser = CreateMpeg1AudioStreamParser(&failing, 0, layout.length);
  EXPECT_FALSE(parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded));
  failing.FailReads(false);
  ASSERT_TRUE(parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded));
  ASSERT_TRUE(parser->GetMpegAudioFrame());
  // A read that fails ends the stream without an error: frames come again
  // after a repositioning.
  failing.FailReads(true);
  for (int i = 0; i < 100 && parser->GetMpegAudioFrame(); ++i) {
  }
  EXPECT_FALSE(parser->GetMpegAudioFrame());
  EXPECT_EQ(parser->GetPrerollSamples(), 3 * 1152u);
  failing.FailReads(false);
  ASSERT_TRUE(parser->SetSamplePos(10 * 1152));
  const AudioBufferPtr frame = parser->GetMpegAudioFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetAudioPositionCounter(), 10 * 1152);
  failing.SetOpen(false);
  EXPECT_FALSE(parser->GetMpegAudioFrame());
  EXPECT_FALSE(parser->SetSamplePos(0));
}

// SetSamplePos lands on the frame that holds the sample, through an index,
// by an offset of equal lengths or by an estimate and a search, the last
// frames included (fewer than three are left there to search for).
TEST_F(MpegStreamParser, RepositionsToTheFrameThatHoldsTheSample) {
  struct Case {
    const char* name;
    Layout layout;
    Mpeg1StreamIndexUsage usage;
  };
  const Case cases[] = {
      {"one length", Layout().Frames(ConstantFrames(400, 1)).End(),
       Mpeg1StreamIndexUsage::IndexIfNeeded},
      {"padded lengths", Layout().Frames(ConstantFrames(400, 0)).End(),
       Mpeg1StreamIndexUsage::IndexIfNeeded},
      {"after junk", Layout().Put(Bytes(7000, '\0')).Frames(ConstantFrames(400, 0)).End(),
       Mpeg1StreamIndexUsage::IndexIfNeeded},
      {"varying", Layout().Frames(VaryingFrames(400)).End(), Mpeg1StreamIndexUsage::IndexIfNeeded},
      {"indexed always", Layout().Frames(ConstantFrames(400, 0)).End(),
       Mpeg1StreamIndexUsage::AlwaysIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = Open(c.layout, c.usage);
    ASSERT_TRUE(o.parser);
    IMpeg1AudioStreamParser& p = *o.parser;
    const SampleCounter total = p.GetNumSamples();
    ASSERT_EQ(total, 400 * 1152);
    for (const SampleCounter s :
         {SampleCounter{5000}, SampleCounter{0}, SampleCounter{1151}, SampleCounter{1152},
          SampleCounter{-5}, SampleCounter{123456}, SampleCounter{397 * 1152 + 3},
          SampleCounter{398 * 1152}, SampleCounter{398 * 1152 + 1151}, SampleCounter{399 * 1152},
          SampleCounter{399 * 1152 + 1151}, total, total + 99}) {
      SCOPED_TRACE(s);
      ASSERT_TRUE(p.SetSamplePos(s));
      const SampleCounter frame = std::min(std::max<SampleCounter>(s, 0), total) / 1152;
      const AudioBufferPtr got = p.GetMpegAudioFrame();
      if (frame >= 400) {
        EXPECT_FALSE(got);
        continue;
      }
      ASSERT_TRUE(got) << "frame " << frame;
      EXPECT_EQ(got->GetAudioPositionCounter(), frame * 1152);
      EXPECT_EQ(Bytes(reinterpret_cast<const char*>(got->GetMemoryPtr()), got->GetDataSize()),
                c.layout.frames[static_cast<std::size_t>(frame)].second);
      // Any sample of the frame next to come changes nothing.
      if (frame + 1 >= 400) continue;
      ASSERT_TRUE(p.SetSamplePos((frame + 1) * 1152 + 700));
      const AudioBufferPtr next = p.GetMpegAudioFrame();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->GetAudioPositionCounter(), (frame + 1) * 1152);
    }
  }
}

// A decoder that fails once when asked to.
class FailingDecoder final : public MPEG::Decoder {
 public:
  explicit FailingDecoder(bool* failNext)
      : inner_(MPEG::Decoder::Create(nullptr)), failNext_(failNext) {}
  unsigned Append(const void* d, unsigned n) override { return inner_->Append(d, n); }
  unsigned Decode(const void* d, unsigned n, short* o, unsigned c, unsigned& p,
                  unsigned& k) override {
    return inner_->Decode(d, n, o, c, p, k);
  }
  unsigned Decode(const void* d, unsigned n, int* o, unsigned c, unsigned& p,
                  unsigned& k) override {
    return inner_->Decode(d, n, o, c, p, k);
  }
  unsigned Decode(const void* d, unsigned n, float* o, unsigned c, unsigned& p) override {
    return inner_->Decode(d, n, o, c, p);
  }
  unsigned Decode(const void* d, unsigned n, double* o, unsigned c, unsigned& p) override {
    return inner_->Decode(d, n, o, c, p);
  }
  unsigned Decode2(const void* d, unsigned n, short* o, unsigned c, unsigned& p,
                   unsigned& k) override {
    return inner_->Decode2(d, n, o, c, p, k);
  }
  unsigned Decode2(const void* d, unsigned n, int* o, unsigned c, unsigned& p,
                   unsigned& k) override {
    return inner_->Decode2(d, n, o, c, p, k);
  }
  unsigned Decode2(const void* d, unsigned n, float* o, unsigned c, unsigned& p) override {
    return inner_->Decode2(d, n, o, c, p);
  }
  unsigned Decode2(const void* d, unsigned n, double* o, unsigned c, unsigned& p) override {
    return inner_->Decode2(d, n, o, c, p);
  }
  unsigned SkipFrame(const void* d, unsigned n) override {
    if (*failNext_) {
      *failNext_ = false;
      return MPEG::kFailure;
    }
    return inner_->SkipFrame(d, n);
  }
  unsigned DetectFrame(const void* d, unsigned n, unsigned& offset, unsigned count) override {
    return inner_->DetectFrame(d, n, offset, count);
  }
  unsigned AudioPrecedesFrames() override { return inner_->AudioPrecedesFrames(); }
  void ResetDecoder(bool keep) override { inner_->ResetDecoder(keep); }
  const MPEG::StreamInfo* GetInfo() const override { return inner_->GetInfo(); }
  const MPEG::VbrTagData* GetVbrTagData() const override { return inner_->GetVbrTagData(); }

 private:
  std::unique_ptr<MPEG::Decoder> inner_;
  bool* failNext_;
};

// An error while scanning stops the stream until a repositioning, and the
// repositioning is a real one even to the frame that was to come next.
TEST_F(MpegStreamParser, AnErrorWhileScanningLastsUntilARepositioning) {
  for (const unsigned rateIndex : {1u, 0u}) {
    SCOPED_TRACE(rateIndex);
    const Layout layout = Layout().Frames(ConstantFrames(300, rateIndex)).End();
    MemoryReader reader(layout.file);
    bool failNext = false;
    auto parser = CreateMpeg1AudioStreamParser(&reader, 0, layout.length,
                                               std::make_unique<FailingDecoder>(&failNext));
    ASSERT_TRUE(parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded));
    ASSERT_EQ(ReadAll(*parser, 3).size(), 3u);
    failNext = true;
    EXPECT_FALSE(parser->GetMpegAudioFrame());
    EXPECT_EQ(parser->GetPrerollSamples(), 0u);
    EXPECT_FALSE(parser->GetMpegAudioFrame()) << "the error lasts";
    ASSERT_TRUE(parser->SetSamplePos(3 * 1152 + 10));
    EXPECT_EQ(parser->GetPrerollSamples(), 3 * 1152u);
    const auto rest = ReadAll(*parser);
    ASSERT_EQ(rest.size(), 297u);
    EXPECT_EQ(rest.front().first, 3 * 1152);
    EXPECT_EQ(rest.front().second, layout.frames[3].second);
  }
}

// Junk between frames is passed over with no more than a frame's bytes
// kept in memory, however long it is, and the length is the frames'.
TEST_F(MpegStreamParser, LongJunkBetweenFramesKeepsLittleMemory) {
  const std::vector<Bytes> frames = ConstantFrames(400, 1);
  const std::vector<Bytes> head(frames.begin(), frames.begin() + 200);
  const std::vector<Bytes> tail(frames.begin() + 200, frames.end());
  const Layout layout = Layout().Frames(head).Put(Bytes(1 << 20, '\0')).Frames(tail).End();
  Opened o = Open(layout);
  ASSERT_TRUE(o.parser);
  EXPECT_EQ(o.parser->GetNumSamples(), 400 * 1152);
  std::size_t frameCount = 0;
  unsigned largestMemory = 0;
  while (const AudioBufferPtr frame = o.parser->GetMpegAudioFrame()) {
    ASSERT_EQ(Bytes(reinterpret_cast<const char*>(frame->GetMemoryPtr()), frame->GetDataSize()),
              layout.frames[frameCount].second);
    largestMemory = std::max(largestMemory, frame->GetMemorySize());
    ++frameCount;
  }
  EXPECT_EQ(frameCount, 400u);
  EXPECT_LT(largestMemory, 8192u);
}

// Codec parameters come from the first frame: layer, version, mode,
// emphasis and the header flags.
TEST_F(MpegStreamParser, CodecParametersOfTheFirstFrame) {
  Bytes frame = Layer3Frame(9, 2, false, 3);             // 32 kHz, one channel
  frame[1] = '\xFA';                                     // CRC protected
  frame[2] = static_cast<char>(frame[2] | 1);            // private
  frame[3] = static_cast<char>(frame[3] | 0x0C | 0x01);  // copyright, original, 50/15
  std::vector<Bytes> frames(20, frame);
  Opened o = Open(Layout().Frames(frames).End());
  ASSERT_TRUE(o.parser);
  EXPECT_EQ(o.parser->GetSampleRate(), 32000u);
  EXPECT_EQ(o.parser->GetNumChannels(), 1u);
  const auto params = o.parser->GetCodecParameters();
  ASSERT_TRUE(params);
  const Mp3AudioCodecParameters* mp3 = *params;
  ASSERT_NE(mp3, nullptr);
  EXPECT_EQ(mp3->Layer, Mpeg1AudioLayer::MP3);
  EXPECT_EQ(mp3->Version, Mpeg1AudioVersion::V1);
  EXPECT_EQ(mp3->Mode, Mpeg1AudioMode::SingleChannel);
  EXPECT_EQ(mp3->Emphasis, Mpeg1AudioEmphasis::Ms50_15);
  EXPECT_EQ(mp3->BitRate, 128u);
  EXPECT_EQ(mp3->Flags,
            kMpeg1FlagCopyright | kMpeg1FlagOriginal | kMpeg1FlagCrcProtected | kMpeg1FlagPrivate);
}

// A stream of `length` bytes that repeats `pattern`, counting what is read
// from it: hours of audio without holding them in memory.
class RepeatingReader final : public IAbstractFileReader {
 public:
  // Reads fail once `budget` bytes have been read.
  RepeatingReader(Bytes pattern, std::uint64_t length, std::uint64_t budget = ~std::uint64_t{0})
      : pattern_(std::move(pattern)), length_(length), budget_(budget) {}

  void Lock() override {}
  void Unlock() override {}
  bool IsFileOpened() const override { return true; }
  bool SetFilePointer(std::uint64_t offset, int method, std::uint64_t& reached) override {
    if (method != 0 || offset > length_) return false;
    pointer_ = reached = offset;
    return true;
  }
  std::uint64_t GetFilePointer() const override { return pointer_; }
  bool ReadRawFileBytes(void* buffer, unsigned length, unsigned& read) override {
    read = 0;
    if (bytesRead_ >= budget_) return false;
    read = static_cast<unsigned>(std::min<std::uint64_t>(length, length_ - pointer_));
    auto* to = static_cast<char*>(buffer);
    for (unsigned i = 0; i < read; ++i) to[i] = pattern_[(pointer_ + i) % pattern_.size()];
    pointer_ += read;
    ++reads_;
    bytesRead_ += read;
    return true;
  }

  std::uint64_t reads() const { return reads_; }
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  Bytes pattern_;
  std::uint64_t length_;
  std::uint64_t budget_;
  std::uint64_t pointer_ = 0;
  std::uint64_t reads_ = 0;
  std::uint64_t bytesRead_ = 0;
};

// Setting up a constant-bit-rate stream reads its first and last frames
// only, however long it is, and still counts every frame. At 44.1 kHz most
// frames are the padded length, which puts an estimate of the end from the
// mean of the two lengths past the end of a long stream.
TEST_F(MpegStreamParser, SetUpReadsAsLittleOfAnHourAsOfAMinute) {
  struct Case {
    const char* name;
    unsigned rateIndex;
    unsigned periodFrames;  // frames of one whole repetition of the padding
    unsigned minutes;
  };
  const Case cases[] = {
      {"44.1 kHz, one minute", 0, 49, 1},  {"44.1 kHz, one hour", 0, 49, 60},
      {"44.1 kHz, ten hours", 0, 49, 600}, {"48 kHz, one minute", 1, 1, 1},
      {"48 kHz, one hour", 1, 1, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes period = Join(ConstantFrames(c.periodFrames, c.rateIndex));
    const unsigned rate = c.rateIndex == 0 ? 44100 : 48000;
    const std::uint64_t periods = std::uint64_t{c.minutes} * 60 * rate / 1152 / c.periodFrames;
    const std::uint64_t length = periods * period.size();
    RepeatingReader reader(period, length);
    auto parser = CreateMpeg1AudioStreamParser(&reader, 0, length);
    ASSERT_TRUE(parser && parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded));
    EXPECT_EQ(parser->GetNumSamples(), static_cast<SampleCounter>(periods * c.periodFrames * 1152));
    // Two passes of about 100 frames, each in 16 KiB chunks.
    EXPECT_LE(reader.bytesRead(), 160u * 1024);
    EXPECT_LE(reader.reads(), 12u);
    // The count is right to the end: the third frame from it is found there.
    const SampleCounter late = parser->GetNumSamples() - 3 * 1152;
    ASSERT_TRUE(parser->SetSamplePos(late));
    const AudioBufferPtr frame = parser->GetMpegAudioFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetAudioPositionCounter(), late);
  }
}

// A stretch of well-formed headers that never make a stream (each claims a
// frame that the next header cuts short) is refused after a bounded amount
// of reading: each header is looked at once, not read again from for
// every header before it. A header whose frame ends the stretch exactly
// is a stream of one frame (all there is to tell one from junk).
TEST_F(MpegStreamParser, HeadersThatMakeNoStreamAreRefusedInBoundedWork) {
  const Bytes header = Layer3Frame(9, 0, false).substr(0, 4);
  struct Case {
    const char* name;
    Bytes pattern;
  } const cases[] = {
      {"a header every 4 bytes", header},
      {"a header every 7 bytes", header + Bytes(3, '\0')},
      {"a header every 100 bytes", header + Bytes(96, '\x11')},
  };
  constexpr std::uint64_t kLength = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading stops at 64 times the length, so that the work is bounded
    // even where the analysis does not bound it.
    RepeatingReader reader(c.pattern, kLength, 64 * kLength);
    auto parser = CreateMpeg1AudioStreamParser(&reader, 0, kLength);
    ASSERT_TRUE(parser);
    if (parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded)) {
      EXPECT_EQ(parser->GetNumSamples(), 1152) << "more than the frame that ends the stretch";
      const AudioBufferPtr frame = parser->GetMpegAudioFrame();
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->GetDataSize(), 417u);
    }
    std::printf(
        "FIGURE mpeg headers without a stream, %s: %.1f times the length read in %llu "
        "reads\n",
        c.name, static_cast<double>(reader.bytesRead()) / kLength,
        static_cast<unsigned long long>(reader.reads()));
    EXPECT_LE(reader.bytesRead(), 2 * kLength) << reader.reads() << " reads";
  }
}

// Junk after every few frames makes the parser look at each frame after
// it (whether frames follow one another there again), and at the frame
// before it (whether it was cut short by the next): from the bytes read
// for the frames, not by reading them again. A stretch that needs a
// resynchronisation every few frames uses up the parser's budget and is
// refused. What opens hands out as many frames as it counted.
TEST_F(MpegStreamParser, JunkAmongFramesIsPassedOverInBoundedWork) {
  const Bytes frame = Layer3Frame(1, 1, false, 3);  // 32 kbit/s at 48 kHz, 96 bytes
  const Bytes junk(1, '\x11');
  const Bytes chance = frame.substr(0, 4) + Bytes(3, '\x11');
  const struct {
    const char* name;
    Bytes pattern;
    bool opens;
    unsigned whole = 3;  // frames of a period
  } cases[] = {
      {"three frames and a byte", frame + frame + frame + junk, true},
      {"three frames, a byte and a chance header", frame + frame + frame + junk + chance, false},
      {"two frames and one cut short", frame + frame + frame.substr(0, 56), true, 2},
  };
  constexpr std::uint64_t kLength = 1 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepeatingReader reader(c.pattern, kLength, 64 * kLength);
    auto parser = CreateMpeg1AudioStreamParser(&reader, 0, kLength);
    ASSERT_TRUE(parser);
    const bool opened = parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded);
    std::printf("FIGURE mpeg junk among frames, %s: %.1f times the length read in %llu reads\n",
                c.name, static_cast<double>(reader.bytesRead()) / kLength,
                static_cast<unsigned long long>(reader.reads()));
    EXPECT_LE(reader.bytesRead(), 2 * kLength) << reader.reads() << " reads";
    ASSERT_EQ(opened, c.opens);
    if (!opened) continue;
    // Every whole period's whole frames (the last period is cut short).
    const SampleCounter frames = kLength / c.pattern.size() * c.whole;
    EXPECT_EQ(parser->GetNumSamples(), frames * 1152);
    SampleCounter handed = 0;
    while (parser->GetMpegAudioFrame() && handed <= frames) ++handed;
    EXPECT_EQ(handed, frames);
  }
}

// A stream must begin within the first 4 MiB of the stretch: a long file
// of random bytes is refused after reading about that much once.
TEST_F(MpegStreamParser, ALongStretchOfRandomBytesIsRefusedInBoundedWork) {
  const Bytes noise = RandomBytes(1 << 16, 9);
  constexpr std::uint64_t kLength = std::uint64_t{64} << 20;
  RepeatingReader reader(noise, kLength, kLength);
  auto parser = CreateMpeg1AudioStreamParser(&reader, 0, kLength);
  ASSERT_TRUE(parser);
  EXPECT_FALSE(parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded));
  EXPECT_LE(reader.bytesRead(), std::uint64_t{5} << 20) << reader.reads() << " reads";
}

}  // namespace media::mpeg_parser_test
