// The MPEG audio processors beside the command-line programs of the same
// libraries' kind, on the same file in one run:
//  - decoding: the pull-graph decoder over a 30-second file held in memory,
//    delivering 16-bit PCM, against "mpg123 -q -t" on that file (layer III
//    44.1 kHz joint stereo 128 kbit/s made by lame, layer II 48 kHz stereo
//    192 kbit/s made by twolame);
//  - encoding: the pull-graph encoder from 16-bit PCM in memory to layer III
//    at 128 kbit/s joint stereo, with the library quality the processor
//    uses (0), against "lame --quiet -q 0 -b 128 -m j" on the same samples
//    as a WAVE file.
// The programs run as child processes (pinned with this one) and include
// their start and file handling. Each pair runs in alternating calls and
// reports "ours_ms", "program_ms" and their "ratio", and "realtime_x" of
// ours. Decoding runs the file 8 times on both sides (mpg123 gets it 8
// times in one run, so that its start weighs little) and also reports
// mpg123's start on a one-frame file ("program_start_ms").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codecs/factory/audio_stream_codecs.h"
#include "codecs/mpeg/mpeg_decoder.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/format/mpeg1_parameters.h"
#include "media/graph/media_processor.h"

namespace {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::AudioFormat;
using media::MediaBuffer;
using media::MediaStreamID;
using media::SampleCounter;

constexpr int kSeconds = 30;
constexpr int kPasses = 8;

std::string Folder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "node_mpeg_bench";
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Music-like test signal: two tones over pink noise.
std::string Wave(unsigned rate) {
  const std::string path = Folder() + "/in" + std::to_string(rate) + ".wav";
  if (!std::filesystem::exists(path)) {
    Shell("sox -R -n -r " + std::to_string(rate) + " -c 2 -b 16 " + path + " synth " +
          std::to_string(kSeconds) +
          " sine 440 sine 1250 synth pinknoise mix gain -10 >/dev/null 2>&1");
  }
  return path;
}

// A source of one stream that takes no suggestion.
class StreamSource : public media::IMediaSource {
 public:
  AudioCodecType SuggestAudioFormat(AudioCodecType, const MediaStreamID&) override {
    return AudioCodecType::Undefined;
  }
  media::VideoCodecType SuggestVideoFormat(media::VideoCodecType, const MediaStreamID&) override {
    return media::VideoCodecType{};
  }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 0;
  }
  const MediaStreamID stream_{L"bench"};
};

// Hands out the bytes in pieces of 4096 as coded buffers of one stream.
class MemorySource : public StreamSource {
 public:
  MemorySource(const std::string& bytes, AudioCodecType type, unsigned rate, unsigned channels)
      : bytes_(bytes),
        format_(std::make_shared<const AudioFormat>(type, rate, channels, nullptr)) {}
  MediaBuffer GetMediaData() override {
    if (at_ >= bytes_.size()) return {};
    const std::size_t n = std::min<std::size_t>(4096, bytes_.size() - at_);
    AudioBufferPtr buffer = AudioBuffer::Allocate(format_, static_cast<unsigned>(n));
    std::memcpy(buffer->GetMemoryPtr(), bytes_.data() + at_, n);
    at_ += n;
    return MediaBuffer(std::move(buffer), {}, stream_);
  }

 private:
  const std::string& bytes_;
  std::shared_ptr<const AudioFormat> format_;
  std::size_t at_ = 0;
};

// Hands out interleaved 16-bit frames in buffers of 4608 frames.
class PcmSource : public StreamSource {
 public:
  PcmSource(const std::vector<short>& samples, unsigned rate)
      : samples_(samples),
        format_(std::make_shared<const AudioFormat>(AudioCodecType::PCM16Fixed, rate, 2, nullptr)) {
  }
  MediaBuffer GetMediaData() override {
    const SampleCounter total = static_cast<SampleCounter>(samples_.size() / 2);
    if (at_ >= total) return {};
    const SampleCounter n = std::min<SampleCounter>(4608, total - at_);
    AudioBufferPtr buffer = AudioBuffer::Allocate(format_, n);
    std::memcpy(buffer->GetMemoryPtr(), samples_.data() + at_ * 2, static_cast<std::size_t>(n) * 4);
    at_ += n;
    return MediaBuffer(std::move(buffer), {}, stream_);
  }

 private:
  const std::vector<short>& samples_;
  std::shared_ptr<const AudioFormat> format_;
  SampleCounter at_ = 0;
};

void Report(benchmark::State& state, const bench::PairedTimes& t, int seconds) {
  state.counters["ours_ms"] = t.subjectNs / 1e6;
  state.counters["program_ms"] = t.peerNs / 1e6;
  state.counters["ratio"] = t.subjectNs / t.peerNs;
  state.counters["realtime_x"] = seconds * 1e9 / t.subjectNs;
}

void BM_MpegDecode(benchmark::State& state) {
  media::impl::LibraryInitTerm library;
  const bool layer3 = state.range(0) == 3;
  const unsigned rate = layer3 ? 44100 : 48000;
  const std::string file = Folder() + (layer3 ? "/lame128.mp3" : "/twolame192.mp2");
  if (!std::filesystem::exists(file)) {
    Shell(layer3 ? "lame --quiet -b 128 -m j " + Wave(rate) + " " + file
                 : "twolame --quiet -b 192 " + Wave(rate) + " " + file);
  }
  const std::string bytes = ReadFile(file);
  const AudioCodecType type = layer3 ? AudioCodecType::MP3 : AudioCodecType::MP2;
  SampleCounter frames = 0;
  // The file decoded kPasses times: mpg123 is given it as many times in one
  // run, so that its start weighs little.
  const auto ours = [&] {
    frames = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
      auto source = std::make_shared<MemorySource>(bytes, type, rate, 2);
      const auto decoder = media::CreateAudioStreamDecoder(type);
      decoder->ConnectMediaSource(source);
      decoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, source->stream_);
      for (MediaBuffer out = decoder->GetMediaData(); out.audio; out = decoder->GetMediaData())
        frames += out.audio->GetNumPcmSamples();
    }
  };
  std::string program = "mpg123 -q -t";
  for (int pass = 0; pass < kPasses; ++pass) program += " " + file;
  const auto peer = [&] { Shell(program); };
  Report(state, bench::RunPaired(state, ours, peer, 1), kPasses * kSeconds);
  // The program's start and end alone, on a file of one frame.
  const std::string tiny = file + ".frame";
  if (!std::filesystem::exists(tiny)) Shell("head -c 2000 " + file + " > " + tiny);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) Shell("mpg123 -q -t " + tiny);
  state.counters["program_start_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
      5;
  if (frames < static_cast<SampleCounter>(rate) * (kSeconds - 1))
    state.SkipWithError("short decode");
}

void BM_MpegEncode(benchmark::State& state) {
  media::impl::LibraryInitTerm library;
  const unsigned rate = 44100;
  const std::string wave = Wave(rate);
  const std::string raw = Folder() + "/in44100.raw";
  if (!std::filesystem::exists(raw))
    Shell("sox " + wave + " -t raw -e signed-integer -b 16 " + raw);
  const std::string rawBytes = ReadFile(raw);
  std::vector<short> samples(rawBytes.size() / 2);
  std::memcpy(samples.data(), rawBytes.data(), samples.size() * 2);
  auto parameters = std::make_shared<media::Mp3AudioCodecParameters>();
  parameters->BitRate = 128;
  parameters->Mode = media::Mpeg1AudioMode::JointStereo;
  const auto target = std::make_shared<const AudioFormat>(AudioCodecType::MP3, rate, 2, parameters);
  std::size_t coded = 0;
  const auto ours = [&] {
    auto source = std::make_shared<PcmSource>(samples, rate);
    const auto encoder = media::CreateAudioStreamEncoder(AudioCodecType::MP3);
    encoder->ConnectMediaSource(source);
    encoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, source->stream_);
    if (!encoder->SetupAudioEncoder(target)) std::abort();
    coded = 0;
    for (MediaBuffer out = encoder->GetMediaData(); out.audio; out = encoder->GetMediaData())
      coded += out.audio->GetDataSize();
  };
  const std::string program =
      "lame --quiet -q 0 -b 128 -m j " + wave + " " + Folder() + "/lame_out.mp3";
  const auto peer = [&] { Shell(program); };
  Report(state, bench::RunPaired(state, ours, peer, 1), kSeconds);
  state.counters["ours_bytes"] = static_cast<double>(coded);
  state.counters["program_bytes"] =
      static_cast<double>(std::filesystem::file_size(Folder() + "/lame_out.mp3"));
}

}  // namespace

BENCHMARK(BM_MpegDecode)->Arg(3)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_MpegEncode)->Unit(benchmark::kMillisecond)->Iterations(2);
