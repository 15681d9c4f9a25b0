// The JSON scans against the per-character tests they are built on. On the
// host the scans look at blocks of 16 bytes at once; the device (and a
// NODE_SCALAR_ONLY build) applies the per-character test alone. Both must
// stop at the same unit for every unit at every place of a block, and at
// every alignment.

#include "base/json/json_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace JSON::detail;

// Units worth a look: every byte, or for wide text the ASCII range and the
// edges of the surrogates, of Unicode and of the sign bit.
template <class Unit>
std::vector<Unit> Candidates() {
  std::vector<Unit> units;
  if constexpr (sizeof(Unit) == 1) {
    for (unsigned b = 0; b < 256; ++b) units.push_back(static_cast<Unit>(b));
  } else {
    for (std::uint32_t u = 0; u < 0x80; ++u) units.push_back(static_cast<Unit>(u));
    for (std::uint32_t u :
         {0x80u,     0xFFu,     0x100u,      0x122u,      0x15Cu,      0x2022u,    0xD7FFu,
          0xD800u,   0xDBFFu,   0xDC00u,     0xDFFFu,     0xE000u,     0xFFFFu,    0x10000u,
          0x10FFFFu, 0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFF22u})
      units.push_back(static_cast<Unit>(u));
  }
  return units;
}

// For every length up to three blocks and an odd tail, every place in the
// text and every candidate unit there, among filler units that pass the
// test, at every start alignment of a block: scan(p, end) == the first unit
// that is(unit) holds for.
template <class Unit, class Scan, class Is>
void ExpectScanMatchesTest(const char* what, Scan scan, Is is, Unit filler) {
  ASSERT_FALSE(is(filler));
  constexpr std::size_t kMax = 3 * 16 + 5;
  std::vector<Unit> storage(kMax + 16, filler);
  long mismatches = 0;
  for (std::size_t shift : {std::size_t{0}, 16 / sizeof(Unit) - 1, std::size_t{1}}) {
    Unit* const text = storage.data() + shift;
    for (std::size_t length = 0; length <= kMax; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (Unit unit : Candidates<Unit>()) {
          if (at < length) text[at] = unit;
          const Unit* const found = scan(text, text + length);
          const Unit* const expected = std::find_if(text, text + length, is);
          if (found != expected && ++mismatches <= 5)
            ADD_FAILURE() << what << ": length " << length << ", unit "
                          << static_cast<std::uint32_t>(unit) << " at " << at << ", shift " << shift
                          << ": stopped at " << (found - text) << " instead of "
                          << (expected - text);
          if (at < length) text[at] = filler;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

TEST(JsonScan, EveryScanStopsWhereItsPerCharacterTestDoes) {
  using Narrow = unsigned char;
  ExpectScanMatchesTest<Narrow>(
      "string stop (UTF-8)", [](const Narrow* p, const Narrow* e) { return FindStringStop(p, e); },
      [](Narrow c) { return IsStringStop(c); }, Narrow{'a'});
  ExpectScanMatchesTest<Narrow>(
      "string end (UTF-8)", [](const Narrow* p, const Narrow* e) { return FindStringEnd(p, e); },
      [](Narrow c) { return IsStringEnd(c); }, Narrow{'a'});
  ExpectScanMatchesTest<wchar_t>(
      "string stop (wide)", [](const wchar_t* p, const wchar_t* e) { return FindStringStop(p, e); },
      [](wchar_t c) { return IsStringStop(c); }, L'a');
  ExpectScanMatchesTest<wchar_t>(
      "escape (wide)", [](const wchar_t* p, const wchar_t* e) { return FindEscape(p, e); },
      [](wchar_t c) { return IsEscaped(c); }, L'a');
}

// The copying scan stops where the scan does, with the units before the stop
// copied; past the stop it may have written, but never past the room of the
// whole input.
TEST(JsonScan, CopyToEscapeCopiesTheUnitsBeforeTheEscape) {
  const std::wstring text = L"plain text of more than one block \u20AC\U0001F600/ and the rest";
  const std::size_t stop = text.find(L'/');
  constexpr std::size_t kGuard = 4;
  for (std::size_t from = 0; from <= stop; ++from) {
    const std::size_t room = text.size() - from;
    std::wstring out(room + kGuard, L'#');
    const wchar_t* const end =
        CopyToEscape(text.data() + from, text.data() + text.size(), out.data());
    ASSERT_EQ(end, FindEscape(text.data() + from, text.data() + text.size())) << "from " << from;
    ASSERT_EQ(end, text.data() + stop) << "from " << from;
    EXPECT_EQ(out.substr(0, stop - from), text.substr(from, stop - from));
    EXPECT_EQ(out.substr(room), std::wstring(kGuard, L'#'));
  }
}

}  // namespace
