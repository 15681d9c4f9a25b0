// Every vector lane of the sample conversion against its scalar twin on the
// same host: the twin is what the device runs, the lanes what the host runs,
// and both must write the same bytes for every input, length and layout.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/internal/layout_kernels.h"
#include "dsp_test_support.h"

namespace dsp::test {
namespace {

using detail::kHasLanes;

template <class T>
std::string Name() {
  if constexpr (std::is_same_v<T, float>) return "float";
  if constexpr (std::is_same_v<T, short>) return "short";
  if constexpr (std::is_same_v<T, int>) return "int";
  if constexpr (std::is_same_v<T, Sample24>) return "Sample24";
  return "?";
}

// Samples that test every edge of the conversions: for floats the limits of
// every integer type and just past them, NaN, infinities, zeros of both
// signs, subnormals and plain audio; for integers random bits with the
// extremes mixed in.
template <class T>
std::vector<T> Samples(std::size_t n, SplitMix& rng) {
  std::vector<T> v(n);
  if constexpr (std::is_same_v<T, float>) {
    const float special[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             std::nextafter(1.0f, 0.0f),
                             std::nextafter(-1.0f, 0.0f),
                             std::nextafter(1.0f, 2.0f),
                             2.0f,
                             -2.0f,
                             1.5f,
                             32767.0f / 32768.0f,
                             -32769.0f / 32768.0f,
                             1e-40f,
                             -1e-40f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN()};
    for (auto& x : v) {
      // Mostly ordinary audio, so that whole blocks take the short way, and
      // now and then a value that sends its block down the exact lanes.
      x = rng.Below(8) == 0 ? special[rng.Below(std::size(special))]
                            : static_cast<float>(rng.UnitDouble());
    }
  } else if constexpr (std::is_same_v<T, Sample24>) {
    for (auto& x : v) {
      const auto bits = std::uint32_t(rng.Next());
      const std::uint32_t u = rng.Below(6) == 0 ? (rng.Below(2) ? 0x7FFFFFu : 0x800000u) : bits;
      x = Sample24{{std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16)}};
    }
  } else {
    for (auto& x : v) {
      x = rng.Below(6) == 0
              ? (rng.Below(2) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min())
              : T(rng.Next());
    }
  }
  return v;
}

template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Runs f.template operator()<D, S>() for every pair that has lanes.
template <class F>
void ForEachLanePair(F&& f) {
  f.template operator()<float, float>();
  f.template operator()<float, short>();
  f.template operator()<float, int>();
  f.template operator()<float, Sample24>();
  f.template operator()<short, float>();
  f.template operator()<int, float>();
  f.template operator()<Sample24, float>();
}

TEST(VectorLanes, ConvertRunsLikeTheScalarRule) {
#if !defined(DSP_SSE2_LANES)
  GTEST_SKIP() << "no vector lanes in this build: the scalar rules are all there is";
#else
  SplitMix rng(0x5EED0001);
  ForEachLanePair([&]<class D, class S>() {
    static_assert(kHasLanes<D, S>);
    // Every tail length around the vectors and the narrowing blocks, and
    // runs long enough for many blocks; one spare sample shows a write past n.
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000}) {
      for (int round = 0; round < 4; ++round) {
        const std::vector<S> src = Samples<S>(n, rng);
        std::vector<D> lanes = Samples<D>(n + 1, rng);
        std::vector<D> scalar = lanes;
        detail::ConvertRunLanes(lanes.data(), src.data(), n);
        detail::ConvertRun(scalar.data(), src.data(), n);
        ASSERT_TRUE(SameBytes(lanes, scalar)) << Name<S>() << " -> " << Name<D>() << ", " << n;
      }
    }
  });
#endif
}

// One tile through the lane kernels, the channels they leave by the scalar
// walk, against the scalar walk alone; null channels are skipped by both.
TEST(VectorLanes, InterleaveAndSplitTilesLikeTheScalarWalk) {
#if !defined(DSP_SSE2_LANES)
  GTEST_SKIP() << "no vector lanes in this build: the scalar walks are all there is";
#else
  SplitMix rng(0x5EED0002);
  ForEachLanePair([&]<class D, class S>() {
    for (std::size_t channels : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16}) {
      for (std::size_t n : {1, 3, 4, 7, 8, 9, 16, 33, 256}) {
        const std::size_t width = channels + rng.Below(3);  // frames wider than the channels
        std::vector<bool> present(channels);
        for (std::size_t c = 0; c < channels; ++c) present[c] = rng.Below(8) != 0;
        const std::string what = Name<S>() + " -> " + Name<D>() + ", " + std::to_string(channels) +
                                 " of " + std::to_string(width) + " channels, " +
                                 std::to_string(n) + " frames";

        // Channel runs -> frames.
        const std::vector<S> runs = Samples<S>(channels * n, rng);
        auto in = [&](std::size_t c) -> S const* {
          return present[c] ? runs.data() + c * n : nullptr;
        };
        std::vector<D> lanes = Samples<D>(width * n, rng);
        std::vector<D> scalar = lanes;
        std::size_t c = detail::InterleaveLanes<D, S>(lanes.data(), width, in, n, channels);
        for (; c < channels; ++c)
          if (in(c)) detail::ConvertStrided(lanes.data() + c, width, in(c), 1, n);
        for (std::size_t k = 0; k < channels; ++k)
          if (in(k)) detail::ConvertStrided(scalar.data() + k, width, in(k), 1, n);
        ASSERT_TRUE(SameBytes(lanes, scalar)) << "interleave " << what;

        // Frames -> channel runs.
        const std::vector<S> frames = Samples<S>(width * n, rng);
        std::vector<D> splitLanes = Samples<D>(channels * n, rng);
        std::vector<D> splitScalar = splitLanes;
        auto out = [&](std::vector<D>& v) {
          return [&v, &present, n](std::size_t k) -> D* {
            return present[k] ? v.data() + k * n : nullptr;
          };
        };
        auto toLanes = out(splitLanes);
        c = detail::DeinterleaveLanes<D, S>(toLanes, frames.data(), width, n, channels);
        for (; c < channels; ++c)
          if (toLanes(c)) detail::ConvertStrided(toLanes(c), 1, frames.data() + c, width, n);
        auto toScalar = out(splitScalar);
        for (std::size_t k = 0; k < channels; ++k)
          if (toScalar(k)) detail::ConvertStrided(toScalar(k), 1, frames.data() + k, width, n);
        ASSERT_TRUE(SameBytes(splitLanes, splitScalar)) << "split " << what;
      }
    }
  });
#endif
}

TEST(VectorLanes, ScaleSixteenBitSamplesLikeTheScalarProduct) {
#if !defined(DSP_SSE2_LANES)
  GTEST_SKIP() << "no vector lanes in this build: the scalar product is all there is";
#else
  // Every 16-bit value, under gains from just above the silence threshold to
  // far past full scale, of both signs, and the ones that are no number.
  std::vector<short> all(65536 + 3);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = short(std::uint16_t(i));
  const float gains[] = {3.1e-5f,
                         -3.1e-5f,
                         0.001f,
                         0.5f,
                         -0.5f,
                         0.70710677f,
                         1.0f,
                         -1.0f,
                         1.5f,
                         2.0f,
                         -3.75f,
                         1000.0f,
                         1e30f,
                         -1e30f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
  for (float gain : gains) {
    std::vector<short> lanes = all;
    std::size_t done = detail::ScaleRunLanes(lanes.data(), lanes.size(), gain);
    for (; done < lanes.size(); ++done) lanes[done] = detail::Scale(lanes[done], gain);
    std::vector<short> scalar = all;
    for (auto& x : scalar) x = detail::Scale(x, gain);
    ASSERT_TRUE(SameBytes(lanes, scalar)) << "gain " << gain;
  }
#endif
}

}  // namespace
}  // namespace dsp::test
