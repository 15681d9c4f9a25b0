// Opening MPEG audio files, beside the reference tool on the same files:
//  - a constant-bit-rate file of one minute and of one hour (opened from
//    the page cache): the analysis reads the first and about the last 100
//    frames, so the cost must not grow with the file;
//  - a 20-minute file whose bit rate varies: the open builds an index of
//    every frame, beside `ffprobe -count_packets`, which also reads every
//    frame header of the file.
// The files repeat the frames of a 10 s encoding (lame -t: no information
// frame), which keeps them valid streams without a long encoding.
//
//   scripts/bench.sh mpeg_file

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text/text.h"
#include "bench_support.h"
#include "media/format/library_init_term.h"
#include "mediafiles/files/media_file_factory.h"

namespace {

std::string Temp(const std::string& name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// `name` holding `minutes` of the frames of a 10 s encoding made with
// `lameOptions`; empty when the tools fail.
std::string RepeatedFile(const std::string& name, const std::string& lameOptions, int minutes) {
  const std::string path = Temp(name);
  const std::string piece = Temp("bench_mpeg_piece.mp3");
  const std::string make =
      "sox -D -n -r 44100 -c 2 -t wav - synth 10 sine 300-3000 2>/dev/null | "
      "lame --quiet -t " +
      lameOptions + " - '" + piece + "'";
  if (std::system(make.c_str()) != 0) return {};
  std::ifstream in(piece, std::ios::binary);
  const std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < minutes * 6; ++i) out << frames;
  return out ? path : std::string();
}

const std::string& CbrFile(int minutes) {
  static const std::string oneMinute = RepeatedFile("bench_mpeg_cbr_1m.mp3", "-b 128", 1);
  static const std::string oneHour = RepeatedFile("bench_mpeg_cbr_60m.mp3", "-b 128", 60);
  return minutes == 1 ? oneMinute : oneHour;
}

const std::string& VbrFile() {
  static const std::string path = RepeatedFile("bench_mpeg_vbr_20m.mp3", "-V2", 20);
  return path;
}

void Open(benchmark::State& state, const std::string& file) {
  bench::QuietLog();
  const media::impl::LibraryInitTerm library;
  if (file.empty()) return state.SkipWithError("sox or lame could not write the file");
  const std::wstring path = text::UTF8_UTF16(file);
  for (auto _ : state) {
    const media::IMediaFilePtr opened = media::OpenMediaFile(path);
    if (!opened) return state.SkipWithError("the file does not open");
    benchmark::DoNotOptimize(opened->GetOriginAudioDuration(0));
  }
}

void OpenConstantBitRate(benchmark::State& state) {
  Open(state, CbrFile(static_cast<int>(state.range(0))));
}

void OpenVaryingBitRate(benchmark::State& state) { Open(state, VbrFile()); }

void FfprobeCountPackets(benchmark::State& state) {
  if (VbrFile().empty()) return state.SkipWithError("sox or lame could not write the file");
  const std::string command =
      "ffprobe -v error -count_packets -show_entries "
      "stream=nb_read_packets -of csv=p=0 '" +
      VbrFile() + "' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("ffprobe failed");
}

BENCHMARK(OpenConstantBitRate)->Arg(1)->Arg(60)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenVaryingBitRate)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FfprobeCountPackets)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
