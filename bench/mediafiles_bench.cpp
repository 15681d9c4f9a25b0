// Reading a 48 kHz stereo 16-bit WAVE file at its own format through the
// media file (open, streaming set-up with its chain, every buffer pulled)
// beside the plain readers of the same bytes: dd with 16 KiB blocks and
// sox converting to raw samples, both writing to /dev/null. The file is
// read from the page cache each time; the figures are bytes of samples per
// second of wall time. The media file reads 4096 frames (16 KiB) per
// buffer, as dd does; "allocs/buffer" are the heap allocations per
// delivered buffer (the pooled buffers and the queue's node).
//
//   scripts/bench.sh mediafiles

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/text/text.h"
#include "bench_support.h"
#include "media/format/library_init_term.h"
#include "mediafiles/files/media_file_factory.h"
#include "support/allocation_counter.h"

namespace {

constexpr int kSeconds = 300;
constexpr std::int64_t kDataBytes = std::int64_t{kSeconds} * 48000 * 4;

// The file, made once by sox; empty when that fails.
const std::string& TestFile() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "bench_mediafiles_48k_s16.wav").string();
    const std::string make = "sox -D -n -r 48000 -c 2 -b 16 -e signed '" + file +
                             "' synth " + std::to_string(kSeconds) + " sine 300-3000 sine 440";
    return std::system(make.c_str()) == 0 ? file : std::string();
  }();
  return path;
}

void ReadAtOrigin(benchmark::State& state) {
  bench::QuietLog();
  const media::impl::LibraryInitTerm library;
  if (TestFile().empty()) return state.SkipWithError("sox could not write the file");
  const std::wstring path = text::UTF8_UTF16(TestFile());
  std::uint64_t buffers = 0;
  const test_support::AllocationCounter allocations;
  for (auto _ : state) {
    const media::IMediaFilePtr file = media::OpenMediaFile(path);
    if (!file || !file->SetupAudioStreaming(0, file->GetOriginAudioFormat(0), L"bench"))
      return state.SkipWithError("the file does not open");
    std::int64_t bytes = 0;
    for (media::MediaBuffer b; !(b = file->GetMediaData()).IsEmpty(); ++buffers)
      bytes += b.audio->GetDataSize();
    if (bytes != kDataBytes) return state.SkipWithError("not every sample was read");
  }
  state.SetBytesProcessed(state.iterations() * kDataBytes);
  state.counters["allocs/buffer"] = double(allocations.Count()) / double(buffers);
}

void Command(benchmark::State& state, const std::string& command) {
  if (TestFile().empty()) return state.SkipWithError("sox could not write the file");
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError(command.c_str());
  state.SetBytesProcessed(state.iterations() * kDataBytes);
}

void Dd(benchmark::State& state) {
  Command(state, "dd if='" + TestFile() + "' of=/dev/null bs=16k status=none");
}

void Sox(benchmark::State& state) {
  Command(state, "sox '" + TestFile() + "' -t raw /dev/null");
}

BENCHMARK(ReadAtOrigin)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Dd)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sox)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
