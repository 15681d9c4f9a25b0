// Whole-file reading against a plain open/fstat/read loop on the same files
// (in the page cache), from a setting-sized JSON file to a few megabytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/whole_file.h"
#include "base/text/text.h"

namespace {

// Puts the size in the name, so each size has its own file: 600 gives node_bench_600.bin. A later
// call with the same size truncates and rewrites it. The stream closes on return, which flushes
// the data before the caller reads it.
std::string MakeFile(std::size_t size) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("node_bench_" + std::to_string(size) + ".bin"))
          .string();
  std::ofstream out(path, std::ios::binary);
  std::string data(size, 'x');
  out << data;
  return path;
}

bool PlainRead(const char* path, std::string& out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // With a string already of this length, as on repeated calls for one file, this neither
  // allocates nor fills.
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    // One read may deliver less than asked, so each pass continues at offset got for the
    // remainder.
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    // Zero means the file ended before the size fstat gave, negative an error; both leave got
    // short, so the result is false.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == out.size();
}

// With a wide name (converted to UTF-8 before the open) or a UTF-8 one.
template <bool kWide>
void BM_ReadWholeFile(benchmark::State& state) {
  const std::string narrow = MakeFile(static_cast<std::size_t>(state.range(0)));
  // Converted once, outside the timed loop.
  const std::wstring wide = text::UTF8_UTF16(narrow);
  std::string out;
  for (auto _ : state) {
    const ErrInfo err =
        kWide ? fs::ReadWholeFile(wide.c_str(), out) : fs::ReadWholeFile(narrow.c_str(), out);
    if (!err.IsOk()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}

void BM_PlainReadLoop(benchmark::State& state) {
  const std::string path = MakeFile(static_cast<std::size_t>(state.range(0)));
  // Kept across iterations so that later reads reuse its buffer.
  std::string out;
  for (auto _ : state) {
    if (!PlainRead(path.c_str(), out)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}

// Sizes are 600, 65536 and 4194304 bytes.
BENCHMARK(BM_ReadWholeFile<true>)->Name("BM_ReadWholeFile")->Arg(600)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(BM_ReadWholeFile<false>)
    ->Name("BM_ReadWholeFileNarrow")
    ->Arg(600)
    ->Arg(64 << 10)
    ->Arg(4 << 20);
BENCHMARK(BM_PlainReadLoop)->Arg(600)->Arg(64 << 10)->Arg(4 << 20);

}  // namespace
