// UTF-8 <-> wide conversion against glibc's iconv, side by side. Both sides
// return a fresh std::wstring / std::string; iconv keeps one descriptor open.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "base/text.h"

namespace {

std::string Repeat(const std::string& piece, std::size_t size) {
  std::string s;
  while (s.size() < size) s += piece;
  return s;
}

// Latin log line, Russian text, CJK text, a mix with emoji.
const char* const kSamples[] = {
    "2024/03/09 07:05:02.123 @ 0000a1b2 @ Connection to server A established, port 15351. ",
    "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80 \xD0\xBF\xD0\xBE\xD0\xB4\xD0\xBA\xD0\xBB\xD1\x8E"
    "\xD1\x87\xD1\x91\xD0\xBD, \xD0\xB0\xD0\xB1\xD0\xBE\xD0\xBD\xD0\xB5\xD0\xBD\xD1\x82 42. ",
    "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE5\xB7\xB2\xE8\xBF\x9E\xE6\x8E\xA5\xE3\x80\x82",
    "Key \xC3\x84 \xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80 done; ",
};
const char* const kSampleNames[] = {"latin", "cyrillic", "cjk", "mixed"};

struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd); }
  void Run(const char* in, std::size_t inBytes, char* out, std::size_t outBytes, std::size_t& written) {
    char* src = const_cast<char*>(in);
    char* dst = out;
    std::size_t left = outBytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &inBytes, &dst, &left);
    written = outBytes - left;
  }
};

std::string Input(const benchmark::State& state) {
  return Repeat(kSamples[state.range(0)], static_cast<std::size_t>(state.range(1)));
}

void Label(benchmark::State& state, const std::string& input) {
  state.SetLabel(kSampleNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void Utf8ToWide_Node(benchmark::State& state) {
  const std::string input = Input(state);
  for (auto _ : state) benchmark::DoNotOptimize(text::UTF8_UTF16(input));
  Label(state, input);
}

void Utf8ToWide_Iconv(benchmark::State& state) {
  const std::string input = Input(state);
  Iconv conv("WCHAR_T", "UTF-8");
  for (auto _ : state) {
    std::wstring out(input.size(), L'\0');
    std::size_t written;
    conv.Run(input.data(), input.size(), reinterpret_cast<char*>(out.data()), out.size() * sizeof(wchar_t), written);
    out.resize(written / sizeof(wchar_t));
    benchmark::DoNotOptimize(out);
  }
  Label(state, input);
}

void WideToUtf8_Node(benchmark::State& state) {
  const std::string input = Input(state);
  const std::wstring wide = text::UTF8_UTF16(input);
  for (auto _ : state) benchmark::DoNotOptimize(text::UTF16_UTF8(wide));
  Label(state, input);
}

void WideToUtf8_Iconv(benchmark::State& state) {
  const std::string input = Input(state);
  const std::wstring wide = text::UTF8_UTF16(input);
  Iconv conv("UTF-8", "WCHAR_T");
  for (auto _ : state) {
    std::string out(wide.size() * 4, '\0');
    std::size_t written;
    conv.Run(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t), out.data(), out.size(),
             written);
    out.resize(written);
    benchmark::DoNotOptimize(out);
  }
  Label(state, input);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int sample = 0; sample < 4; ++sample) {
    b->Args({sample, 80});
    b->Args({sample, 64 * 1024});
  }
}

BENCHMARK(Utf8ToWide_Node)->Apply(Sizes);
BENCHMARK(Utf8ToWide_Iconv)->Apply(Sizes);
BENCHMARK(WideToUtf8_Node)->Apply(Sizes);
BENCHMARK(WideToUtf8_Iconv)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
