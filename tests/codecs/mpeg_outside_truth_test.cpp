// The MPEG audio processors against outside implementations: files made by
// the lame and twolame programs and by ffmpeg decode as mpg123 decodes
// them, and what our encoders make, mpg123 plays and ffprobe describes as
// asked. They take seconds of peer runs, so they run only when
// NODE_CODECS_OUTSIDE_TRUTH is set (scripts/codecs-truth.sh) and skip
// without the tools. Each test prints its figures ("FIGURE ...").

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/factory/audio_stream_codecs.h"
#include "codecs/mpeg/mpeg_decoder.h"
#include "media/format/library_init_term.h"
#include "media/format/mpeg1_parameters.h"
#include "mpeg_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace mpeg_outside_truth_test {

using namespace mpeg_test;
using test_support::RunCommand;

// A file that cannot be opened gives an empty string and no error, so callers notice it only by
// the missing content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the bytes in the machine's own order, which is how sox writes raw samples unless told
// otherwise. An odd last byte is dropped by the division.
std::vector<short> ShortsOf(const std::string& bytes) {
  std::vector<short> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The signal-to-noise ratio of `test` against `reference` (interleaved, the
// same channels) where they match best within +-`reach` frames.
double AlignedSnrDb(const std::vector<short>& reference, const std::vector<short>& test,
                    unsigned channels, long reach, long& lagOut) {
  // A frame here is one sample of each channel, so lags stay whole frames and channels are never
  // compared crosswise.
  const long refFrames = static_cast<long>(reference.size() / channels);
  const long testFrames = static_cast<long>(test.size() / channels);
  // Sums signal and noise with reference frame f set against test frame f + lag; a positive lag
  // means that the test signal comes later.
  const auto errorAt = [&](long lag, long step, double& signal) {
    double noise = 0;
    signal = 0;
    // Starts at -lag for negative lags so that f + lag is not below zero: with lag -3 the first
    // pair is reference frame 3 and test frame 0.
    for (long f = std::max(0L, -lag); f < refFrames && f + lag < testFrames; f += step)
      for (unsigned k = 0; k < channels; ++k) {
        const double want = reference[f * channels + k];
        const double got = test[(f + lag) * channels + k];
        signal += want * want;
        noise += (got - want) * (got - want);
      }
    return noise;
  };
  long best = 0;
  // Below any possible ratio, so the first lag is taken even where the signal is zero.
  double bestRatio = -1;
  for (long lag = -reach; lag <= reach; ++lag) {
    double signal = 0;
    // The search looks at one frame in seven to keep the many lags affordable. The ratio returned
    // is computed again over every frame at the lag found.
    const double noise = errorAt(lag, 7, signal);
    // The small addend avoids a division by zero when the signals are identical.
    const double ratio = signal / (noise + 1e-9);
    // On a tie the first lag tried wins, the most negative one.
    if (ratio > bestRatio) {
      bestRatio = ratio;
      best = lag;
    }
  }
  lagOut = best;
  double signal = 0;
  const double noise = errorAt(best, 1, signal);
  // Without noise the logarithm has no finite value, and 400 dB stands in for it. That is also the
  // result when no frames overlap, so lengths have to be checked separately.
  return noise == 0 ? 400.0 : 10 * std::log10(signal / noise);
}

class MpegOutsideTruthTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies can rely on the tools being
  // there.
  void SetUp() override {
    if (std::getenv("NODE_CODECS_OUTSIDE_TRUTH") == nullptr)
      GTEST_SKIP() << "run by scripts/codecs-truth.sh";
    for (const char* tool : {"mpg123 --version", "ffmpeg -version", "ffprobe -version",
                             "sox --version", "lame --version", "command -v twolame"}) {
      // The shell answers with a nonzero status for a program it cannot find, so presence and a
      // working start are tested together.
      if (RunCommand(std::string(tool) + " >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << tool << ": missing";
    }
  }
  // The assertion leaves only this function. A failed command is recorded with its output, but the
  // caller carries on and may then read a file that was never made.
  void Run(const std::string& command) {
    const auto run = RunCommand(command + " 2>&1");
    ASSERT_EQ(run.status, 0) << command << "\n" << run.out;
  }
  // Two tones, 3 seconds.
  std::string Music(unsigned rate, unsigned channels) {
    // Named by rate and channels alone: cases with the same pair write the same file again. That
    // does no harm, since -R makes sox repeat its output exactly.
    const std::string path =
        dir_ / ("in" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav");
    Run("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
        path + " synth 3 sine 440 sine 1250 gain -8");
    return path;
  }

  // The file decoded by our processor into 16-bit samples, fed in pieces
  // of 1000 bytes as a file reader would.
  std::vector<short> DecodeOurs(const std::string& path, unsigned& channels) {
    const std::string bytes = ReadFile(path);
    // A separate decoder reads the format from the first frame, because the buffers handed to the
    // processor must declare codec, rate and channels beforehand.
    auto probe = MPEG::Decoder::Create(nullptr);
    probe->SkipFrame(bytes.data(), static_cast<unsigned>(bytes.size()));
    const MPEG::StreamInfo info = *probe->GetInfo();
    channels = info.channels;
    // The layer decides and not the file name; anything but layer III goes to the MP2 decoder.
    const AudioCodecType type = info.layer == 3 ? AudioCodecType::MP3 : AudioCodecType::MP2;
    auto source = std::make_shared<ScriptedSource>();
    const MediaStreamID stream(L"file");
    // Pieces of 1000 bytes take no notice of frame borders, so the processor has to join frames
    // cut between buffers.
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      const auto end = bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 1000));
      source->Add(Coded(type, info.sampleRate, info.channels,
                        MpegBytes(bytes.begin() + static_cast<long>(at), end), 0),
                  stream);
    }
    const auto decoder = media::CreateAudioStreamDecoder(type);
    decoder->ConnectMediaSource(source);
    decoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, stream);
    decoder->SuggestAudioBufferSampleSize(576, stream);
    std::vector<short> out;
    // The source has ended when it answers nothing twice in a row; the
    // decoder's last frames come out then.
    for (int empty = 0, pulls = 0; empty < 2 && pulls < 100000; ++pulls) {
      const MediaBuffer b = decoder->GetMediaData();
      // An empty answer counts only together with the next: a single one may be followed by the
      // last frames, and a buffer with audio sets the count back to 0.
      empty = b.audio ? 0 : empty + 1;
      if (!b.audio) continue;
      const auto* s = reinterpret_cast<const short*>(b.audio->GetMemoryPtr());
      // The sample count is per channel, so the number of shorts is that times the channels.
      out.insert(out.end(), s, s + b.audio->GetNumPcmSamples() * channels);
    }
    return out;
  }

  std::vector<short> DecodeMpg123(const std::string& path) {
    const std::string wav = path + ".ref.wav";
    const std::string raw = path + ".ref.raw";
    // Without --no-gapless mpg123 would trim the encoder's delay and padding, and neither length
    // nor lag would match our output, which keeps them.
    Run("mpg123 -q --no-gapless -w " + wav + " " + path);
    // Removes the WAV header and leaves bare 16-bit samples for ShortsOf.
    Run("sox " + wav + " -t raw -e signed-integer -b 16 " + raw);
    return ShortsOf(ReadFile(raw));
  }

  media::impl::LibraryInitTerm library_;
  // Googletest builds a new fixture object for each test, so file names need to differ only within
  // one test.
  test_support::TempDir dir_;
};

TEST_F(MpegOutsideTruthTest, OthersFilesDecodeAsMpg123DecodesThem) {
  struct Case {
    const char* name;
    unsigned rate;
    unsigned channels;
    std::string command;  // makes "out" from "in"
  };
  const Case cases[] = {
      {"lame CBR 44.1 kHz mono", 44100, 1, "lame --quiet -b 128 -m m in out"},
      {"lame VBR 44.1 kHz mono", 44100, 1, "lame --quiet -V 2 -m m in out"},
      {"lame CBR 48 kHz mono", 48000, 1, "lame --quiet -b 96 -m m in out"},
      {"lame VBR 48 kHz mono", 48000, 1, "lame --quiet -V 4 -m m in out"},
      {"lame CBR 44.1 kHz joint stereo", 44100, 2, "lame --quiet -b 192 in out"},
      {"lame VBR 24 kHz stereo", 24000, 2, "lame --quiet -V 3 in out"},
      {"twolame layer II 48 kHz", 48000, 2, "twolame --quiet -b 192 in out"},
      {"twolame layer II 24 kHz", 24000, 2, "twolame --quiet -b 96 in out"},
      {"twolame layer II 48 kHz mono", 48000, 1, "twolame --quiet -b 96 in out"},
      {"ffmpeg mp2 48 kHz", 48000, 2, "ffmpeg -v error -nostdin -y -i in -c:a mp2 -b:a 192k out"},
      {"ffmpeg mp2 44.1 kHz mono", 44100, 1,
       "ffmpeg -v error -nostdin -y -i in -c:a mp2 -b:a 96k out"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Music(c.rate, c.channels);
    // The search result 0 means that the command begins with lame; in "twolame --quiet" the text
    // is found at 3, and the file gets the layer II ending.
    const std::string out = dir_ / ("coded" + std::to_string(index++) +
                                    (c.command.find("lame --") == 0 ? ".mp3" : ".mp2"));
    std::string command = c.command;
    // The spaces around the word keep other text out of the match, such as the end of "-nostdin"
    // in the ffmpeg commands.
    command.replace(command.find(" in "), 4, " " + in + " ");
    // Searched from the end, as the input path now stands in the command and could contain the
    // same text.
    command.replace(command.rfind(" out"), 4, " " + out);
    Run(command);
    unsigned channels = 0;
    const std::vector<short> ours = DecodeOurs(out, channels);
    const std::vector<short> reference = DecodeMpg123(out);
    ASSERT_EQ(channels, c.channels);
    // Demands more than two of the three seconds, 192000 samples for 48 kHz stereo, so that a
    // short or empty reference cannot give a good ratio.
    ASSERT_GT(reference.size(), c.rate * c.channels * 2u);
    long lag = 0;
    // For a sine with a peak of 13000 the mean square is 84.5 million. 100 dB below that is
    // 0.00845 per sample, so fewer than one sample in a hundred may be off by one step; 80 dB
    // allows about one step on most samples. The reach of 3000 frames is more than two coded
    // frames of 1152.
    const double snr = AlignedSnrDb(reference, ours, channels, 3000, lag);
    std::printf("FIGURE mpeg decode %-32s SNR %.2f dB (lag %ld frames, ours %zu, mpg123 %zu)\n",
                c.name, snr, lag, ours.size() / channels, reference.size() / channels);
    // Layer III comes out of the decoder at its own precision and is
    // rounded; layers I and II it gives as 16-bit samples only.
    EXPECT_GT(snr, c.command.find("lame --") == 0 ? 100.0 : 80.0);
    // A shift would mean that our decoder drops or adds samples at the start compared with mpg123.
    EXPECT_EQ(lag, 0);
    EXPECT_EQ(ours.size(), reference.size()) << "every frame, the last ones too";
  }
}

TEST_F(MpegOutsideTruthTest, OurEncodingsPlayAndAreWhatWeAskedFor) {
  using Mode = media::Mpeg1AudioMode;
  // The bit rate, mode and channels are what the encoder is asked for; the two strings are how the
  // outside tools must name the result.
  struct Case {
    AudioCodecType type;
    unsigned rate;
    unsigned channels;
    unsigned kbps;
    Mode mode;
    const char* codecName;   // ffprobe
    const char* mpg123Line;  // mpg123's description
  } const cases[] = {
      {AudioCodecType::MP2, 48000, 2, 192, Mode::Stereo, "mp2",
       "MPEG 1.0 L II cbr192 48000 stereo"},
      {AudioCodecType::MP2, 44100, 2, 128, Mode::JointStereo, "mp2",
       "MPEG 1.0 L II cbr128 44100 j-s"},
      {AudioCodecType::MP2, 24000, 1, 64, Mode::SingleChannel, "mp2",
       "MPEG 2.0 L II cbr64 24000 mono"},
      {AudioCodecType::MP2, 32000, 2, 160, Mode::DualChannel, "mp2",
       "MPEG 1.0 L II cbr160 32000 dual"},
      {AudioCodecType::MP3, 44100, 2, 128, Mode::JointStereo, "mp3",
       "MPEG 1.0 L III cbr128 44100 j-s"},
      {AudioCodecType::MP3, 48000, 2, 320, Mode::Stereo, "mp3",
       "MPEG 1.0 L III cbr320 48000 stereo"},
      {AudioCodecType::MP3, 22050, 1, 64, Mode::SingleChannel, "mp3",
       "MPEG 2.0 L III cbr64 22050 mono"},
      {AudioCodecType::MP3, 8000, 1, 16, Mode::SingleChannel, "mp3",
       "MPEG 2.5 L III cbr16 8000 mono"},
  };
  const MediaStreamID stream(L"pcm");
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpg123Line);
    const std::string in = Music(c.rate, c.channels);
    const std::string raw = in + ".raw";
    Run("sox " + in + " -t raw -e signed-integer -b 16 " + raw);
    // The bare samples serve twice, as input for the encoder and later as the original its output
    // is measured against.
    const std::vector<short> pcm = ShortsOf(ReadFile(raw));
    auto source = std::make_shared<ScriptedSource>();
    const SampleCounter frames = static_cast<SampleCounter>(pcm.size() / c.channels);
    // Buffers of 1000 samples do not match the coded frames of 1152 or 576, so the encoder has to
    // collect input across buffers. The last buffer holds only what is left.
    for (SampleCounter at = 0; at < frames; at += 1000) {
      const SampleCounter n = std::min<SampleCounter>(1000, frames - at);
      AudioBufferPtr buffer =
          AudioBuffer::Allocate(Format(AudioCodecType::PCM16Fixed, c.rate, c.channels), n);
      // The offset counts shorts, so the frame number is multiplied by the channels; the length
      // counts bytes, hence the further factor of 2.
      std::memcpy(buffer->GetMemoryPtr(), pcm.data() + at * c.channels,
                  static_cast<std::size_t>(n) * c.channels * 2);
      source->Add(buffer, stream);
    }
    // Two pointers to one object: bit rate and mode are set through the first, and the format
    // takes the second. What is written through one is seen through the other.
    std::shared_ptr<media::Mpeg1AudioCodecParameters> mpeg;
    std::shared_ptr<media::CodecParameters> parameters;
    if (c.type == AudioCodecType::MP2) {
      auto p = std::make_shared<media::Mp2AudioCodecParameters>();
      mpeg = p;
      parameters = p;
    } else {
      auto p = std::make_shared<media::Mp3AudioCodecParameters>();
      mpeg = p;
      parameters = p;
    }
    mpeg->BitRate = c.kbps;
    mpeg->Mode = c.mode;
    const auto encoder = media::CreateAudioStreamEncoder(c.type);
    encoder->ConnectMediaSource(source);
    encoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, stream);
    // The format names the wanted result, with the settings made above attached. Setup comes after
    // the source is connected and before the first pull.
    ASSERT_TRUE(encoder->SetupAudioEncoder(
        std::make_shared<const AudioFormat>(c.type, c.rate, c.channels, parameters)));
    std::string coded;
    // Here the first answer without audio ends the loop, unlike in DecodeOurs, which waits for
    // two.
    for (MediaBuffer b = encoder->GetMediaData(); b.audio; b = encoder->GetMediaData())
      coded.append(reinterpret_cast<const char*>(b.audio->GetMemoryPtr()), b.audio->GetDataSize());
    const std::string path = dir_ / ("ours" + std::to_string(index++) + ".mpa");
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // mpg123 opens it.
    std::ofstream(path, std::ios::binary) << coded;
    // With -t mpg123 decodes without playing, so no sound device is needed; -v makes it print the
    // stream description searched for below.
    const auto play = RunCommand("mpg123 -v -t " + path + " 2>&1");
    EXPECT_EQ(play.status, 0) << play.out;
    EXPECT_NE(play.out.find(c.mpg123Line), std::string::npos) << play.out;
    EXPECT_NE(play.out.find("Decoding of"), std::string::npos) << play.out;
    const auto probe = RunCommand(
        "ffprobe -v error -show_entries stream=codec_name,bit_rate,channels,sample_rate "
        "-of default=nw=1 " +
        path + " 2>&1");
    EXPECT_EQ(probe.status, 0) << probe.out;
    EXPECT_NE(probe.out.find(std::string("codec_name=") + c.codecName), std::string::npos)
        << probe.out;
    // ffprobe reports bits per second, so 192 kbps has to appear as bit_rate=192000.
    EXPECT_NE(probe.out.find("bit_rate=" + std::to_string(c.kbps * 1000)), std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("channels=" + std::to_string(c.channels)), std::string::npos)
        << probe.out;
    // Our decoder and mpg123 agree on our stream too.
    unsigned channels = 0;
    const std::vector<short> ours = DecodeOurs(path, channels);
    const std::vector<short> reference = DecodeMpg123(path);
    long lag = 0;
    const double snr = AlignedSnrDb(reference, ours, c.channels, 3000, lag);
    // Measures mpg123's output against the original input, with the lag search taking up the delay
    // of coding. The figure is only printed: its level depends on the bit rate, and no bound is
    // set for it.
    const double quality = AlignedSnrDb(pcm, reference, c.channels, 3000, lag);
    std::printf("FIGURE mpeg encode %-36s %zu bytes, decoders agree %.2f dB, vs input %.2f dB\n",
                c.mpg123Line, coded.size(), snr, quality);
    EXPECT_GT(snr, 80.0);
  }
}

}  // namespace mpeg_outside_truth_test
