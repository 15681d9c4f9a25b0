/*
 * Exercises the MediaFile base class through TestFile, a small format that computes its audio
 * instead of decoding it. Its constructor opens the streams, GetMediaData pulls buffers through
 * the read hook, and SetMediaPosition ends in the positioning hook, which moves the read position
 * of each channel. The fixture writes a 16-byte file that is there to be opened, owned and closed;
 * its content plays no part in the audio. A stream delivers nothing before its SetupAudioStreaming
 * has succeeded, so the tests set it up first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "file_test_support.h"
#include "mediafiles/files/media_file.h"
#include "support/test_environment.h"

namespace media {
namespace {

using graph_test::Format;
using graph_test::kF32;

// A format of its own for the base: mono float streams of the given rates
// and lengths whose samples are their own time in seconds, a preroll to
// choose, and the start of the last positioning noted.
class TestFile final : public MediaFile {
 public:
  struct Stream {
    unsigned rate;
    SampleCounter frames;
  };
  // Refuse fails after the streams have been added, Throw before any is, so a failed opening is
  // met at both ends of _SetupStreams.
  enum class Setup { Streams, Refuse, Throw };

  TestFile(fs::IFile* file, const std::wstring& path, std::uint64_t size,
           std::vector<Stream> streams, double preroll, Setup setup = Setup::Streams)
      : MediaFile(file, path, size),
        streams_(std::move(streams)),
        preroll_(preroll),
        setup_(setup) {
    // Opening has to wait for this constructor's body: the members are initialised by now, and a
    // virtual call made from the base constructor would not reach the overrides below.
    _OpenMediaFile();
  }

  // Stays -1 until a positioning reaches the hook; 0 would not do as the mark, since it is a valid
  // start.
  double lastStart = -1.0;

 protected:
  bool _SetupStreams() override {
    if (setup_ == Setup::Throw) throw std::runtime_error("refused by a throw");
    for (const Stream& s : streams_) {
      const int index = _AddAudioStream(std::make_shared<AudioFormat>(kF32, s.rate, 1, nullptr));
      // The duration has to be set here because _TryReadFileAudioData works out from it how many
      // frames are left.
      AudioChannel(static_cast<unsigned>(index))->origin.duration = AudioPosition(s.frames, s.rate);
    }
    return setup_ == Setup::Streams;
  }
  void _SetupMetadata() override {}
  void _FinalSetupAtOpenFile() override {}
  bool _SetupAudioStreamingStart(unsigned) override { return true; }
  bool _SetupVideoStreamingStart(unsigned) override { return true; }
  AudioBufferPtr _TryReadFileAudioData(unsigned index) override {
    _MediaFile_AudioChannel_Impl* channel = AudioChannel(index);
    // Nothing is read while a buffer of this stream is still queued, so the read position does not
    // run further ahead.
    if (IsStreamQueued(index, MediaType::Audio) || channel == nullptr) return {};
    const AudioPosition at = channel->origin.readPosition;
    const SampleCounter left = channel->origin.duration.GetSampleCounter() - at.GetSampleCounter();
    if (left < 1) return {};
    // The last buffer is shortened to what is left: with buffers of 4096 frames, a stream of 4800
    // is read as 4096 and then 704, and the next read returns empty.
    const SampleCounter frames = std::min(ReadBufferFrames(*channel), left);
    AudioBufferPtr buffer = graph_test::Audio(
        channel->origin.sourceFormat, frames, at.GetSampleCounter(),
        [&](SampleCounter f, unsigned) {
          // The value depends on the absolute frame, not on the place in the buffer: frame 96000
          // at 48000 Hz holds 2.0.
          return static_cast<double>(at.GetSampleCounter() + f) / at.GetSampleRate();
        });
    channel->origin.readPosition = at + frames;
    return buffer;
  }
  VideoBufferPtr _TryReadFileVideoData(unsigned) override { return {}; }
  bool _SetMediaPositionInternal(double seconds) override {
    // Notes the start as the base passes it, with the preroll already taken off the target.
    lastStart = seconds;
    for (unsigned i = 0; i < NumAudioChannels(); ++i) {
      _MediaFile_AudioChannel_Impl& channel = *AudioChannel(i);
      channel.origin.readPosition.SetSeconds(seconds);
    }
    return true;
  }
  double _GetPrerollValue(double) override { return preroll_; }

 private:
  std::vector<Stream> streams_;
  double preroll_;
  Setup setup_;
};

class MediaFileBase : public graph_test::GraphTest {
 protected:
  // OpenFileObject takes the pointer by reference and leaves it empty once the object owns the
  // file. The checks are EXPECT because ASSERT cannot be used in a function that returns a value;
  // after a failed opening the result is null.
  std::shared_ptr<TestFile> Open(std::vector<TestFile::Stream> streams, double preroll = 0.0) {
    std::unique_ptr<fs::IFile> file = file_test::OpenForReading(path_);
    IMediaFilePtr opened = MediaFile::OpenFileObject<TestFile>(file, Path(), std::uint64_t{16},
                                                               std::move(streams), preroll);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(file) << "an opened object owns the file";
    return std::dynamic_pointer_cast<TestFile>(opened);
  }
  std::wstring Path() const { return file_test::Wide(path_); }
  // The index goes into the stream's name, s0 or s1, by which the interleaving test tells the
  // buffers apart.
  static bool Stream(MediaFile& file, unsigned index, AudioCodecType type, unsigned rate) {
    return file.SetupAudioStreaming(index, Format(type, rate, 1), L"s" + std::to_wstring(index));
  }

  test_support::TempDir dir_;
  // Initialised from dir_, so it has to be declared after it.
  std::string path_ = dir_.Write("stream.bin", std::string(16, 'x'));
};

TEST_F(MediaFileBase, DeliversNothingUntilAStreamIsSetUp) {
  // The log line looked for below is written during GetMediaData, so level and channel are
  // switched on first.
  env_.Log().SetLogLevel(4);
  env_.Log().SetLogEnabled(L"MediaFile", true);
  auto file = Open({{48000, 4800}});
  EXPECT_TRUE(file->GetMediaData().IsEmpty());
  const std::vector<std::wstring> lines = env_.Log().Texts();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                L"MediaFile: GetMediaData returns empty pos = 0.000000 : \"" + Path() + L"\""),
      lines.end());
  EXPECT_EQ(Open({})->GetMediaDuration(), MediaFile::kNoDuration);
  // The longest stream counts: 48000 / 48000 is 1 s, 110250 / 44100 is 2.5 s.
  EXPECT_DOUBLE_EQ(Open({{48000, 48000}, {44100, 110250}})->GetMediaDuration(), 2.5);
}

TEST_F(MediaFileBase, InterleavesStreamsInTimeOrder) {
  auto file = Open({{48000, 48000}, {44100, 88200}});
  ASSERT_TRUE(Stream(*file, 0, kF32, 48000));
  ASSERT_TRUE(Stream(*file, 1, kF32, 44100));
  std::int64_t last = -1;
  SampleCounter frames[2] = {0, 0};
  double lastOfFirst = 0;
  for (const MediaBuffer& b : graph_test::Drain(*file)) {
    // Equal times are allowed, as both streams have a buffer that starts at 0.
    EXPECT_GE(b.GetPosMicroseconds(), last);
    last = b.GetPosMicroseconds();
    const unsigned index = b.stream.GetStreamId() == L"s0" ? 0 : 1;
    frames[index] += b.audio->GetNumPcmSamples();
    if (index == 0) lastOfFirst = b.GetPosSeconds();
  }
  EXPECT_EQ(frames[0], 48000);
  EXPECT_EQ(frames[1], 88200);
  EXPECT_LT(lastOfFirst, 1.0);
  EXPECT_EQ(file->GetStreamAudioPosition(1), AudioPosition(88200, 44100));
  // Both streams are drained, and the longer one ends at 88200 / 44100 = 2 s.
  EXPECT_DOUBLE_EQ(file->GetStreamingPosition(), 2.0);
}

TEST_F(MediaFileBase, PositionsAheadByThePrerollAndCutsAtTheTarget) {
  // A preroll of 0.5 starts the reading at 2.0 - 0.5 = 1.5; one of 3.0 would start before the file
  // and is held at 0.
  for (const double preroll : {0.5, 3.0}) {
    SCOPED_TRACE(preroll);
    auto file = Open({{48000, 480000}}, preroll);
    ASSERT_TRUE(Stream(*file, 0, kF32, 48000));
    // Pulling once before the positioning puts the stream in mid-play, so the first buffer
    // afterwards also shows that nothing of the old position comes out.
    ASSERT_TRUE(file->GetMediaData().audio);
    ASSERT_TRUE(file->SetMediaPosition(2.0));
    EXPECT_DOUBLE_EQ(file->lastStart, preroll < 2.0 ? 1.5 : 0.0);
    const MediaBuffer first = file->GetMediaData();
    ASSERT_TRUE(first.audio);
    // Whatever was read between the start and the target is cut off: 2.0 s at 48000 Hz is frame
    // 96000 with either preroll.
    EXPECT_EQ(first.audio->GetAudioPositionCounter(), 96000);
    EXPECT_EQ(graph_test::Samples(*first.audio).at(0), 2.0);
  }
  auto file = Open({{48000, 480000}});
  // A position with a rate of 0 has no time in seconds. It is refused before the hook is reached,
  // which is why lastStart is still -1 below.
  EXPECT_FALSE(file->SetMediaPosition(AudioPosition(5, 0)));
  EXPECT_FALSE(file->SetMediaPosition(VideoPosition(5, ratio::NaturalRatio32(0, 1))));
  EXPECT_EQ(file->lastStart, -1.0);
  // The position may be counted at another rate than the stream's: 22050 / 44100 is 0.5 s.
  EXPECT_TRUE(file->SetMediaPosition(AudioPosition(22050, 44100)));
  EXPECT_DOUBLE_EQ(file->lastStart, 0.5);
}

TEST_F(MediaFileBase, ReadsWithTheSuggestedOrTheDefaultBufferSize) {
  auto file = Open({{48000, 20000}});
  const MediaStreamID id(L"s0");
  ASSERT_TRUE(Stream(*file, 0, kF32, 48000));
  EXPECT_EQ(file->SuggestAudioBufferSampleSize(1000, id), 1000);
  EXPECT_EQ(file->GetMediaData().audio->GetNumPcmSamples(), 1000);
  // A suggestion of 0 goes back to the default size and returns it; an unknown stream answers 0
  // and leaves the size of s0 as it is, as the next buffer shows.
  EXPECT_EQ(file->SuggestAudioBufferSampleSize(0, id), 4096);
  EXPECT_EQ(file->SuggestAudioBufferSampleSize(5, MediaStreamID(L"other")), 0);
  EXPECT_EQ(file->GetMediaData().audio->GetNumPcmSamples(), 4096);
  // A default of 0 reads 4096 frames too, rather than empty buffers forever.
  auto zero = Open({{48000, 20000}});
  zero->SetDefaultBufferSize(0);
  ASSERT_TRUE(Stream(*zero, 0, kF32, 48000));
  EXPECT_EQ(zero->GetMediaData().audio->GetNumPcmSamples(), 4096);
}

TEST_F(MediaFileBase, RefusesStreamingItCannotDeliver) {
  auto file = Open({{48000, 4800}});
  EXPECT_FALSE(file->SetupAudioStreaming(0, Format(AudioCodecType::MP3, 48000, 1), L"s"));
  // The refused set-up leaves no streaming format behind.
  EXPECT_FALSE(file->GetStreamAudioFormat(0));
  EXPECT_FALSE(Stream(*file, 1, kF32, 48000));
  EXPECT_FALSE(file->SetupAudioStreaming(0, nullptr, L"s"));
  // Starts at 7 so that the 0 below can only have been written by the call; reading no bytes
  // succeeds even without a buffer.
  unsigned read = 7;
  EXPECT_TRUE(file->ReadRawFileBytes(nullptr, 0, read));
  EXPECT_EQ(read, 0u);
}

// What the old chain of a stream had made is dropped when the stream is set
// up anew: the next buffer is the new set-up's first.
TEST_F(MediaFileBase, SettingUpAgainDropsTheStreamsQueuedBuffers) {
  auto file = Open({{44100, 441000}});
  ASSERT_TRUE(Stream(*file, 0, kF32, 48000));  // resampled: blocks of 1024
  ASSERT_TRUE(file->GetMediaData().audio);
  ASSERT_TRUE(Stream(*file, 0, kF32, 44100));
  const MediaBuffer next = file->GetMediaData();
  ASSERT_TRUE(next.audio);
  EXPECT_EQ(next.audio->GetSampleFrequency(), 44100u);
  // A buffer was already taken from the first set-up, so position 0 also means that the stream is
  // read from its start again.
  EXPECT_EQ(next.audio->GetAudioPositionCounter(), 0);
}

TEST_F(MediaFileBase, AnswersTheFileCastsOnly) {
  const IMediaSourcePtr file = Open({{8000, 80}});
  EXPECT_TRUE(InterfaceOf<IMediaFile>(*file));
  EXPECT_TRUE(InterfaceOf<IPositionable>(*file));
  EXPECT_TRUE(InterfaceOf<IPositionableMediaSource>(*file));
  EXPECT_FALSE(InterfaceOf<IMediaProcessor>(*file));
  EXPECT_FALSE(InterfaceOf<IMediaConnPoint>(*file));
  EXPECT_FALSE(Cast<IMediaProcessor>(file));
  // Two owners, the local pointer and the temporary the cast returns: the cast shares ownership
  // instead of making a count of its own.
  EXPECT_EQ(Cast<IMediaFile>(file).use_count(), 2);
}

// An object that did not open, or whose construction threw, never owned the
// file: it stays open with the caller, readable from its start, and is
// closed exactly once by whoever holds it.
TEST_F(MediaFileBase, AnObjectThatDidNotOpenLeavesTheFileWithTheCaller) {
  for (const TestFile::Setup setup : {TestFile::Setup::Refuse, TestFile::Setup::Throw}) {
    std::unique_ptr<fs::IFile> file = file_test::OpenForReading(path_);
    ASSERT_TRUE(file);
    EXPECT_FALSE(MediaFile::OpenFileObject<TestFile>(
        file, Path(), std::uint64_t{16}, std::vector<TestFile::Stream>{{8000, 8}}, 0.0, setup));
    ASSERT_TRUE(file);
    char head[4] = {};
    std::uint32_t read = 0;
    ASSERT_TRUE(file->ReadAt(0, head, 4, read, false));
    EXPECT_EQ(read, 4u);
    // One open descriptor, the one the local pointer holds; it closes at the end of each round, so
    // none is left after the loop.
    EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()).size(), 1u);
  }
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});
  // After a successful opening it is the object's release that closes the file.
  Open({{8000, 8}}).reset();
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace media
