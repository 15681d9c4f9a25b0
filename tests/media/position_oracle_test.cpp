// The exact arithmetic of the positions against python's rational numbers:
// 10,000 random pairs of counts and rates (negative counts, extreme counts,
// pairs of equal and nearly equal times, rates from 1 Hz to 2^32 - 1) go to
// data/position_oracle.py, which computes every comparison and every
// rounded conversion with fractions.Fraction; the test computes the same
// fields with the positions and compares line by line.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/buffer/audio_position.h"
#include "media/buffer/video_position.h"
#include "media_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using media::AudioPosition;
using media::VideoPosition;

using media_test::kMax;
using media_test::kMin;
constexpr std::uint32_t kMaxRate = std::numeric_limits<std::uint32_t>::max();

// One case as it goes to the oracle. c1 at rate r1 and c2 at r2 are the audio positions, f1 and f2
// are frame counts whose frames last n1/d1 and n2/d2 seconds. ms is set both as milliseconds and
// as microseconds, and step goes to Quantify.
struct OracleCase {
  std::int64_t c1, c2, ms, f1, f2;
  std::uint32_t r1, r2, step, n1, d1, n2, d2;
};

// Draws the cases from one engine, so each case depends on how many draws came before it. An
// added, removed or reordered draw changes the cases that follow.
class Generator {
 public:
  OracleCase Next() {
    OracleCase c{};
    c.r1 = Rate();
    c.r2 = Rate();
    c.n1 = Rate();
    c.d1 = Rate();
    c.n2 = Rate();
    c.d2 = Rate();
    c.c1 = Count();
    c.c2 = Count();
    c.f1 = Count();
    c.f2 = Count();
    c.ms = Count();
    c.step = Pick(4) == 0 ? Uniform(1, kMaxRate) : Uniform(1, 100000);
    // Three of the six picks overwrite part of the random case, since independent draws would
    // hardly ever give equal times.
    switch (Pick(6)) {  // pairs whose times are equal or one unit apart
      case 0:
        EqualTimes(c.c1, c.r1, c.c2, c.r2);
        break;
      case 1:
        // The video pair keeps its numerators n1 and n2 and gets new denominators and counts.
        EqualTimes(c.f1, c.d1, c.f2, c.d2, c.n1, c.n2);
        break;
      // Audio against video: the sample count has unit 1, the frame count has unit n1.
      case 2:
        EqualTimes(c.c1, c.r1, c.f1, c.d1, 1, c.n1);
        break;
      default:
        break;
    }
    // One case in eight moves c2 by a single unit, which turns an equal audio pair into a nearly
    // equal one. At kMax the step goes down, because going up would overflow.
    if (Pick(8) == 0) c.c2 += c.c2 < kMax ? 1 : -1;
    return c;
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, as n - 1 wraps around for 0.
  std::uint32_t Pick(std::uint32_t n) { return Uniform(0, n - 1); }
  std::uint32_t Uniform(std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(engine_);
  }
  std::int64_t Uniform64(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine_);
  }

  // Four draws in ten are common rates, three span the whole range, two are 1 to 100 and one is an
  // edge value. 0 is not among them, so the cases hold no unset positions; position_test.cpp
  // covers those.
  std::uint32_t Rate() {
    static constexpr std::uint32_t kCommon[] = {8000,  16000, 22050, 25,   30000,
                                                44100, 48000, 96000, 1001, 1000};
    static constexpr std::uint32_t kEdges[] = {1, 2, 3, kMaxRate, kMaxRate - 1, 1u << 31};
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        return kCommon[Pick(std::size(kCommon))];
      case 4:
      case 5:
      case 6:
        return Uniform(1, kMaxRate);
      case 7:
      case 8:
        return Uniform(1, 100);
      default:
        return kEdges[Pick(std::size(kEdges))];
    }
  }

  // Three draws in ten stay within a million, two within 2^40, three span all 64 bits and two are
  // edge values. The small counts give results that fit, the large ones reach the overflow paths.
  std::int64_t Count() {
    static constexpr std::int64_t kEdges[] = {kMin, kMin + 1, kMax, kMax - 1, 0, 1, -1};
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
        return Uniform64(-1000000, 1000000);
      case 3:
      case 4:
        return Uniform64(-(std::int64_t{1} << 40), std::int64_t{1} << 40);
      case 5:
      case 6:
      case 7:
        return Uniform64(kMin, kMax);
      default:
        return kEdges[Pick(std::size(kEdges))];
    }
  }

  // Makes count1 × unit1 / rate1 equal count2 × unit2 / rate2 (the units are
  // numerators: 1 for audio samples) by choosing rates with a common factor
  // and counts m × a, m × b.
  void EqualTimes(std::int64_t& count1, std::uint32_t& rate1, std::int64_t& count2,
                  std::uint32_t& rate2, std::uint32_t unit1 = 1, std::uint32_t unit2 = 1) {
    // For example g = 10, a = 2, b = 3, m = 5 with both units 1 gives rates 20 and 30 and counts
    // 10 and 15, which are both half a second.
    const std::uint32_t g = Uniform(1, 1000);
    const std::uint32_t a = Uniform(1, 1000000), b = Uniform(1, 1000000);
    // At most 1,000,000 × 1000 = 10^9, which fits the 32 bits of a rate.
    rate1 = a * g;
    rate2 = b * g;
    // count1 × unit1 / (a g) = count2 × unit2 / (b g) with count1 = m a unit2,
    // count2 = m b unit1.
    const std::int64_t m = Uniform64(-1000, 1000);
    // The products go to temporaries first, so an overflow leaves both counts as they were, though
    // the rates are already replaced. With the present ranges a product stays below 4.3 × 10^18
    // and fits; wider ranges for a, b or m need this checked again.
    std::int64_t x = 0, y = 0;
    if (__builtin_mul_overflow(m, std::int64_t{a} * unit2, &x) ||
        __builtin_mul_overflow(m, std::int64_t{b} * unit1, &y))
      return;
    count1 = x;
    count2 = y;
  }

  // The fixed seed makes a run repeatable, so the case number in a failure message finds the same
  // inputs again.
  std::mt19937_64 engine_{20240607};
};

// Appends two fields: the success flag as 0 or 1, then the value.
template <class T>
void Put(std::vector<std::int64_t>& out, bool ok, const T& value) {
  out.push_back(ok);
  out.push_back(value);
}

// The fields of data/position_oracle.py, computed with the positions.
std::vector<std::int64_t> Compute(const OracleCase& k) {
  // Audio position i is c / r seconds; a video position is f × n / d seconds, with the frame
  // duration given as numerator and denominator.
  const AudioPosition a(k.c1, k.r1), b(k.c2, k.r2);
  const VideoPosition v(k.f1, {k.n1, k.d1}), w(k.f2, {k.n2, k.d2});
  std::vector<std::int64_t> out;
  // Each change is applied to a fresh copy of a, so no field depends on the one before. The
  // counter is read even when the change reports failure, which also checks what a refused change
  // leaves behind.
  auto audio = [&](auto&& change) {
    AudioPosition p = a;
    const bool ok = change(p);
    return std::pair<bool, std::int64_t>(ok, p.GetSampleCounter());
  };
  auto video = [&](auto&& change) {
    VideoPosition p = v;
    const bool ok = change(p);
    return std::pair<bool, std::int64_t>(ok, p.GetFrameCounter());
  };
  auto both = [&](std::pair<bool, std::int64_t> r) { Put(out, r.first, r.second); };
  // For operations whose flag is not a field of the oracle, only the counter is kept.
  auto count = [&](std::pair<bool, std::int64_t> r) { out.push_back(r.second); };
  // Sums and differences have no success flag; the validity of the result takes its place.
  auto sum = [&](const auto& p, std::int64_t value) { Put(out, p.IsValid(), value); };

  // From here on the order of the fields is the contract with the script: values are matched by
  // index, so a field added or moved here needs the same change there.
  out.insert(out.end(), {a == b, a<b, a> b, a.GetMillisecs(), a.GetMicrosecs()});
  both(audio([&](AudioPosition& p) { return p.SetMillisecs(k.ms); }));
  both(audio([&](AudioPosition& p) { return p.SetMicrosecs(k.ms); }));
  out.push_back(AudioPosition::FromMillisecs(k.r1, k.ms).GetSampleCounter());
  both(audio([&](AudioPosition& p) { return p.Set(b); }));
  // The compound operators are wrapped with a constant true just to fit the helper; count drops
  // it.
  count(audio([&](AudioPosition& p) { return (p += b, true); }));
  count(audio([&](AudioPosition& p) { return (p -= b, true); }));
  sum(a + b, (a + b).GetSampleCounter());
  sum(a - b, (a - b).GetSampleCounter());
  count(audio([&](AudioPosition& p) { return p.Quantify(k.step); }));

  both(audio([&](AudioPosition& p) { return p.Set(v); }));
  count(audio([&](AudioPosition& p) { return (p += v, true); }));
  count(audio([&](AudioPosition& p) { return (p -= v, true); }));
  sum(a + v, (a + v).GetSampleCounter());
  sum(a - v, (a - v).GetSampleCounter());
  out.insert(out.end(), {a == v, a<v, a> v, v == w, v<w, v> w});

  both(video([&](VideoPosition& p) { return p.Set(a); }));
  count(video([&](VideoPosition& p) { return (p += a, true); }));
  count(video([&](VideoPosition& p) { return (p -= a, true); }));
  sum(v + a, (v + a).GetFrameCounter());
  sum(v - a, (v - a).GetFrameCounter());
  both(video([&](VideoPosition& p) { return p.Set(w); }));
  count(video([&](VideoPosition& p) { return (p += w, true); }));
  count(video([&](VideoPosition& p) { return (p -= w, true); }));
  sum(v + w, (v + w).GetFrameCounter());
  sum(v - w, (v - w).GetFrameCounter());
  out.insert(out.end(), {v.GetMillisecs(), v.GetMicrosecs()});
  both(video([&](VideoPosition& p) { return p.SetMillisecs(k.ms); }));
  return out;
}

// Empty parts are dropped, so doubled or trailing separators add no fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

TEST(PositionOracleTest, TenThousandRandomPairsAgreeWithRationalArithmetic) {
  constexpr int kCases = 10000;
  const std::string script = std::string(NODE_TEST_DATA_DIR) + "/position_oracle.py";
  const test_support::TempDir dir;
  const std::string input = dir.path() + "/cases.txt";

  Generator generator;
  std::vector<OracleCase> cases;
  std::ofstream file(input);
  for (int i = 0; i < kCases; ++i) {
    const OracleCase c = cases.emplace_back(generator.Next());
    // This order is the script's input format and differs from the member order of OracleCase.
    // Line i belongs to cases[i].
    file << c.c1 << ' ' << c.r1 << ' ' << c.c2 << ' ' << c.r2 << ' ' << c.ms << ' ' << c.step << ' '
         << c.f1 << ' ' << c.n1 << ' ' << c.d1 << ' ' << c.f2 << ' ' << c.n2 << ' ' << c.d2 << '\n';
  }
  // Closing flushes the stream; without it python could read a file cut short.
  file.close();

  // The status of this run is not asserted, but a failure without output leaves names empty and
  // trips the size check below.
  const auto fields = test_support::RunCommand("python3 " + script + " --fields");
  const auto expected = test_support::RunCommand("python3 " + script + " < " + input);
  ASSERT_EQ(expected.status, 0) << "python3 could not run " << script;
  const std::vector<std::string> names = Split(fields.out, ' ');
  const std::vector<std::string> lines = Split(expected.out, '\n');
  ASSERT_EQ(lines.size(), cases.size());

  // The limit is tested between cases, so a case with several wrong fields can take the count past
  // ten.
  int mismatches = 0;
  for (std::size_t i = 0; i < cases.size() && mismatches < 10; ++i) {
    const std::vector<std::int64_t> actual = Compute(cases[i]);
    const std::vector<std::string> want = Split(lines[i], ' ');
    ASSERT_EQ(actual.size(), want.size());
    ASSERT_EQ(actual.size(), names.size());
    for (std::size_t f = 0; f < actual.size(); ++f) {
      // Compared as decimal text, so the oracle's numbers need no parsing.
      if (std::to_string(actual[f]) == want[f]) continue;
      ADD_FAILURE() << "case " << i << " field " << names[f] << ": " << actual[f] << ", exact "
                    << want[f] << "\n  inputs c1=" << cases[i].c1 << " r1=" << cases[i].r1
                    << " c2=" << cases[i].c2 << " r2=" << cases[i].r2 << " ms=" << cases[i].ms
                    << " f1=" << cases[i].f1 << "@" << cases[i].n1 << "/" << cases[i].d1
                    << " f2=" << cases[i].f2 << "@" << cases[i].n2 << "/" << cases[i].d2;
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
