#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/fs/wave_file.h"
#include "file_test_support.h"
#include "mediafiles/elements/media_metadata.h"
#include "mediafiles/files/media_file_factory.h"
#include "mpeg_stream_test_support.h"

namespace media {
namespace {

using file_test::Output;
using file_test::Quote;
using file_test::Wide;

std::string BufferBytes(const std::vector<MediaBuffer>& buffers) {
  std::string out;
  for (const MediaBuffer& b : buffers)
    out.append(reinterpret_cast<const char*>(b.audio->GetMemoryPtr()), b.audio->GetDataSize());
  return out;
}

// Streams stream 0 at its origin format and gives every buffer up to the end.
std::vector<MediaBuffer> StreamAtOrigin(IMediaFile& file) {
  EXPECT_TRUE(file.SetupAudioStreaming(0, file.GetOriginAudioFormat(0), L"origin"));
  return graph_test::Drain(file);
}

const char* FfprobeCodec(AudioCodecType type) {
  switch (type) {
    case AudioCodecType::PCM8FixedU:
      return "pcm_u8";
    case AudioCodecType::PCM16Fixed:
      return "pcm_s16le";
    case AudioCodecType::PCM24Fixed:
      return "pcm_s24le";
    case AudioCodecType::PCM32Fixed:
      return "pcm_s32le";
    case AudioCodecType::PCM32Float:
      return "pcm_f32le";
    case AudioCodecType::PCM64Float:
      return "pcm_f64le";
    default:
      return "?";
  }
}

class WaveFile : public graph_test::GraphTest {
 protected:
  test_support::TempDir dir_;
};

struct CorpusFile {
  const char* name;
  std::string make;  // a command writing the file named %s
};

// Files written by sox and ffmpeg: every sample type, 1, 2 and 6 channels,
// 8 to 96 kHz, plain and extensible format chunks, ffmpeg's LIST chunk and
// an odd data chunk with its pad byte.
std::vector<CorpusFile> Corpus() {
  const auto sox = [](const std::string& args, const char* length) {
    return "sox -D -n " + args + " %s synth " + length + " sine 300-3000 sine 440";
  };
  const auto ffmpeg = [](const std::string& args) {
    return "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.7:sample_rate=" +
           args + " %s";
  };
  return {
      {"u8 mono 8 kHz", sox("-r 8000 -c 1 -b 8 -e unsigned", "0.7")},
      {"s16 stereo 44.1 kHz", sox("-r 44100 -c 2 -b 16 -e signed", "0.7")},
      {"s24 stereo 48 kHz extensible", sox("-r 48000 -c 2 -b 24 -e signed", "2.2")},
      {"s24 stereo 48 kHz plain", sox("-t wavpcm -r 48000 -c 2 -b 24 -e signed", "2.2")},
      {"s32 six channels 96 kHz", sox("-r 96000 -c 6 -b 32 -e signed", "0.3")},
      {"f32 mono 22.05 kHz", sox("-r 22050 -c 1 -b 32 -e floating-point", "0.7")},
      {"f64 stereo 48 kHz", sox("-r 48000 -c 2 -b 64 -e floating-point", "2.2")},
      {"f32 six channels 48 kHz", sox("-r 48000 -c 6 -b 32 -e floating-point", "2.1")},
      {"s16 six channels 16 kHz", sox("-r 16000 -c 6 -b 16 -e signed", "0.7")},
      {"ffmpeg s16 with LIST", ffmpeg("44100 -metadata title=abc -c:a pcm_s16le")},
      {"ffmpeg u8 odd data", ffmpeg("22050 -metadata title=a -c:a pcm_u8")},
  };
}

// Writes every corpus file and what the reference tools say of it, all at
// once (the tools take most of the test's time in starting up): for file n,
// corpusN.wav, .probe (ffprobe's codec, rate, channels and bits), .frames
// (soxi's frame count), .raw (sox's samples) and .trim (sox's samples from
// frame 96000).
void MakeCorpus(const test_support::TempDir& dir, const std::vector<CorpusFile>& corpus) {
  std::string script;
  for (std::size_t n = 0; n < corpus.size(); ++n) {
    const std::string stem = dir / ("corpus" + std::to_string(n));
    const std::string wav = Quote(stem + ".wav");
    char make[512];
    std::snprintf(make, sizeof(make), corpus[n].make.c_str(), wav.c_str());
    script += "(" + std::string(make) +
              " && ffprobe -v error -show_entries "
              "stream=codec_name,sample_rate,channels,bits_per_sample -of csv=p=0 " +
              wav + " > " + Quote(stem + ".probe") + " && soxi -s " + wav + " > " +
              Quote(stem + ".frames") + " && sox " + wav + " -t raw " + Quote(stem + ".raw") +
              " && sox " + wav + " -t raw " + Quote(stem + ".trim") + " trim 96000s) & ";
  }
  Output(script + "wait");
}

TEST_F(WaveFile, ReadsTheCorpusAsTheReferenceToolsDo) {
  const std::vector<CorpusFile> corpus = Corpus();
  MakeCorpus(dir_, corpus);
  for (std::size_t n = 0; n < corpus.size(); ++n) {
    SCOPED_TRACE(corpus[n].name);
    const std::string stem = dir_ / ("corpus" + std::to_string(n));
    const IMediaFilePtr file = OpenMediaFile(Wide(stem + ".wav"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->GetNumberOfStreams(MediaType::Audio), 1u);
    ASSERT_TRUE(file->GetFileMetadata());  // a record, left empty: WAVE tags are not read
    EXPECT_EQ(file->GetFileMetadata()->GetTitle(), L"");
    const auto origin = file->GetOriginAudioFormat(0);
    const unsigned bits = GetPcmFormatInfo(origin->GetCodecType()).BitsPerSample;
    std::ostringstream described;
    described << FfprobeCodec(origin->GetCodecType()) << ',' << origin->GetSampleFrequency() << ','
              << origin->GetNumberOfChannels() << ',' << bits << '\n';
    EXPECT_EQ(test_support::ReadAll(stem + ".probe"), described.str());
    EXPECT_EQ(std::to_string(file->GetOriginAudioDuration(0).GetSampleCounter()) + "\n",
              test_support::ReadAll(stem + ".frames"));

    const std::vector<MediaBuffer> buffers = StreamAtOrigin(*file);
    SampleCounter next = 0;
    for (const MediaBuffer& b : buffers) {
      EXPECT_EQ(b.audio->GetAudioPositionCounter(), next);
      next += b.audio->GetNumPcmSamples();
    }
    const std::string raw = test_support::ReadAll(stem + ".raw");
    EXPECT_TRUE(BufferBytes(buffers) == raw)
        << BufferBytes(buffers).size() << " bytes, sox " << raw.size();

    if (origin->GetSampleFrequency() != 48000) continue;
    ASSERT_TRUE(file->SetMediaPosition(2.0));
    const std::vector<MediaBuffer> tail = graph_test::Drain(*file);
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.front().audio->GetAudioPositionCounter(), 96000);
    EXPECT_TRUE(BufferBytes(tail) == test_support::ReadAll(stem + ".trim"));
  }
}

// A chunk of odd size before the data, with its pad byte, and the float
// and extensible kinds read through a chain to another format.
TEST_F(WaveFile, StepsOverOddChunksAndStreamsThroughAChain) {
  const std::string plain = dir_ / "plain.wav";
  Output("sox -D -n -r 44100 -c 1 -b 16 -e signed " + Quote(plain) + " synth 0.5 sine 440");
  std::string bytes = test_support::ReadAll(plain);
  // "odd " of 3 bytes and a pad byte, between the format and the data.
  bytes.insert(36, std::string("odd \x03\x00\x00\x00xyz\x00", 12));
  const std::uint32_t riff = static_cast<std::uint32_t>(bytes.size() - 8);
  std::memcpy(bytes.data() + 4, &riff, 4);
  const std::string odd = dir_.Write("odd.wav", bytes);
  IMediaFilePtr file = OpenMediaFile(Wide(odd));
  ASSERT_TRUE(file);
  EXPECT_TRUE(BufferBytes(StreamAtOrigin(*file)) == Output("sox " + Quote(odd) + " -t raw -"));

  // The chain resamples the file to 48 kHz.
  ASSERT_TRUE(file->SetupAudioStreaming(0, graph_test::Format(graph_test::kF32, 48000, 2), L"c"));
  EXPECT_EQ(file->GetStreamAudioDuration(0), AudioPosition(24000, 48000));
  SampleCounter next = 0;
  for (const MediaBuffer& b : graph_test::Drain(*file)) {
    EXPECT_EQ(b.audio->GetAudioCodecType(), graph_test::kF32);
    EXPECT_EQ(b.audio->GetNumChannels(), 2u);
    EXPECT_EQ(b.audio->GetAudioPositionCounter(), next);
    next += b.audio->GetNumPcmSamples();
  }
  EXPECT_GE(next, 22 * 1024);
}

// What the PCM part makes of a data chunk: whole frames only, blocks of the
// asked size, and seeks that stay within the data.
TEST_F(WaveFile, ReadsWholeFramesAndSeeksWithinTheData) {
  const std::string exact =
      dir_.Write("exact.wav", file_test::PlainWave(1, 2, 44100, 16, 1000, 1000));
  IMediaFilePtr file = OpenMediaFile(Wide(exact));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetOriginAudioDuration(0), AudioPosition(250, 44100));
  std::vector<MediaBuffer> all = StreamAtOrigin(*file);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].audio->GetNumPcmSamples(), 250);

  ASSERT_TRUE(file->SetupAudioStreaming(0, file->GetOriginAudioFormat(0), L"s"));
  EXPECT_EQ(file->SuggestAudioBufferSampleSize(100, MediaStreamID(L"s")), 100);
  std::vector<std::pair<SampleCounter, SampleCounter>> blocks;
  for (const MediaBuffer& b : graph_test::Drain(*file))
    blocks.emplace_back(b.audio->GetAudioPositionCounter(), b.audio->GetNumPcmSamples());
  EXPECT_EQ(blocks, (decltype(blocks){{0, 100}, {100, 100}, {200, 50}}));

  // The end itself is refused; the last frame is not.
  EXPECT_FALSE(file->SetMediaPosition(AudioPosition(250, 44100)));
  EXPECT_FALSE(file->SetMediaPosition(AudioPosition(251, 44100)));
  ASSERT_TRUE(file->SetMediaPosition(AudioPosition(249, 44100)));
  const MediaBuffer last = file->GetMediaData();
  ASSERT_TRUE(last.audio);
  EXPECT_EQ(last.audio->GetAudioPositionCounter(), 249);
  EXPECT_EQ(last.audio->GetNumPcmSamples(), 1);
  // A position at another rate is taken at the file's.
  ASSERT_TRUE(file->SetMediaPosition(AudioPosition(100, 88200)));
  EXPECT_EQ(file->GetMediaData().audio->GetAudioPositionCounter(), 50);

  // With a partial frame at the end the end may be reached; it reads nothing.
  IMediaFilePtr partial = OpenMediaFile(
      Wide(dir_.Write("partial.wav", file_test::PlainWave(1, 2, 44100, 16, 1002, 1002))));
  ASSERT_TRUE(partial);
  ASSERT_TRUE(partial->SetupAudioStreaming(0, partial->GetOriginAudioFormat(0), L"p"));
  EXPECT_TRUE(partial->SetMediaPosition(AudioPosition(400, 44100)));
  EXPECT_TRUE(partial->GetMediaData().IsEmpty());
}

TEST_F(WaveFile, AlignsSeeksToWholeSamples) {
  const std::string path = dir_ / "long.wav";
  Output("sox -D -n -r 48000 -c 1 -b 16 -e signed " + Quote(path) + " synth 2 sine 440");
  IMediaFilePtr file = OpenMediaFile(Wide(path));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetupAudioStreaming(0, file->GetOriginAudioFormat(0), L"a"));
  for (const auto& [seconds, frame] : {std::pair{1.00001, 48000}, {0.99999, 47999}, {0.0, 0}}) {
    SCOPED_TRACE(seconds);
    ASSERT_TRUE(file->SetMediaPosition(seconds));
    EXPECT_EQ(file->GetMediaData().audio->GetAudioPositionCounter(), frame);
  }
}

// Setting a stream up again starts it from the beginning of the data, and
// the buffers say so: what is read and how it is stamped agree.
TEST_F(WaveFile, SettingUpAgainRewindsTheReading) {
  const std::string path = dir_ / "rewind.wav";
  Output("sox -D -n -r 8000 -c 1 -b 16 -e signed " + Quote(path) + " synth 2 sine 300-3000");
  IMediaFilePtr file = OpenMediaFile(Wide(path));
  ASSERT_TRUE(file);
  const std::vector<MediaBuffer> first = StreamAtOrigin(*file);
  ASSERT_GE(first.size(), 3u);
  ASSERT_TRUE(file->SetupAudioStreaming(0, file->GetOriginAudioFormat(0), L"again"));
  const MediaBuffer again = file->GetMediaData();
  ASSERT_TRUE(again.audio);
  EXPECT_EQ(again.audio->GetAudioPositionCounter(), 0);
  EXPECT_TRUE(BufferBytes({again}) == BufferBytes({first[0]}));
}

// Headers of the wrong shape never open, and an open file never reads past
// what is there: a data chunk claiming more than the file holds is read up
// to the file's last whole frame.
TEST_F(WaveFile, RefusesOrReadsOnlyWhatTheFileHolds) {
  const std::string base = dir_ / "base.wav";
  Output("sox -D -n -r 48000 -c 6 -b 24 -e signed " + Quote(base) + " synth 0.2 sine 440");
  std::string bytes = test_support::ReadAll(base);
  ASSERT_EQ(bytes[20], '\xFE');  // extensible
  std::string adpcm = bytes;
  adpcm[44] = 0x02;  // a sub-format that is not PCM
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const struct Refused {
    const char* name;
    std::string content;
  } refused[] = {
      {"empty", ""},
      {"extensible, not PCM", adpcm},
      {"random bytes", noise},
      {"12-bit samples", file_test::PlainWave(1, 1, 8000, 12, 200, 200)},
      {"20-bit samples", file_test::PlainWave(1, 2, 8000, 20, 600, 600)},
      {"64-bit integers", file_test::PlainWave(1, 1, 8000, 64, 800, 800)},
      {"no rate", file_test::PlainWave(1, 1, 0, 16, 200, 200)},
      // Rates no recording has: each would size the work of every
      // conversion to the device's rate (1 Hz at 48 kHz: 48000 frames a frame).
      {"1 Hz", file_test::PlainWave(1, 1, 1, 16, 8192, 8192)},
      {"999 Hz", file_test::PlainWave(1, 1, 999, 16, 200, 200)},
      {"768001 Hz", file_test::PlainWave(1, 1, 768001, 16, 200, 200)},
      {"4294967295 Hz", file_test::PlainWave(1, 2, 4294967295u, 16, 200, 200)},
      {"65 channels", file_test::PlainWave(1, 65, 8000, 16, 1300, 1300)},
  };
  int n = 0;
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(
        OpenMediaFile(Wide(dir_.Write("refused" + std::to_string(n++) + ".wav", r.content))));
  }
  bool rateLogged = false;
  for (const std::wstring& record : env_.Log().Texts())
    rateLogged = rateLogged || record.find(L"a sample rate of 1 Hz is outside 1000 to 768000 Hz") !=
                                   std::wstring::npos;
  EXPECT_TRUE(rateLogged) << "no record of the refused rate";
  for (const unsigned rate : {1000u, 768000u}) {
    SCOPED_TRACE(rate);
    EXPECT_TRUE(OpenMediaFile(Wide(dir_.Write("rate" + std::to_string(rate) + ".wav",
                                              file_test::PlainWave(1, 1, rate, 16, 200, 200)))));
  }
  for (std::size_t cut :
       {std::size_t{8}, std::size_t{44}, std::size_t{67}, std::size_t{1000}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::string path = dir_ / ("cut" + std::to_string(cut) + ".wav");
    Output("head -c " + std::to_string(cut) + " " + Quote(base) + " > " + Quote(path));
    if (IMediaFilePtr file = OpenMediaFile(Wide(path))) {
      const std::string read = BufferBytes(StreamAtOrigin(*file));
      EXPECT_LE(read.size(), cut);
      EXPECT_EQ(read.size() % 18, 0u);
    }
  }
  EXPECT_TRUE(
      OpenMediaFile(Wide(dir_.Write("64.wav", file_test::PlainWave(1, 64, 8000, 16, 1280, 1280)))));

  // The header claims a megabyte; the file holds 1001 bytes of it.
  IMediaFilePtr claims = OpenMediaFile(
      Wide(dir_.Write("claims.wav", file_test::PlainWave(1, 2, 8000, 16, 1 << 20, 1001))));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->GetOriginAudioDuration(0), AudioPosition(250, 8000));
  EXPECT_EQ(BufferBytes(StreamAtOrigin(*claims)), std::string(1000, '\x01'));
  claims.reset();
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});
}

// A file that is cut shorter while it is open ends at its last whole frame:
// the short read keeps what it got and hands out no bytes it did not read.
TEST_F(WaveFile, AFileCutWhileOpenEndsAtItsLastWholeFrame) {
  const std::string path =
      dir_.Write("shrinks.wav", file_test::PlainWave(1, 2, 8000, 16, 32000, 32000));
  IMediaFilePtr file = OpenMediaFile(Wide(path));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetupAudioStreaming(0, file->GetOriginAudioFormat(0), L"s"));
  ASSERT_EQ(file->SuggestAudioBufferSampleSize(8000, MediaStreamID(L"s")), 8000);
  std::filesystem::resize_file(path, 44 + 1001);
  graph_test::PoisonPool(file->GetOriginAudioFormat(0), 8000);
  const MediaBuffer cut = file->GetMediaData();
  ASSERT_TRUE(cut.audio);
  EXPECT_EQ(cut.audio->GetNumPcmSamples(), 250);
  EXPECT_EQ(BufferBytes({cut}), std::string(1000, '\x01'));
  EXPECT_TRUE(file->GetMediaData().IsEmpty());
}

// MPEG audio in a WAVE file is recognised by its header and read through
// the stream parser, one compressed frame per buffer, which the stream's
// chain decodes.
TEST_F(WaveFile, MpegPayloadsAreReadFrameByFrame) {
  for (const auto& [codec, kind] : {std::pair{"mp2", 2u}, {"libmp3lame", 3u}}) {
    SCOPED_TRACE(codec);
    const std::string path = dir_ / (std::string(codec) + ".wav");
    Output(std::string("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 "
                       "-c:a ") +
           codec + " -f wav " + Quote(path));
    RIFF::AudioFileInfo info;
    std::unique_ptr<fs::IFile> raw = file_test::OpenForReading(path);
    ASSERT_TRUE(info.Setup(*raw));
    EXPECT_EQ(info.GetAudioType(), kind);
    raw.reset();
    IMediaFilePtr file = OpenMediaFile(Wide(path));
    ASSERT_TRUE(file);
    const auto origin = file->GetOriginAudioFormat(0);
    EXPECT_EQ(origin->GetCodecType(), kind == 2 ? AudioCodecType::MP2 : AudioCodecType::MP3);
    EXPECT_EQ(origin->GetSampleFrequency(), 44100u);
    ASSERT_TRUE(
        file->SetupAudioStreaming(0, graph_test::Format(graph_test::kS16, 44100, 1), L"pcm"));
    SampleCounter frames = 0;
    for (const MediaBuffer& b : graph_test::Drain(*file)) {
      EXPECT_EQ(b.audio->GetAudioPositionCounter(), frames);
      frames += b.audio->GetNumPcmSamples();
    }
    // Every frame of the stream, the last ones too.
    EXPECT_EQ(frames, file->GetOriginAudioDuration(0).GetSampleCounter());
    EXPECT_GE(frames, 44100 / 2);
  }
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});
}

// A layer I stream is recognised but cannot be handed out: a WAVE file
// that holds one is refused, whatever layer its header names, as is the
// same stream in an MPEG file. The same header over layer III frames opens.
TEST_F(WaveFile, ALayerIPayloadIsRefusedAsInAnMpegFile) {
  const std::string layer1 =
      mpeg_test::Join(std::vector<std::string>(40, mpeg_test::Layer1Frame(4, 1)));
  const std::string layer3 = mpeg_test::Join(mpeg_test::ConstantFrames(40, 1));
  const struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"layer I in WAVE, header says I", "l1.wav", file_test::MpegWave(1, 2, 48000, layer1), false},
      {"layer I in WAVE, header says II", "l1h2.wav", file_test::MpegWave(2, 2, 48000, layer1),
       false},
      {"layer I in an MPEG file", "l1.mp2", layer1, false},
      {"layer III in WAVE", "l3.wav", file_test::MpegWave(3, 2, 48000, layer3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMediaFilePtr file = OpenMediaFile(Wide(dir_.Write(c.file, c.bytes)));
    EXPECT_EQ(static_cast<bool>(file), c.opens)
        << (file ? "opened as codec " +
                       std::to_string(
                           static_cast<int>(file->GetOriginAudioFormat(0)->GetCodecType())) +
                       " with " +
                       std::to_string(file->GetOriginAudioDuration(0).GetSampleCounter()) +
                       " samples"
                 : "refused");
  }
}

}  // namespace
}  // namespace media
