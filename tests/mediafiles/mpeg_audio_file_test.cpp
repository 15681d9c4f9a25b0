#include "mediafiles/files/mpeg_audio_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/fs/wave_file.h"
#include "codecs/mpeg/mpeg_frame_header.h"
#include "elements_test_support.h"
#include "file_test_support.h"
#include "graph_test_support.h"
#include "media/format/mpeg1_parameters.h"
#include "mediafiles/files/media_file_factory.h"
#include "mediafiles/files/mpeg_tags.h"
#include "mediafiles/playout/media_source_with_marking.h"
#include "mpeg_stream_test_support.h"
#include "support/temp_dir.h"

// A named namespace: the unity build joins this file with others that have
// helpers of the same names.
namespace media::mpeg_file_test {

using file_test::Output;
using file_test::Quote;
using file_test::Wide;
using mpeg_test::Bytes;
using mpeg_test::MemoryReader;
using mpeg_test::Packet;
using mpeg_test::RandomBytes;

bool HaveTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (!elements_test::HaveProgram(tool)) return false;
  return true;
}

// What ffprobe says of the file's first audio stream.
struct ProbedStream {
  std::string codec;
  unsigned rate = 0;
  unsigned channels = 0;
  unsigned bitRate = 0;
};

ProbedStream ProbeStream(const std::string& path) {
  std::istringstream fields(
      Output("ffprobe -v error -select_streams a:0 -show_entries "
             "stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 " +
             Quote(path)));
  ProbedStream s;
  for (std::string line; std::getline(fields, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") s.codec = value;
    if (key == "sample_rate") s.rate = static_cast<unsigned>(std::stoul(value));
    if (key == "channels") s.channels = static_cast<unsigned>(std::stoul(value));
    if (key == "bit_rate" && value != "N/A") s.bitRate = static_cast<unsigned>(std::stoul(value));
  }
  return s;
}

// The parser over the stretch the tags leave, as the file object sets it up.
struct StretchParser {
  std::unique_ptr<MemoryReader> reader;
  std::shared_ptr<IMpeg1AudioStreamParser> parser;
};

StretchParser ParseStretch(const Bytes& file) {
  StretchParser p;
  p.reader = std::make_unique<MemoryReader>(file);
  const ProbeFileReader read = [&file](std::uint64_t offset, void* buffer, unsigned length) {
    if (offset > file.size() || length > file.size() - offset) return false;
    std::memcpy(buffer, file.data() + offset, length);
    return true;
  };
  const std::optional<MpegAudioStretch> s = LocateMpegStreamData(file.size(), read);
  if (!s) return p;
  p.parser = CreateMpeg1AudioStreamParser(p.reader.get(), s->start, s->length);
  if (!p.parser->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded)) p.parser.reset();
  return p;
}

Bytes FrameBytes(const AudioBufferPtr& frame) {
  return Bytes(reinterpret_cast<const char*>(frame->GetMemoryPtr()), frame->GetDataSize());
}

class MpegAudioFile : public graph_test::GraphTest {
 protected:
  // A rising sweep (so that a misaligned comparison cannot pass).
  std::string Tone(const std::string& name, unsigned rate, unsigned channels) {
    const std::string path = dir_ / name;
    Output("sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
           Quote(path) + " synth 3 sine 200-3000 vol 0.9");
    return path;
  }

  test_support::TempDir dir_;
};

struct Encoding {
  const char* name;
  const char* source;   // t44, t48, t24m, t8m
  const char* command;  // IN and OUT stand for the paths
  const char* file;
  bool varying;
};

const Encoding kEncodings[] = {
    {"lame 128 kbit/s at 44.1 kHz", "t44", "lame --quiet -b 128 IN OUT", "a.mp3", false},
    {"lame 128 kbit/s at 48 kHz", "t48", "lame --quiet -b 128 IN OUT", "b.mp3", false},
    {"lame -V2", "t44", "lame --quiet -V2 IN OUT", "c.mp3", true},
    {"lame -t", "t44", "lame --quiet -t -b 128 IN OUT", "d.mp3", false},
    {"lame --resample 22.05", "t44", "lame --quiet --resample 22.05 -b 64 IN OUT", "e.mp3", false},
    {"lame 8 kHz", "t8m", "lame --quiet -b 16 IN OUT", "f.mp3", false},
    {"lame -p", "t44", "lame --quiet -p -b 128 IN OUT", "g.mp3", false},
    {"twolame 48 kHz", "t48", "twolame --quiet -b 192 IN OUT", "h.mp2", false},
    {"twolame 24 kHz mono", "t24m", "twolame --quiet -b 64 IN OUT", "i.mp2", false},
    {"ffmpeg mp2", "t44", "ffmpeg -v error -i IN -c:a mp2 OUT", "j.mp2", false},
    // Small frames: the bit reservoir reaches many frames back.
    {"lame 32 kbit/s at 48 kHz", "t48", "lame --quiet -b 32 --resample 48 IN OUT", "k.mp3", false},
    {"lame -V5 at 22.05 kHz", "t44", "lame --quiet -V5 --resample 22.05 IN OUT", "l.mp3", true},
    {"lame -V7 at 8 kHz", "t8m", "lame --quiet -V7 IN OUT", "m.mp3", true},
};

std::string Expand(std::string command, const std::string& in, const std::string& out) {
  command.replace(command.find("IN"), 2, Quote(in));
  command.replace(command.find("OUT"), 3, Quote(out));
  return command;
}

// Encoders' files against the reference tool: every frame of the stream
// is a packet at the same offset and of the same size, the description is
// the same, and repositioning lands on the frame that holds the sample.
TEST_F(MpegAudioFile, FramesAndDescriptionEqualTheReferenceTools) {
  if (!HaveTools({"sox", "lame", "twolame", "ffmpeg", "ffprobe"}))
    GTEST_SKIP() << "the encoders or ffprobe are not installed";
  const std::map<std::string, std::string> sources = {{"t44", Tone("t44.wav", 44100, 2)},
                                                      {"t48", Tone("t48.wav", 48000, 2)},
                                                      {"t24m", Tone("t24m.wav", 24000, 1)},
                                                      {"t8m", Tone("t8m.wav", 8000, 1)}};
  std::mt19937 random(11);
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    const std::string path = dir_ / e.file;
    Output(Expand(e.command, sources.at(e.source), path));
    const std::vector<Packet> packets = mpeg_test::ProbePackets(path);
    const ProbedStream probed = ProbeStream(path);
    ASSERT_GT(packets.size(), 10u);

    IMediaFilePtr file = OpenMediaFile(Wide(path));
    ASSERT_TRUE(file);
    const auto format = file->GetOriginAudioFormat(0);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetCodecType(),
              probed.codec == "mp2" ? AudioCodecType::MP2 : AudioCodecType::MP3);
    EXPECT_EQ(format->GetSampleFrequency(), probed.rate);
    EXPECT_EQ(format->GetNumberOfChannels(), probed.channels);

    const Bytes bytes = test_support::ReadAll(path);
    StretchParser s = ParseStretch(bytes);
    ASSERT_TRUE(s.parser);
    IMpeg1AudioStreamParser& p = *s.parser;
    const SampleCounter spf = p.GetFrameSamples();
    EXPECT_EQ(file->GetOriginAudioDuration(0).GetSampleCounter(),
              static_cast<SampleCounter>(packets.size()) * spf);
    EXPECT_EQ(p.GetNumSamples(), static_cast<SampleCounter>(packets.size()) * spf);
    if (!e.varying) {
      EXPECT_EQ(p.GetBitRate() * 1000, probed.bitRate);
    } else {
      EXPECT_EQ(p.GetBitRate(), 1u);
    }
    std::size_t n = 0;
    while (const AudioBufferPtr frame = p.GetMpegAudioFrame()) {
      ASSERT_LT(n, packets.size());
      ASSERT_EQ(frame->GetAudioPositionCounter(), static_cast<SampleCounter>(n) * spf) << n;
      ASSERT_EQ(FrameBytes(frame), bytes.substr(packets[n].pos, packets[n].size)) << n;
      ++n;
    }
    EXPECT_EQ(n, packets.size());

    // Any frame, the last ones too.
    const SampleCounter total = static_cast<SampleCounter>(packets.size()) * spf;
    std::vector<SampleCounter> samples = {total - 2 * spf + 7, total - 1};
    for (int i = 0; i < 12; ++i)
      samples.push_back(std::uniform_int_distribution<SampleCounter>(0, total - 1)(random));
    for (const SampleCounter sample : samples) {
      SCOPED_TRACE(sample);
      ASSERT_TRUE(p.SetSamplePos(sample));
      const AudioBufferPtr frame = p.GetMpegAudioFrame();
      ASSERT_TRUE(frame);
      const std::size_t k = static_cast<std::size_t>(sample / spf);
      EXPECT_EQ(frame->GetAudioPositionCounter(), static_cast<SampleCounter>(k) * spf);
      EXPECT_EQ(FrameBytes(frame), bytes.substr(packets[k].pos, packets[k].size));
    }
  }
}

std::vector<short> Shorts(const Bytes& bytes) {
  std::vector<short> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The 16-bit samples of `source` (interleaved, `channels`) until it has
// nothing twice in a row or `frames` are there; `first` is the first
// buffer's position.
std::vector<short> Collect(IMediaSource& source, unsigned channels, std::size_t frames,
                           SampleCounter& first) {
  std::vector<short> got;
  first = -1;
  for (int empty = 0, pulls = 0; empty < 2 && got.size() < frames * channels && pulls < 100000;
       ++pulls) {
    const MediaBuffer b = source.GetMediaData();
    empty = b.audio ? 0 : empty + 1;
    if (!b.audio) continue;
    if (first < 0) first = b.audio->GetAudioPositionCounter();
    const std::size_t at = got.size();
    got.resize(at + static_cast<std::size_t>(b.audio->GetNumPcmSamples()) * channels);
    EXPECT_EQ(b.audio->GetAudioSamplesFromBufferInterleaved(got.data() + at, 0, 0),
              b.audio->GetNumPcmSamples());
  }
  return got;
}

// Signal to noise of `got` against `want` from frame `from` of `want` on,
// over `count` frames, with `got` `lag` frames late.
double SnrDb(const std::vector<short>& want, std::size_t from, const std::vector<short>& got,
             long lag, std::size_t count, unsigned channels) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const long j = static_cast<long>(i) + lag;
    if (j < 0 || (from + i + 1) * channels > want.size() ||
        static_cast<std::size_t>(j + 1) * channels > got.size())
      continue;
    for (std::size_t c = 0; c < channels; ++c) {
      const double w = want[(from + i) * channels + c];
      const double d = got[static_cast<std::size_t>(j) * channels + c] - w;
      signal += w * w;
      noise += d * d;
    }
  }
  return signal == 0 ? -1e9 : noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// The lag (in frames, within +-`reach`) at which `got` agrees best with
// `want` from frame `from`.
long BestLag(const std::vector<short>& want, std::size_t from, const std::vector<short>& got,
             unsigned channels, long reach) {
  long best = 0;
  double bestSnr = SnrDb(want, from, got, 0, 1024, channels);
  for (long lag = -reach; lag <= reach; ++lag) {
    const double snr = SnrDb(want, from, got, lag, 1024, channels);
    if (snr > bestSnr + 0.01) {
      bestSnr = snr;
      best = lag;
    }
  }
  return best;
}

// The bytes of the data chunk of a WAVE file.
Bytes DataChunk(const std::string& path) {
  RIFF::AudioFileInfo info;
  std::unique_ptr<fs::IFile> raw = file_test::OpenForReading(path);
  if (!raw || !info.Setup(*raw)) return {};
  const Bytes whole = test_support::ReadAll(path);
  if (info.GetDataOffset() > whole.size()) return {};
  return whole.substr(info.GetDataOffset(), info.GetDataSize());
}

// Every file of the corpus (the encoders' files, MPEG audio in WAVE files
// and a short file of two frames) against the reference decoder's decoding
// of the whole stream without gapless trimming: the whole length is the
// same, every frame the last ones included, and so are the samples (layer
// III to the reference's precision; layers I and II the decoder gives as
// 16-bit samples only). After a seek to t, and when a roll-in mark of t
// starts an element, the first sample delivered is the reference's sample
// at t: no lag, even where layer III frames take their data from frames
// before the seek point.
TEST_F(MpegAudioFile, DecodesAsTheReferenceDecoder) {
  if (!HaveTools({"sox", "lame", "twolame", "ffmpeg", "mpg123"}))
    GTEST_SKIP() << "the encoders or mpg123 are not installed";
  const std::map<std::string, std::string> sources = {{"t44", Tone("t44.wav", 44100, 2)},
                                                      {"t48", Tone("t48.wav", 48000, 2)},
                                                      {"t24m", Tone("t24m.wav", 24000, 1)},
                                                      {"t8m", Tone("t8m.wav", 8000, 1)}};
  struct CorpusFile {
    std::string name;
    std::string path;    // what the file object opens
    std::string stream;  // the bare MPEG stream, for the reference decoder
  };
  std::vector<CorpusFile> corpus;
  for (const Encoding& e : kEncodings) {
    const std::string path = dir_ / e.file;
    Output(Expand(e.command, sources.at(e.source), path));
    corpus.push_back({e.name, path, path});
  }
  for (const auto& [name, codec, file] :
       {std::tuple{"MP3 in WAVE", "libmp3lame", "w3.wav"}, {"MP2 in WAVE", "mp2", "w2.wav"}}) {
    const std::string path = dir_ / file;
    Output("ffmpeg -v error -i " + Quote(sources.at("t44")) + " -c:a " + codec + " -f wav " +
           Quote(path));
    corpus.push_back({name, path, dir_.Write(std::string(file) + ".mpa", DataChunk(path))});
  }
  const std::string shortTone = dir_ / "short.wav";
  Output("sox -D -n -r 48000 -c 1 -b 16 " + Quote(shortTone) + " synth 0.01 sine 440");
  const std::string shortFile = dir_ / "short.mp3";
  Output(Expand("lame --quiet -t -b 128 IN OUT", shortTone, shortFile));
  corpus.push_back({"two frames", shortFile, shortFile});

  for (const CorpusFile& c : corpus) {
    SCOPED_TRACE(c.name);
    const std::vector<short> want = Shorts(Output("mpg123 -q --no-gapless -s " + Quote(c.stream)));
    IMediaFilePtr file = OpenMediaFile(Wide(c.path));
    ASSERT_TRUE(file);
    const auto origin = file->GetOriginAudioFormat(0);
    const unsigned rate = origin->GetSampleFrequency();
    const unsigned channels = origin->GetNumberOfChannels();
    const bool layer3 = origin->GetCodecType() == AudioCodecType::MP3;
    // Layer III to the reference's precision; layers I and II from the
    // decoder's 16-bit samples.
    const double least = layer3 ? 95.0 : 80.0;
    const SampleCounter spf = layer3 && rate < 32000 ? 576 : 1152;
    const auto frames = static_cast<SampleCounter>(want.size() / channels);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(file->GetOriginAudioDuration(0).GetSampleCounter(), frames);

    ASSERT_TRUE(
        file->SetupAudioStreaming(0, graph_test::Format(graph_test::kS16, rate, channels), L"pcm"));
    SampleCounter first = 0;
    const std::vector<short> whole = Collect(*file, channels, want.size(), first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(whole.size(), want.size()) << "every frame, the last ones too";
    const double wholeSnr = SnrDb(want, 0, whole, 0, static_cast<std::size_t>(frames), channels);
    EXPECT_GE(wholeSnr, least);

    // Seeks: near the start, into the middle off a frame boundary, and to
    // the last frames.
    long worstLag = 0;
    double worstSnr = 200;
    std::vector<SampleCounter> targets = {spf + 5, frames * 3 / 7 / spf * spf + 333,
                                          frames - spf - 100};
    if (frames < 8 * spf) targets = {frames / 2};
    for (const SampleCounter t : targets) {
      SCOPED_TRACE(testing::Message() << "seek to " << t);
      ASSERT_TRUE(file->SetMediaPosition(AudioPosition(t, rate)));
      const auto count = static_cast<std::size_t>(std::min<SampleCounter>(frames - t, 4096));
      const std::vector<short> got = Collect(*file, channels, count, first);
      EXPECT_EQ(first, t);
      EXPECT_GE(got.size(), count * channels) << "the samples up to the end";
      const long lag = BestLag(want, static_cast<std::size_t>(t), got, channels,
                               std::min<long>(2400, static_cast<long>(t)));
      const double snr = SnrDb(want, static_cast<std::size_t>(t), got, 0, count, channels);
      EXPECT_EQ(lag, 0);
      EXPECT_GE(snr, least);
      worstLag = std::abs(lag) > std::abs(worstLag) ? lag : worstLag;
      worstSnr = std::min(worstSnr, snr);
    }

    // An element whose roll-in mark stands at t.
    const SampleCounter t = targets.back();
    IMediaElemMarkingPtr marking = CreateMediaElemMarkingObject();
    marking->SetSourceDuration(static_cast<double>(frames) / rate);
    marking->SetRollIn(static_cast<double>(t) / rate);
    IMediaSourceWithMarkingPtr element =
        CreateAudioSourceWithMarking(Wide(c.path), marking, 4096, rate, graph_test::kS16, L"e");
    ASSERT_TRUE(element);
    const std::vector<short> played = Collect(*element, channels, 2048, first);
    EXPECT_EQ(first, 0);
    const double rollInSnr = SnrDb(want, static_cast<std::size_t>(t), played, 0,
                                   std::min<std::size_t>(2048, played.size() / channels), channels);
    EXPECT_GE(rollInSnr, least) << "roll-in at " << t;

    std::printf(
        "FIGURE mpeg corpus %-26s mpg123 %7zu frames, ours %7zu, SNR %6.1f dB; seek lag %ld "
        "(SNR >= %.1f dB), roll-in SNR %.1f dB\n",
        c.name.c_str(), want.size() / channels, whole.size() / channels, wholeSnr, worstLag,
        worstSnr, rollInSnr);
  }
}

// An encoder's stream behind random bytes (a damaged or unknown header)
// plays as the stream alone: its rate, its length and every sample. The
// random bytes hold chance headers of every format, which must not be
// taken for the stream's start.
TEST_F(MpegAudioFile, AStreamBehindRandomBytesPlaysWhole) {
  if (!HaveTools({"sox", "lame"})) GTEST_SKIP() << "the encoder is not installed";
  const std::string bare = dir_ / "bare.mp3";
  Output(Expand("lame --quiet -b 128 IN OUT", Tone("t.wav", 44100, 2), bare));
  const Bytes stream = test_support::ReadAll(bare);
  const auto pcm = graph_test::Format(graph_test::kS16, 44100, 2);
  const auto play = [&pcm](const std::string& path, SampleCounter& length, SampleCounter& first) {
    std::vector<short> samples;
    IMediaFilePtr file = OpenMediaFile(Wide(path));
    EXPECT_TRUE(file) << "not opened";
    if (!file) return samples;
    const auto origin = file->GetOriginAudioFormat(0);
    EXPECT_EQ(origin->GetSampleFrequency(), 44100u);
    EXPECT_EQ(origin->GetNumberOfChannels(), 2u);
    length = file->GetOriginAudioDuration(0).GetSampleCounter();
    EXPECT_TRUE(file->SetupAudioStreaming(0, pcm, L"pcm"));
    return Collect(*file, 2, 1 << 20, first);
  };
  SampleCounter length = 0;
  SampleCounter first = 0;
  const std::vector<short> want = play(bare, length, first);
  ASSERT_GT(length, 100 * 1152);
  ASSERT_EQ(want.size(), static_cast<std::size_t>(length) * 2);
  for (const std::size_t junk : {std::size_t{20000}, std::size_t{100000}, std::size_t{1} << 20}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << junk << " random bytes, seed " << seed);
      const std::string path = dir_.Write("behind.mp3", RandomBytes(junk, seed) + stream);
      SampleCounter got = 0;
      const std::vector<short> played = play(path, got, first);
      EXPECT_EQ(got, length);
      EXPECT_EQ(first, 0);
      EXPECT_EQ(played.size(), want.size());
      EXPECT_TRUE(played == want) << "samples differ from the stream's alone";
    }
  }
}

// An ID3v2.4 tag of `total` bytes with its footer, as a writer appends it
// at the end of a file: one picture frame of random bytes (as compressed
// image data looks).
Bytes Id3v24TagWithFooter(std::size_t total, unsigned seed) {
  const auto syncSafe = [](std::size_t n) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i)
      b[static_cast<std::size_t>(i)] = static_cast<char>((n >> (21 - 7 * i)) & 0x7F);
    return b;
  };
  const std::size_t body = total - 20;  // without header and footer
  const Bytes head("\0image/jpeg\0\3\0", 14);
  const Bytes frame = "APIC" + syncSafe(body - 10) + Bytes(2, '\0') + head +
                      RandomBytes(body - 10 - head.size(), seed);
  return "ID3" + Bytes("\4\0\x10", 3) + syncSafe(body) + frame + "3DI" + Bytes("\4\0\x10", 3) +
         syncSafe(body);
}

// A WAVE file whose data chunk, and the RIFF size, claim `padding` bytes
// of zeros more than its payload: the zeros follow the payload.
Bytes PadDataChunk(const Bytes& wave, std::size_t padding) {
  std::size_t at = 12;
  while (at + 8 <= wave.size() && wave.compare(at, 4, "data") != 0) {
    std::uint32_t size = 0;
    std::memcpy(&size, wave.data() + at + 4, 4);
    at += 8 + size + (size & 1);
  }
  if (at + 8 > wave.size()) return {};
  std::uint32_t size = 0;
  std::memcpy(&size, wave.data() + at + 4, 4);
  Bytes out = wave.substr(0, at + 4);
  file_test::AppendLe(out, static_cast<std::uint32_t>(size + padding), 4);
  out += wave.substr(at + 8, size) + Bytes(padding, '\0') + wave.substr(at + 8 + size);
  Bytes riff;
  file_test::AppendLe(riff, static_cast<std::uint32_t>(out.size() - 8), 4);
  out.replace(4, 4, riff);
  return out;
}

// The 16-bit samples of the whole file at its own format; `announced`
// its length, -1 when refused.
std::vector<short> PlayWhole(const std::string& path, SampleCounter& announced,
                             unsigned& channels) {
  announced = -1;
  IMediaFilePtr file = OpenMediaFile(Wide(path));
  if (!file) return {};
  const auto origin = file->GetOriginAudioFormat(0);
  channels = origin->GetNumberOfChannels();
  announced = file->GetOriginAudioDuration(0).GetSampleCounter();
  const auto pcm = graph_test::Format(graph_test::kS16, origin->GetSampleFrequency(), channels);
  EXPECT_TRUE(file->SetupAudioStreaming(0, pcm, L"pcm"));
  SampleCounter first = 0;
  return Collect(*file, channels, std::size_t{1} << 24, first);
}

// The samples from `t` to the end after a seek to `t`; `first` is the
// position of the first buffer.
std::vector<short> PlayFrom(const std::string& path, SampleCounter t, SampleCounter& first) {
  first = -1;
  IMediaFilePtr file = OpenMediaFile(Wide(path));
  if (!file) return {};
  const auto origin = file->GetOriginAudioFormat(0);
  const unsigned rate = origin->GetSampleFrequency();
  const unsigned channels = origin->GetNumberOfChannels();
  EXPECT_TRUE(
      file->SetupAudioStreaming(0, graph_test::Format(graph_test::kS16, rate, channels), L"pcm"));
  EXPECT_TRUE(file->SetMediaPosition(AudioPosition(t, rate)));
  return Collect(*file, channels, std::size_t{1} << 24, first);
}

// The length the reference decoder gives a file, in frames of samples.
SampleCounter ReferenceLength(const std::string& path, unsigned channels) {
  return static_cast<SampleCounter>(Output("mpg123 -q --no-gapless -s " + Quote(path)).size() / 2 /
                                    channels);
}

// A stream that other bytes follow plays whole, exactly as the stream
// alone and at the length the reference decoder gives the stream: zeros,
// random bytes and an ID3v2.4 tag appended with its footer (none of them a
// tag the file's end is searched for), more than the last 100 frames take
// at the larger sizes, so that the pass over the end of a long stream
// starts among them; and a WAVE file whose data chunk is padded with
// zeros. A seek into the last frames lands where asked.
TEST_F(MpegAudioFile, BytesAfterTheStreamLeaveItWhole) {
  if (!HaveTools({"sox", "lame", "twolame", "ffmpeg", "mpg123"}))
    GTEST_SKIP() << "the encoders or mpg123 are not installed";
  // Speech-like: a voice's range, in syllables.
  const std::string speech = dir_ / "speech.wav";
  Output("sox -D -n -r 16000 -c 1 -b 16 " + Quote(speech) +
         " synth 6 sine 150-3400 tremolo 4 90 vol 0.8");
  struct Stream {
    const char* name;
    std::string source;
    const char* command;
    const char* file;
    double least;  // after a seek, against the whole decoding
  };
  const Stream streams[] = {
      {"layer III 32 kbit/s 16 kHz mono", speech, "lame --quiet -b 32 IN OUT", "l3lo.mp3", 95.0},
      {"layer III 128 kbit/s 44.1 kHz", Tone("t44.wav", 44100, 2), "lame --quiet -b 128 IN OUT",
       "l3hi.mp3", 95.0},
      {"layer II 48 kbit/s 24 kHz mono", Tone("t24m.wav", 24000, 1), "twolame --quiet -b 48 IN OUT",
       "l2lo.mp2", 80.0},
      {"layer II 192 kbit/s 48 kHz", Tone("t48.wav", 48000, 2), "twolame --quiet -b 192 IN OUT",
       "l2hi.mp2", 80.0},
  };
  struct Trailer {
    const char* name;
    std::size_t bytes;
  };
  std::vector<Trailer> trailers;
  for (const char* kind : {"zeros", "random bytes", "an ID3v2.4 tag"})
    for (const std::size_t kb : {12, 20, 64, 200}) trailers.push_back({kind, kb * 1024});
  trailers.push_back({"zeros", 60000});
  const auto check = [](const std::string& label, const std::string& path,
                        const std::vector<short>& want, SampleCounter reference, unsigned channels,
                        double least) {
    SCOPED_TRACE(label);
    SampleCounter announced = 0;
    unsigned got = 0;
    const std::vector<short> played = PlayWhole(path, announced, got);
    ASSERT_NE(announced, -1) << "refused";
    const auto delivered = static_cast<SampleCounter>(played.size() / channels);
    EXPECT_EQ(announced, reference);
    EXPECT_EQ(delivered, reference);
    EXPECT_TRUE(played == want) << "samples differ from the stream's alone";
    const SampleCounter t = reference - 3 * 1152 + 7;
    SampleCounter first = 0;
    const std::vector<short> tail = PlayFrom(path, t, first);
    EXPECT_EQ(first, t);
    EXPECT_EQ(tail.size(), static_cast<std::size_t>(reference - t) * channels)
        << "the samples up to the end";
    EXPECT_GE(SnrDb(want, static_cast<std::size_t>(t), tail, 0,
                    static_cast<std::size_t>(reference - t), channels),
              least);
    std::printf(
        "FIGURE mpeg bytes after the stream, %-44s announced %7lld delivered %7lld, "
        "mpg123 of the file %7lld (of the stream %7lld)\n",
        label.c_str(), static_cast<long long>(announced), static_cast<long long>(delivered),
        static_cast<long long>(ReferenceLength(path, channels)), static_cast<long long>(reference));
  };
  unsigned seed = 0;
  for (const Stream& st : streams) {
    const std::string bare = dir_ / st.file;
    Output(Expand(st.command, st.source, bare));
    const Bytes stream = test_support::ReadAll(bare);
    SampleCounter length = 0;
    unsigned channels = 0;
    const std::vector<short> want = PlayWhole(bare, length, channels);
    ASSERT_GT(channels, 0u) << st.name;
    const SampleCounter reference = ReferenceLength(bare, channels);
    ASSERT_EQ(length, reference) << st.name;
    ASSERT_EQ(static_cast<SampleCounter>(want.size() / channels), reference) << st.name;
    for (const Trailer& t : trailers) {
      const std::string kind = t.name;
      const Bytes after = kind == "zeros"          ? Bytes(t.bytes, '\0')
                          : kind == "random bytes" ? RandomBytes(t.bytes, ++seed)
                                                   : Id3v24TagWithFooter(t.bytes, ++seed);
      const std::string path = dir_.Write(std::string("after.") + (st.file + 5), stream + after);
      const std::string bytes = std::to_string(t.bytes);
      check(std::string(st.name) + ", " +
                (kind == "zeros"          ? bytes + " zero bytes"
                 : kind == "random bytes" ? bytes + " random bytes"
                                          : "an ID3v2.4 tag of " + bytes + " bytes"),
            path, want, reference, channels, st.least);
    }
  }

  // MPEG audio in WAVE: the data chunk padded.
  const std::string wave = dir_ / "w3.wav";
  Output("ffmpeg -v error -i " + Quote(speech) + " -c:a libmp3lame -b:a 32k -f wav " + Quote(wave));
  const std::string payload = dir_.Write("w3.mpa", DataChunk(wave));
  SampleCounter length = 0;
  unsigned channels = 0;
  const std::vector<short> want = PlayWhole(wave, length, channels);
  ASSERT_EQ(channels, 1u);
  const SampleCounter reference = ReferenceLength(payload, 1);
  ASSERT_EQ(length, reference);
  for (const std::size_t kb : {12, 64, 200}) {
    const std::string path =
        dir_.Write("padded.wav", PadDataChunk(test_support::ReadAll(wave), kb * 1024));
    check("MP3 in WAVE, data chunk padded by " + std::to_string(kb * 1024) + " zeros", path, want,
          reference, 1, 95.0);
  }
}

// A stream of two frames (an encoder's shortest file) that does not end
// exactly plays what the reference decoder plays of it: the first frame
// when the second is cut short; both when a few bytes of junk, or a Lyrics3
// version 1 tag in front of the ID3v1 tag, follow them. A single frame
// that other bytes follow is refused, and the reference decoder plays
// nothing of it either.
TEST_F(MpegAudioFile, AShortStreamThatDoesNotEndExactlyPlaysAsTheReferenceDecoder) {
  if (!HaveTools({"sox", "lame", "mpg123"}))
    GTEST_SKIP() << "the encoder or mpg123 are not installed";
  const std::string tone = dir_ / "short.wav";
  Output("sox -D -n -r 48000 -c 1 -b 16 " + Quote(tone) + " synth 0.01 sine 440");
  const std::string bare = dir_ / "two.mp3";
  Output(Expand("lame --quiet -t -b 128 IN OUT", tone, bare));
  const Bytes stream = test_support::ReadAll(bare);
  ASSERT_EQ(stream.size(), 2 * 384u) << "two frames of 384 bytes";
  const Bytes id3v1 = "TAG" + Bytes("Title") + Bytes(25, '\0') + Bytes(30, '\0') + Bytes(30, '\0') +
                      "2020" + Bytes(30, '\0') + Bytes(1, '\x0C');
  ASSERT_EQ(id3v1.size(), 128u);
  const struct {
    const char* name;
    Bytes bytes;
    SampleCounter frames;  // of 1152 samples; 0: refused
  } cases[] = {
      {"the second frame cut short", stream.substr(0, stream.size() - 100), 1},
      {"7 bytes of junk after", stream + RandomBytes(7, 1), 2},
      {"300 bytes of junk after", stream + RandomBytes(300, 2), 2},
      {"Lyrics3 version 1 before ID3v1",
       stream + "LYRICSBEGIN" + "[00:00]A line of a song\r\n[00:01]and one more" + "LYRICSEND" +
           id3v1,
       2},
      {"one frame, 7 bytes of junk after", stream.substr(0, 384) + RandomBytes(7, 3), 0},
      {"one frame, 300 bytes of junk after", stream.substr(0, 384) + RandomBytes(300, 4), 0},
      {"one frame, 20000 bytes of junk after", stream.substr(0, 384) + RandomBytes(20000, 5), 0},
      {"one frame, 300 zeros after", stream.substr(0, 384) + Bytes(300, '\0'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("short.mp3", c.bytes);
    const std::vector<short> reference = Shorts(Output("mpg123 -q --no-gapless -s " + Quote(path)));
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.frames * 1152)) << "mpg123's length";
    SampleCounter announced = 0;
    unsigned channels = 0;
    const std::vector<short> played = PlayWhole(path, announced, channels);
    if (c.frames == 0) {
      EXPECT_EQ(announced, -1) << "opened";
      continue;
    }
    if (announced == -1) {
      ADD_FAILURE() << "refused";
      continue;
    }
    EXPECT_EQ(announced, c.frames * 1152);
    EXPECT_EQ(played.size(), reference.size());
    EXPECT_GE(SnrDb(reference, 0, played, 0, reference.size(), 1), 95.0);
  }
}

// The frames of an encoder's stream (without an information frame) from
// its start, each whole.
std::vector<Bytes> SplitFrames(const Bytes& stream) {
  std::vector<Bytes> frames;
  MPEG::FrameHeader header;
  for (std::size_t at = 0;
       at + 4 <= stream.size() &&
       MPEG::ParseFrameHeader(reinterpret_cast<const unsigned char*>(stream.data() + at), header) &&
       at + header.frameBytes <= stream.size();
       at += header.frameBytes)
    frames.push_back(stream.substr(at, header.frameBytes));
  return frames;
}

// Streams joined, among junk or damaged: the length announced is what
// plays, and what plays is the stream's own frames, each in its own
// channel count (a count of the stretch's bytes at the bit rate would
// take the junk for frames). Junk, a stream, junk and the stream again:
// both play. A stream joined by one of another channel count (with or
// without junk between) ends there: the decoder lays every frame out in
// the first one's. A stream whose every third frame is cut short (the
// frame after claims the start of the next as its own) plays its whole
// frames, as the stream of them alone.
TEST_F(MpegAudioFile, JoinedOrDamagedStreamsAreAnnouncedAsTheyPlay) {
  if (!HaveTools({"sox", "lame"})) GTEST_SKIP() << "the encoder is not installed";
  // -t: no information frame, which a second copy would carry as a frame
  // of silence.
  const auto encode = [this](const std::string& name, const std::string& options,
                             const std::string& source) {
    const std::string path = dir_ / name;
    Output(Expand("lame --quiet -t " + options + " IN OUT", source, path));
    return test_support::ReadAll(path);
  };
  const Bytes stereo = encode("stereo.mp3", "-b 128", Tone("t.wav", 44100, 2));
  const Bytes mono = encode("mono.mp3", "-m m -b 128", Tone("m.wav", 44100, 1));
  const std::vector<Bytes> frames = SplitFrames(stereo);
  ASSERT_GT(frames.size(), 100u);
  Bytes cut;
  Bytes whole;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i % 3 == 2) {
      cut += frames[i].substr(0, frames[i].size() - 100);
    } else {
      cut += frames[i];
      whole += frames[i];
    }
  }
  const struct {
    const char* name;
    Bytes file;
    Bytes plays;  // the file that plays the same
    unsigned channels;
    SampleCounter times = 1;  // as many times
  } cases[] = {
      {"20000 random bytes before each of two copies",
       RandomBytes(20000, 3) + stereo + RandomBytes(20000, 4) + stereo, stereo, 2, 2},
      {"1 MiB of random bytes before each of two copies",
       RandomBytes(1 << 20, 3) + stereo + RandomBytes(1 << 20, 4) + stereo, stereo, 2, 2},
      {"stereo, then mono", stereo + mono, stereo, 2},
      {"stereo, 20000 random bytes, then mono", stereo + RandomBytes(20000, 5) + mono, stereo, 2},
      {"mono, then stereo", mono + stereo, mono, 1},
      {"every third frame cut short", cut, whole, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleCounter length = 0;
    unsigned channels = 0;
    const std::vector<short> want = PlayWhole(dir_.Write("alone.mp3", c.plays), length, channels);
    ASSERT_EQ(channels, c.channels);
    ASSERT_EQ(static_cast<SampleCounter>(want.size() / channels), length);
    SampleCounter announced = 0;
    const std::vector<short> played =
        PlayWhole(dir_.Write("joined.mp3", c.file), announced, channels);
    ASSERT_NE(announced, -1) << "refused";
    EXPECT_EQ(channels, c.channels);
    const auto delivered = static_cast<SampleCounter>(played.size() / c.channels);
    EXPECT_EQ(announced, c.times * length);
    EXPECT_EQ(delivered, c.times * length);
    if (c.times == 1) {
      EXPECT_TRUE(played == want) << "samples differ";
    }
    std::printf("FIGURE mpeg %-40s announced %7lld delivered %7lld (of %lld)\n", c.name,
                static_cast<long long>(announced), static_cast<long long>(delivered),
                static_cast<long long>(c.times * length));
  }
}

// A seek into the last frames of a constant-bit-rate stream (no index: its
// offset is estimated and the frame searched for) lands where asked, as
// one into any frame before them: 64 kbit/s mono at 44.1 kHz has frames of
// 208 and 209 bytes, and the stream ends on a whole frame.
TEST_F(MpegAudioFile, SeeksIntoTheLastFramesLandWhereAsked) {
  if (!HaveTools({"sox", "lame", "mpg123"}))
    GTEST_SKIP() << "the encoder or mpg123 are not installed";
  const std::string path = dir_ / "last.mp3";
  Output(Expand("lame --quiet -m m -b 64 IN OUT", Tone("t.wav", 44100, 1), path));
  const std::vector<short> want = Shorts(Output("mpg123 -q --no-gapless -s " + Quote(path)));
  constexpr SampleCounter kSpf = 1152;
  const auto frames = static_cast<SampleCounter>(want.size());
  ASSERT_EQ(frames % kSpf, 0);
  ASSERT_GT(frames, 20 * kSpf);
  IMediaFilePtr file = OpenMediaFile(Wide(path));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->GetOriginAudioDuration(0).GetSampleCounter(), frames);
  ASSERT_TRUE(file->SetupAudioStreaming(0, graph_test::Format(graph_test::kS16, 44100, 1), L"pcm"));
  // The last three frames: their edges, and samples in steps that meet
  // every offset within a frame.
  std::vector<SampleCounter> targets;
  for (SampleCounter t = frames - 3 * kSpf; t < frames; t += 61) targets.push_back(t);
  for (const SampleCounter k : {3, 2, 1})
    for (const SampleCounter d : {SampleCounter{-1}, SampleCounter{0}, SampleCounter{1}})
      targets.push_back(frames - k * kSpf + d);
  targets.push_back(frames - 1);
  std::vector<SampleCounter> refused;
  for (const SampleCounter t : targets) {
    SCOPED_TRACE(testing::Message() << "seek to " << t << " of " << frames);
    if (!file->SetMediaPosition(AudioPosition(t, 44100))) {
      refused.push_back(t);
      continue;
    }
    SampleCounter first = 0;
    const auto count = static_cast<std::size_t>(frames - t);
    const std::vector<short> got = Collect(*file, 1, count, first);
    ASSERT_EQ(first, t);
    ASSERT_EQ(got.size(), count) << "the samples up to the end";
    ASSERT_GE(SnrDb(want, static_cast<std::size_t>(t), got, 0, count, 1), 95.0);
  }
  EXPECT_TRUE(refused.empty()) << refused.size() << " of " << targets.size()
                               << " positions refused, the first " << refused.front()
                               << ", the last " << refused.back();
}

// Files that hold no usable stream, or only a little of one, are refused
// or read as far as they go; nothing crashes and no descriptor stays open.
TEST_F(MpegAudioFile, OddFilesOpenOrAreRefused) {
  const Bytes noise = RandomBytes(100000, 5);
  const Bytes frame = mpeg_test::Layer3Frame(9, 1, false);
  std::vector<Bytes> frames = mpeg_test::ConstantFrames(50, 1);
  const Bytes whole = mpeg_test::Join(frames);
  struct Case {
    const char* name;
    const char* file;
    Bytes bytes;
    int frames;  // -1: refused
  };
  const Case cases[] = {
      {"random bytes", "noise.mp3", noise, -2},
      {"one frame", "one.mp3", frame, 1},
      {"a cut last frame", "cut.mp3", whole.substr(0, whole.size() - 100), 49},
      {"a tag and nothing else", "tag.mp3", "TAG" + Bytes(125, ' '), -1},
      {"layer I", "one.mp3", mpeg_test::Join(std::vector<Bytes>(20, mpeg_test::Layer1Frame(4, 1))),
       -1},
      {"not the extension", "frames.wav", whole, -1},
      {"layer III named .mp2", "frames.MP2", whole, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write(c.file, c.bytes);
    IMediaFilePtr file = OpenMediaFile(Wide(path));
    if (c.frames == -1) {
      EXPECT_FALSE(file);
      continue;
    }
    if (c.frames == -2 && !file) continue;
    ASSERT_TRUE(file);
    const auto origin = file->GetOriginAudioFormat(0);
    const auto pcm = graph_test::Format(graph_test::kS16, origin->GetSampleFrequency(),
                                        origin->GetNumberOfChannels());
    EXPECT_FALSE(file->SetupAudioStreaming(1, pcm, L"one"));
    ASSERT_TRUE(file->SetupAudioStreaming(0, pcm, L"pcm"));
    graph_test::Drain(*file);
    if (c.frames >= 0) {
      EXPECT_EQ(origin->GetCodecType(), AudioCodecType::MP3);
      EXPECT_EQ(file->GetOriginAudioDuration(0).GetSampleCounter(), c.frames * 1152);
    }
  }
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});
}

// Positioning lands the parser on the start of a frame at or before the
// wanted sample (earlier by the decoder's preroll). Another rate is converted.
TEST_F(MpegAudioFile, PositionsOnAFrameStart) {
  const std::vector<Bytes> frames = mpeg_test::ConstantFrames(300, 1);
  const std::string path = dir_.Write("frames.mp3", mpeg_test::Join(frames));
  IMediaFilePtr file = OpenMediaFile(Wide(path));
  ASSERT_TRUE(file);
  auto* mpeg = dynamic_cast<MpegV1AudioFile*>(file.get());
  ASSERT_NE(mpeg, nullptr);
  EXPECT_EQ(file->GetOriginAudioDuration(0), AudioPosition(300 * 1152, 48000));
  EXPECT_EQ(mpeg->GetAudioStretch().length, 300 * 384u);
  ASSERT_TRUE(file->SetupAudioStreaming(0, graph_test::Format(graph_test::kS16, 48000, 2), L"pcm"));
  for (const SampleCounter wanted : {SampleCounter{50000}, SampleCounter{0}, SampleCounter{1153}}) {
    SCOPED_TRACE(wanted);
    ASSERT_TRUE(file->SetMediaPosition(AudioPosition(wanted, 48000)));
    AudioPosition reached;
    ASSERT_TRUE(mpeg->_GetEffectiveFileMediaPosition(reached));
    EXPECT_EQ(reached.GetSampleCounter() % 1152, 0);
    EXPECT_LE(reached.GetSampleCounter(), wanted);
    EXPECT_GE(reached.GetSampleCounter(), wanted - 4 * 1152);
  }
  ASSERT_TRUE(file->SetMediaPosition(AudioPosition(44100, 44100)));
  AudioPosition reached;
  ASSERT_TRUE(mpeg->_GetEffectiveFileMediaPosition(reached));
  EXPECT_EQ(reached.GetSampleCounter(), 48000 / 1152 * 1152 - 3 * 1152);
}

// Tags as tag writers put them around an encoder's stream: the stretch the
// file reads is exactly the span of the stream's packets as the reference
// tool lists them, and the file opens.
TEST_F(MpegAudioFile, TheStretchBetweenTagWritersTags) {
  // The Debian package serves the system's interpreter, which need not be
  // the first python3 on the path.
  std::string interpreter;
  for (const char* candidate : {"/usr/bin/python3", "python3"})
    if (interpreter.empty() &&
        test_support::RunCommand(std::string(candidate) + " -c 'import mutagen' 2>/dev/null")
                .status == 0)
      interpreter = candidate;
  if (!HaveTools({"sox", "lame", "ffprobe", "id3v2", "eyeD3"}) || interpreter.empty())
    GTEST_SKIP() << "the encoder, ffprobe or the tag writers are not installed";
  const std::string tone = Tone("t44.wav", 44100, 2);
  // -t: no information frame, so the first packet is the stream's first
  // frame.
  const std::string plain = dir_ / "plain.mp3";
  Output(Expand("lame --quiet -t -b 128 IN OUT", tone, plain));
  const Bytes audio = test_support::ReadAll(plain);
  const auto copy = [&](const std::string& name) { return dir_.Write(name, audio); };
  const auto python = [&interpreter](const std::string& program) {
    Output(interpreter + " -c " + Quote(program));
  };
  std::vector<std::pair<std::string, std::string>> files;  // name, path

  const std::string both = copy("both.mp3");
  Output("id3v2 -a Artist -t Title -c Comment " + Quote(both));
  files.emplace_back("id3v2 (v1 and v2)", both);

  // A PNG signature and header chunk are what the writer looks at.
  const std::string image =
      dir_.Write("cover.png", Bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + Bytes(17, '\0') +
                                  Bytes(200 * 1024, '\x5A'));
  const std::string pictured = copy("pictured.mp3");
  Output("eyeD3 --add-image " + Quote(image) + ":FRONT_COVER " + Quote(pictured) + " >/dev/null");
  files.emplace_back("a 200 KB image", pictured);

  // Two ID3v2 tags in a row: the tag of a tagged copy in front of it again.
  const Bytes tagged = test_support::ReadAll(both);
  const std::size_t id3v2 = 10 + ((tagged[6] & 0x7F) << 21 | (tagged[7] & 0x7F) << 14 |
                                  (tagged[8] & 0x7F) << 7 | (tagged[9] & 0x7F));
  files.emplace_back("two ID3v2 tags", dir_.Write("two.mp3", tagged.substr(0, id3v2) + tagged));

  const std::string ape = copy("ape.mp3");
  python("from mutagen.apev2 import APEv2\nt = APEv2()\nt[\"Title\"] = \"x\" * 300\nt.save(\"" +
         ape + "\")");
  files.emplace_back("APEv2 with a header", ape);
  // The same tag without its header (and the footer saying so).
  Bytes footerOnly = test_support::ReadAll(ape);
  const std::size_t header = footerOnly.find("APETAGEX", audio.size());
  ASSERT_NE(header, Bytes::npos);
  footerOnly.erase(header, 32);
  footerOnly[footerOnly.size() - 32 + 23] =
      static_cast<char>(footerOnly[footerOnly.size() - 32 + 23] & 0x7F);
  files.emplace_back("APEv2 footer only", dir_.Write("footer.mp3", footerOnly));

  // Lyrics3 version 2 in front of an ID3v1 tag.
  const Bytes lyrics = "LYRICSBEGININD0000210EAL00005TitleLYR00005words";
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", lyrics.size());
  files.emplace_back(
      "Lyrics3 before ID3v1",
      dir_.Write("lyrics.mp3", audio + lyrics + size + "LYRICS200" + "TAG" + Bytes(125, ' ')));

  // The stream's own packets: ffprobe takes a Lyrics3 block, or an APEv2
  // tag without its header, after the audio for one more packet, so the
  // end of the stretch is measured on the untagged file.
  const std::vector<Packet> own = mpeg_test::ProbePackets(plain);
  ASSERT_FALSE(own.empty());
  const std::uint64_t span = own.back().pos + own.back().size - own.front().pos;
  for (const auto& [name, path] : files) {
    SCOPED_TRACE(name);
    const std::vector<Packet> packets = mpeg_test::ProbePackets(path);
    ASSERT_FALSE(packets.empty());
    IMediaFilePtr file = OpenMediaFile(Wide(path));
    ASSERT_TRUE(file);
    const MpegAudioStretch& s = dynamic_cast<MpegV1AudioFile&>(*file).GetAudioStretch();
    EXPECT_EQ(s.start, packets.front().pos);
    EXPECT_EQ(s.length, span);
    EXPECT_EQ(file->GetOriginAudioDuration(0).GetSampleCounter(),
              static_cast<SampleCounter>(own.size()) * 1152);
  }
}

}  // namespace media::mpeg_file_test
