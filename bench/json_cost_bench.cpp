// What a dense JSON text costs in memory when the JSON connection's stream
// parser reads it (its bytes arriving 16 KiB at a time, the tree held once
// parsed), beside what nlohmann/json's tree of the same text costs. The
// counter "times_text" is the peak of the heap over the text's size,
// counted in the sizes the allocator really hands out (its rounding
// included), over every operator new of the process; "tree_times_text"
// is what the tree holds once the parse is over. The texts are as dense
// as the connection's limits let through: 1 MiB of text, 131072 values.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "net/json/json_msg_stream_parser.h"

namespace {

std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void Count(void* p) {
  if (p == nullptr) return;
  long long const now = g_current.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                        static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void Uncount(void* p) {
  if (p != nullptr) g_current.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

// The peak from the bytes in use now.
void StartPeak() { g_peak.store(g_current.load()); }
long long PeakGrowth(long long start) { return g_peak.load() - start; }

}  // namespace

// Kept out of line: inlined, the compiler would pair the callers' new with
// this free and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  Count(p);
  return p;
}
void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept {
  return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  Uncount(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::uint32_t kValues = Network::JsonMsgStreamParser::kDefaultMaxTextValues;
constexpr std::uint32_t kText = Network::JsonMsgStreamParser::kDefaultMaxTextSize;

// An array of items, as many as the connection's limits let through;
// `values` is what each item counts against the value limit, with its comma.
std::string Array(std::string const& item, std::uint32_t values) {
  std::string text = "[";
  std::uint32_t counted = 1 + values;
  while (counted + values <= kValues && text.size() + 2 * item.size() + 2 < kText) {
    text += item;
    text += ',';
    counted += values;
  }
  return text + item + "]";
}

std::string const& Input(int which) {
  static std::string const inputs[] = {Array("1", 1), Array("\"a\"", 1), Array("[0]", 2),
                                       Array("{\"a\":0}", 2)};
  return inputs[which];
}

void Label(benchmark::State& state, int which) {
  static char const* const kLabels[] = {"numbers", "short strings", "arrays of one number",
                                        "objects of one member"};
  state.SetLabel(kLabels[which]);
}

void BM_Cost_Ours(benchmark::State& state) {
  int const which = static_cast<int>(state.range(0));
  std::string stream = Input(which);
  stream.push_back('\0');
  double peak = 0;
  double tree = 0;
  for (auto _ : state) {
    long long const start = g_current.load();
    StartPeak();
    auto parser = std::make_unique<Network::JsonMsgStreamParser>(nullptr);
    JSON::Value const* value = nullptr;
    for (std::size_t pos = 0; pos < stream.size();) {
      ErrInfo error;
      std::vector<char> attachment;
      unsigned const size =
          static_cast<unsigned>(std::min<std::size_t>(16384, stream.size() - pos));
      pos += parser->ConsumeUtf8Stream(stream.data() + pos, size, error, value, attachment);
      error.Silent();
    }
    if (value == nullptr) state.SkipWithError("the text was refused");
    peak = static_cast<double>(PeakGrowth(start));
    tree = static_cast<double>(g_current.load() - start);
    parser.reset();
  }
  auto const text = static_cast<double>(stream.size() - 1);
  state.counters["times_text"] = peak / text;
  state.counters["tree_times_text"] = tree / text;
  Label(state, which);
}

void BM_Cost_Nlohmann(benchmark::State& state) {
  int const which = static_cast<int>(state.range(0));
  std::string const& text = Input(which);
  double peak = 0;
  double tree = 0;
  for (auto _ : state) {
    long long const start = g_current.load();
    StartPeak();
    auto parsed = std::make_unique<nlohmann::json>(nlohmann::json::parse(text));
    peak = static_cast<double>(PeakGrowth(start));
    tree = static_cast<double>(g_current.load() - start);
    parsed.reset();
  }
  state.counters["times_text"] = peak / static_cast<double>(text.size());
  state.counters["tree_times_text"] = tree / static_cast<double>(text.size());
  Label(state, which);
}

}  // namespace

BENCHMARK(BM_Cost_Ours)->DenseRange(0, 3)->Iterations(3);
BENCHMARK(BM_Cost_Nlohmann)->DenseRange(0, 3)->Iterations(3);

int main(int argc, char** argv) { return bench::RunQuietly(argc, argv); }
