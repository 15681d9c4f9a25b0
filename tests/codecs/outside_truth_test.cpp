// Our codecs against other implementations run as peers: ffmpeg's G.726
// encoders and decoders, ffmpeg's libopus encoder and Opus decoder, and sox
// as the judge of every signal-to-noise ratio. They take seconds of peer
// runs, so they run only when NODE_CODECS_OUTSIDE_TRUTH is set
// (scripts/codecs-truth.sh) and skip without the tools. Each test prints
// its figures ("FIGURE ...").

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "codecs/g726/audio_decoder_sync_g726.h"
#include "codecs/g726/audio_encoder_sync_g726.h"
#include "codecs/opus/audio_decoder_sync_opus.h"
#include "codecs/opus/audio_encoder_sync_opus.h"
#include "support/ogg_opus_file.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using namespace codecs_test;
using test_support::OggOpusStream;
using test_support::ReadOggOpus;
using test_support::RunCommand;
using test_support::WriteOggOpus;

// Gives the samples as bytes in the machine's own order. The peers are told to read them as
// little-endian, so this fits little-endian hosts.
template <class T>
std::string Raw(const std::vector<T>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(T));
}

// The reverse of Raw. Copying the bytes avoids reading samples through a pointer that may not be
// aligned for T. The division drops an incomplete sample at the end: 10 bytes give two floats.
template <class T>
std::vector<T> FromRaw(const std::string& bytes) {
  std::vector<T> samples(bytes.size() / sizeof(T));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
  return samples;
}

class OutsideTruthTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The environment variable is checked first,
  // so an ordinary run does not start any tool.
  void SetUp() override {
    if (std::getenv("NODE_CODECS_OUTSIDE_TRUTH") == nullptr)
      GTEST_SKIP() << "run by scripts/codecs-truth.sh";
    if (RunCommand("ffmpeg -version >/dev/null 2>&1").status != 0 ||
        RunCommand("sox --version >/dev/null 2>&1").status != 0)
      GTEST_SKIP() << "ffmpeg or sox is missing";
  }

  // sox's overall RMS level in dB of what `inputs` name.
  double SoxRmsDb(const std::string& inputs) {
    // sox prints its statistics on the error stream, so that is joined to the captured output. The
    // null output file means that nothing is written.
    const auto run = RunCommand("sox " + inputs + " -n stats 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("RMS lev dB", 0) != 0) continue;
      // The label is 10 characters long. The first word after it is the overall level, and with
      // several channels their own levels follow in further columns.
      std::istringstream words(line.substr(10));
      std::string level;
      words >> level;
      // Silence has no finite level. A fixed -400 keeps the later subtraction finite, so two
      // identical files give a very high ratio and not infinity.
      return level == "-inf" ? -400.0 : std::stod(level);
    }
    ADD_FAILURE() << "no RMS level in: " << run.out;
    return 0;
  }
  // sox's signal-to-noise ratio of `test` against `reference`, two raw
  // files of the same length and the given sox type options.
  double SoxSnrDb(const std::string& type, const std::string& reference, const std::string& test) {
    // Noise is the difference of the two files: sox mixes the reference with the test signal
    // turned over by a volume of -1. A reference at -10 dB with a difference at -30 dB gives 20
    // dB. The type options are repeated because they apply to the one file that follows them.
    return SoxRmsDb(type + " " + reference) -
           SoxRmsDb("-m -v 1 " + type + " " + reference + " -v -1 " + type + " " + test);
  }
  // Returns nothing because ASSERT macros can only be used in void functions. Standard input is
  // switched off so that ffmpeg does not wait for keys, and -y lets it overwrite files without
  // asking.
  void Ffmpeg(const std::string& arguments) {
    const auto run = RunCommand("ffmpeg -v error -nostdin -y " + arguments + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
  }

  // googletest builds a new fixture object for each test, so the tests do not share a directory
  // object and may use the same file names.
  test_support::TempDir dir_;
};

// Speech-band tones with a slow swell, 16-bit values.
std::vector<std::int16_t> G726Input() {
  const std::vector<float> tones = Tones(16000, 1, 8000, 0.5f);
  std::vector<std::int16_t> samples(tones.size());
  // The gain starts at 0.4, rises to 1.0 near sample 3142 and falls to -0.2 near sample 9425, so
  // it passes through zero on the way. The coders thus have to follow loud and quiet parts.
  for (std::size_t i = 0; i < tones.size(); ++i)
    samples[i] = std::int16_t(tones[i] * (0.4 + 0.6 * std::sin(double(i) / 2000)) * 32767);
  return samples;
}

TEST_F(OutsideTruthTest, FfmpegDecodesOurG726AsWellAsItsOwn) {
  const std::vector<std::int16_t> input = G726Input();
  const std::string in = dir_.Write("in.raw", Raw(input));
  // The encoder is fed floats, while ffmpeg reads the 16-bit file. Dividing by 32768 makes both
  // the same signal, which the comparison of the bytes depends on.
  std::vector<float> inputFloat(input.begin(), input.end());
  for (float& v : inputFloat) v /= 32768;
  struct Stream {
    g726::BitrateType rate;
    unsigned kbit;
    g726::PackingType packing;
    const char* ffmpegName;  // codec and raw format
  };
  std::vector<Stream> streams;
  // Four rates with two packings each make eight streams. The left packing goes with ffmpeg's g726
  // and the right one with its g726le.
  for (auto [rate, kbit] : {std::pair{g726::BitrateType::Rate16Kbit, 16u},
                            std::pair{g726::BitrateType::Rate24Kbit, 24u},
                            std::pair{g726::BitrateType::Rate32Kbit, 32u},
                            std::pair{g726::BitrateType::Rate40Kbit, 40u}}) {
    streams.push_back({rate, kbit, g726::PackingType::Left, "g726"});
    streams.push_back({rate, kbit, g726::PackingType::Right, "g726le"});
  }
  // The command lines grow in the loop, so that ffmpeg runs once to encode all eight streams and
  // once to decode all sixteen files.
  std::string encodeTheirs = "-f s16le -ar 8000 -ac 1 -i " + in;
  std::string decodeInputs, decodeOutputs;
  std::vector<std::vector<std::uint8_t>> ours(streams.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    const std::string name = std::string(s.ffmpegName) + "_" + std::to_string(s.kbit);
    // Ours: one packet of 160 samples after the other.
    const AudioFormat format = G726Format(s.rate, 160, s.packing);
    media::AudioEncoderSyncG726 encoder;
    ASSERT_TRUE(encoder.Setup(format));
    encoder.EncodedFrameCallback = [&](unsigned char* data, unsigned size, const SampleCounter&) {
      ours[i].insert(ours[i].end(), data, data + size);
    };
    const auto out = std::make_shared<AlignedMemoryBuffer>();
    // 100 bytes hold the largest packet used: 160 samples of 5 bits each at 40 kbit/s.
    ASSERT_TRUE(out->SetMemorySize(100, true));
    // The input must be a multiple of 160 samples, as each slice is taken without checking its
    // end. 16000 samples give 100 packets.
    for (std::size_t first = 0; first < input.size(); first += 160) {
      const auto frame = PcmBuffer(
          AudioCodecType::PCM32Float, 8000, 1,
          std::vector<float>(inputFloat.begin() + first, inputFloat.begin() + first + 160));
      ASSERT_EQ(encoder.Encode(out, *frame, 0), 160);
    }
    dir_.Write("ours_" + name + ".bin", std::string(ours[i].begin(), ours[i].end()));
    encodeTheirs += std::string(" -c:a ") + s.ffmpegName + " -b:a " + std::to_string(s.kbit) +
                    "k -f " + s.ffmpegName + " " + dir_ / ("theirs_" + name + ".bin");
    for (const char* who : {"ours_", "theirs_"}) {
      // Each stream adds two decoder inputs, ours and then ffmpeg's, so stream 3 has the inputs 6
      // and 7. The index must follow the order in which the inputs are appended.
      const std::size_t index = (i * 2) + (who[0] == 't');
      // The code size is the number of bits per sample, which at 8000 samples a second is the rate
      // in kbit/s divided by 8: 2 bits at 16, 5 bits at 40. A raw stream has no header to tell it.
      decodeInputs += std::string(" -f ") + s.ffmpegName + " -code_size " +
                      std::to_string(s.kbit / 8) + " -i " + dir_ / (who + name + ".bin");
      decodeOutputs +=
          " -map " + std::to_string(index) + " -f s16le " + dir_ / (who + name + ".raw");
    }
  }
  // This run has to come first, since the decoding run reads the files it writes. Our own files
  // were already written in the loop.
  Ffmpeg(encodeTheirs);
  Ffmpeg(decodeInputs + decodeOutputs);

  const std::string type = "-t raw -r 8000 -e signed -b 16 -c 1";
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    const std::string name = std::string(s.ffmpegName) + "_" + std::to_string(s.kbit);
    SCOPED_TRACE(name);
    const std::string theirs = test_support::ReadAll(dir_ / ("theirs_" + name + ".bin"));
    // Equal lengths are also needed by the comparison below, which takes the end from our stream
    // only. At 32 kbit/s both have 16000 x 4 / 8 = 8000 bytes.
    ASSERT_EQ(theirs.size(), ours[i].size());
    const bool equal = std::equal(ours[i].begin(), ours[i].end(), theirs.begin());
    // Here ffmpeg decodes both streams, so the two figures differ only by the encoder that made
    // them.
    const double oursSnr = SoxSnrDb(type, in, dir_ / ("ours_" + name + ".raw"));
    const double theirsSnr = SoxSnrDb(type, in, dir_ / ("theirs_" + name + ".raw"));
    // A stream through a fresh decoder of ours, a packet of 160 samples at a
    // time.
    const unsigned packetBytes = 160 * s.kbit / 64;
    // Used for our stream and for ffmpeg's. Each call starts with a fresh decoder, because G.726
    // adapts as it goes and must begin in the state the encoder began in.
    auto decodeByUs = [&](const std::vector<std::uint8_t>& stream) {
      media::AudioDecoderSyncG726 decoder;
      EXPECT_TRUE(decoder.Setup(G726Format(s.rate, 160, s.packing)));
      std::vector<std::int16_t> decoded;
      // A packet of 160 samples takes 160 x 32 / 64 = 80 bytes at 32 kbit/s. ffmpeg's stream has
      // no packet borders, so it is cut at the same places as ours.
      for (std::size_t at = 0; at + packetBytes <= stream.size(); at += packetBytes) {
        auto pcm = EmptyPcm(AudioCodecType::PCM16Fixed, 8000, 1, 160);
        const std::vector<std::uint8_t> packet(stream.begin() + at,
                                               stream.begin() + at + packetBytes);
        EXPECT_EQ(decoder.Decode(Packet(packet), *pcm, 0), 160);
        const auto* p = reinterpret_cast<const std::int16_t*>(pcm->GetMemoryPtr());
        decoded.insert(decoded.end(), p, p + 160);
      }
      return decoded;
    };
    const double roundTrip =
        SoxSnrDb(type, in, dir_.Write("round_" + name + ".raw", Raw(decodeByUs(ours[i]))));
    const std::vector<std::uint8_t> theirsBytes(theirs.begin(), theirs.end());
    const double theirsByUsSnr =
        SoxSnrDb(type, in, dir_.Write("cross_" + name + ".raw", Raw(decodeByUs(theirsBytes))));
    std::printf(
        "FIGURE G.726 %u kbit/s %s: bytes %s ffmpeg's; round trips: ours %.2f dB, "
        "ffmpeg's %.2f dB; across: ffmpeg decodes ours at %.2f dB, we decode ffmpeg's "
        "at %.2f dB\n",
        s.kbit, s.ffmpegName, equal ? "equal" : "differ from", roundTrip, theirsSnr, oursSnr,
        theirsByUsSnr);
    // Our coder is as good as ffmpeg's, and the packing is the one ffmpeg
    // reads under that name.
    EXPECT_GE(roundTrip, theirsSnr - 0.5);
    // Our stream through ffmpeg's decoder is held to a wider margin than our own round trip. At 40
    // kbit/s that figure is only printed.
    if (s.kbit < 40) {
      EXPECT_GE(oursSnr, theirsSnr - 4.0);
    }
  }
}

// Four round trips are compared: each encoder with each decoder. Two more figures set the decoders
// against each other on the same packets, which leaves the encoders out of the comparison.
TEST_F(OutsideTruthTest, OpusPacketsGoBothWaysBetweenUsAndFfmpeg) {
  constexpr unsigned kRate = 48000, kChannels = 2;
  constexpr SampleCounter kFrames = 96000;
  const std::vector<float> input = Tones(kFrames, kChannels, kRate, 0.4f);
  const std::string in = dir_.Write("in.raw", Raw(input));

  // Ours, 20 ms at 64 kbit/s for music as ffmpeg's libopus codes by
  // default, into an Ogg Opus file.
  const AudioFormat format = OpusFormat(kRate, kChannels, opus::FrameSize::Ms20, 64000);
  // Has to be set before Setup, which reads the parameters.
  OpusPars(format).Application = opus::AppType::Audio;
  media::AudioEncoderSyncOpus encoder;
  ASSERT_TRUE(encoder.Setup(format));
  OggOpusStream ours;
  ours.channels = kChannels;
  // Ogg Opus counts the pre-skip at 48 kHz. The encoder runs at that rate too, so its look-ahead
  // can be used without conversion.
  ours.preSkip = unsigned(*encoder.GetLookAhead());
  encoder.EncodedFrameCallback = [&](unsigned char* data, unsigned size,
                                     const SampleCounter& frames) {
    ours.packets.push_back(Bytes(data, size));
    // Kept in step with the packets, one entry for each, as the Ogg writer needs the duration of
    // every packet.
    ours.packetFrames.push_back(unsigned(frames));
  };
  const auto all = PcmBuffer(AudioCodecType::PCM32Float, kRate, kChannels, input);
  ASSERT_EQ(encoder.Encode(std::make_shared<AlignedMemoryBuffer>(), *all, 0), kFrames);
  const std::string oursFile = dir_.Write("ours.opus", WriteOggOpus(ours));

  // One run does two jobs: the first input is encoded to theirs.opus, and the second, our file, is
  // decoded to raw floats. Each -map applies to the output file named after it.
  Ffmpeg("-f f32le -ar 48000 -ac 2 -i " + in + " -i " + oursFile +
         " -map 0 -c:a libopus -b:a 64k -frame_duration 20 " + dir_ / "theirs.opus" +
         " -map 1 -f f32le -ar 48000 " + dir_ / "ours_by_ffmpeg.raw");
  // Needs theirs.opus, so it can only follow the run above.
  Ffmpeg("-i " + dir_ / "theirs.opus" + " -f f32le -ar 48000 " + dir_ / "theirs_by_ffmpeg.raw");

  OggOpusStream theirs;
  ASSERT_TRUE(ReadOggOpus(test_support::ReadAll(dir_ / "theirs.opus"), theirs));
  ASSERT_EQ(theirs.channels, kChannels);
  // A stream through a fresh decoder of ours, its pre-skip dropped.
  auto decodeByUs = [&](const OggOpusStream& stream) {
    media::AudioDecoderSyncOpus decoder;
    EXPECT_TRUE(decoder.Setup(format));
    std::vector<float> v;
    for (const auto& packet : stream.packets) {
      auto pcm = EmptyPcm(AudioCodecType::PCM32Float, kRate, kChannels, 5760);
      EXPECT_GT(decoder.Decode(Packet(packet), *pcm, 0), 0);
      const auto s = Samples(*pcm);
      v.insert(v.end(), s.begin(), s.end());
    }
    // The pre-skip counts frames and the vector holds interleaved samples, hence the factor for
    // the channels. The minimum keeps the erase within a stream that is shorter than its pre-skip.
    v.erase(v.begin(), v.begin() + std::min(v.size(), std::size_t(stream.preSkip) * kChannels));
    return v;
  };
  const std::vector<float> theirsByUs = decodeByUs(theirs);

  // Every signal cut to the length ffmpeg's decode of ours has.
  const auto oursByFfmpeg = FromRaw<float>(test_support::ReadAll(dir_ / "ours_by_ffmpeg.raw"));
  const auto theirsByFfmpeg = FromRaw<float>(test_support::ReadAll(dir_ / "theirs_by_ffmpeg.raw"));
  // Counts samples of both channels together, not frames. The shortest decode decides, because the
  // ratio needs files of equal length.
  const std::size_t n = std::min({oursByFfmpeg.size(), theirsByFfmpeg.size(), theirsByUs.size()});
  // At least nine tenths of the input, 172800 of 192000 samples, must remain, so that a decode
  // that broke off early cannot pass on a short piece.
  ASSERT_GT(n, std::size_t(kFrames) * kChannels * 9 / 10);
  auto cut = [n](const std::vector<float>& v) {
    return std::vector<float>(v.begin(), v.begin() + n);
  };
  const std::string type = "-t raw -r 48000 -e floating-point -b 32 -c 2";
  const std::string inCut = dir_.Write("in_cut.raw", Raw(cut(input)));
  // File a is our stream decoded by ffmpeg, b ffmpeg's stream decoded by ffmpeg, c ffmpeg's stream
  // decoded by us, and d, further down, our own round trip.
  const double oursSnr = SoxSnrDb(type, inCut, dir_.Write("a.raw", Raw(cut(oursByFfmpeg))));
  const double theirsSnr = SoxSnrDb(type, inCut, dir_.Write("b.raw", Raw(cut(theirsByFfmpeg))));
  const double theirsByUsSnr = SoxSnrDb(type, inCut, dir_.Write("c.raw", Raw(cut(theirsByUs))));
  // Reads the files b and c that the two lines before have written, so it must stay behind them.
  const double decodersAgreeOnTheirs = SoxSnrDb(type, dir_ / "b.raw", dir_ / "c.raw");
  // Our own round trip, by the same judge.
  const std::vector<float> ownDecode = decodeByUs(ours);
  const double roundTrip = SoxSnrDb(type, inCut, dir_.Write("d.raw", Raw(cut(ownDecode))));
  const double decodersAgreeOnOurs = SoxSnrDb(type, dir_ / "d.raw", dir_ / "a.raw");
  // Counts packets that match byte for byte. The number is only reported, as two encoders may
  // choose different bytes and both be right.
  std::size_t samePackets = 0;
  for (std::size_t i = 0; i < std::min(ours.packets.size(), theirs.packets.size()); ++i)
    samePackets += ours.packets[i] == theirs.packets[i];
  std::printf(
      "FIGURE Opus 48 kHz stereo 20 ms 64 kbit/s: %zu of %zu packets equal ffmpeg's; "
      "round trips: ours %.2f dB, ffmpeg's (libopus) %.2f dB; ffmpeg decodes ours at "
      "%.2f dB, we decode ffmpeg's at %.2f dB; the two decoders agree to %.2f dB on ours "
      "and %.2f dB on theirs\n",
      samePackets, ours.packets.size(), roundTrip, theirsSnr, oursSnr, theirsByUsSnr,
      decodersAgreeOnOurs, decodersAgreeOnTheirs);
  EXPECT_GE(roundTrip, theirsSnr - 3.0);
  // 40 dB mean that the difference between the two decoders is at most a hundredth of the signal
  // in amplitude. This is much stricter than the 3 dB for the encoders, since both decoders are
  // given the same packets.
  EXPECT_GT(decodersAgreeOnOurs, 40.0);
  EXPECT_GT(decodersAgreeOnTheirs, 40.0);
}

}  // namespace
