// Number writers against std::to_chars, side by side on the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/text/num_format.h"

namespace {

constexpr std::size_t kCount = 4096;

// The fixed seed gives both writers the same values. The cast keeps the low 32 bits for int32_t,
// so shifts up to 32 still give full-width values, negative ones among them.
template <class T>
std::vector<T> Integers() {
  std::mt19937_64 rng(1);
  std::vector<T> v(kCount);
  // Every magnitude equally often, as counters and ids come.
  for (auto& x : v) x = static_cast<T>(rng() >> (rng() % 64));
  return v;
}

std::vector<double> Doubles(int kind) {
  std::mt19937_64 rng(2);
  std::vector<double> v;
  // Counts accepted values, not draws, since infinities and NaNs are skipped below.
  while (v.size() < kCount) {
    double d;
    if (kind == 0) {  // any bit pattern
      const std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d)) continue;
    } else {  // measurement-like values: a few decimals
      // The cast to signed comes before the subtraction so that results can be negative: a
      // remainder of 1234567 gives 234.567, and the range is -1000.0 to 999.999.
      d = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 1000.0;
    }
    v.push_back(d);
  }
  return v;
}

// Writes values[i] with `write` (which ends the text with a zero), cycling
// through the values.
template <class T, class Write>
void WriteEach(benchmark::State& state, const std::vector<T>& values, Write write) {
  char buf[32];
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps at kCount, so `values` must hold at least that many elements.
    benchmark::DoNotOptimize(write(values[i++ % kCount], buf));
    // Makes the compiler treat the text in buf as read, so its stores are not dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

template <class T>
char* ToChars(T v, char* buf) {
  // The limit must match the buffer in WriteEach. The longest double takes 24 characters, which
  // leaves room for the zero.
  auto r = std::to_chars(buf, buf + 32, v);
  *r.ptr = '\0';
  return r.ptr;
}

template <class T>
void Int_Node(benchmark::State& state) {
  WriteEach(state, Integers<T>(), [](T v, char* buf) { return cmn::int2ch(v, buf); });
}

template <class T>
void Int_ToChars(benchmark::State& state) {
  WriteEach(state, Integers<T>(), ToChars<T>);
}

const char* DoubleLabel(const benchmark::State& state) {
  // Must agree with the meaning of `kind` in Doubles.
  return state.range(0) ? "decimals" : "any bits";
}

void Double_Node(benchmark::State& state) {
  WriteEach(state, Doubles(static_cast<int>(state.range(0))),
            [](double v, char* buf) { return cmn::float2ch(v, buf); });
  state.SetLabel(DoubleLabel(state));
}

void Double_ToChars(benchmark::State& state) {
  WriteEach(state, Doubles(static_cast<int>(state.range(0))), ToChars<double>);
  state.SetLabel(DoubleLabel(state));
}

BENCHMARK(Int_Node<std::int32_t>);
BENCHMARK(Int_ToChars<std::int32_t>);
BENCHMARK(Int_Node<std::int64_t>);
BENCHMARK(Int_ToChars<std::int64_t>);
BENCHMARK(Double_Node)->Arg(0)->Arg(1);
BENCHMARK(Double_ToChars)->Arg(0)->Arg(1);

}  // namespace
