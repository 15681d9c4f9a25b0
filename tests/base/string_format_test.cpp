/*
 * Checks the printf-style formatters for narrow and wide strings: ordinary conversions, the cut of
 * long results, and the empty result when a conversion fails.
 */
#include "base/text/string_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringFormat, FormatsLikePrintf) {
  // 2.25 is exact in binary, so one decimal rounds the tie to even, 2.2, and %05 pads it to 002.2.
  EXPECT_EQ(string_format("%d-%s-%05.1f", 42, "x", 2.25), "42-x-002.2");
  EXPECT_EQ(wstring_format(L"%ls=%d %s", L"\u0416", -3, "n"), L"\u0416=-3 n");
  EXPECT_EQ(string_format("%s", ""), "");
  EXPECT_EQ(wstring_format(L"%ls", L""), L"");
}

TEST(StringFormat, LongResultsAreCutToTheFirst2046Characters) {
  for (std::size_t length : {2045u, 2046u, 2047u, 2048u, 5000u}) {
    SCOPED_TRACE(length);
    std::string narrow(length, 'n');
    // A distinct first character shows that the cut drops the end.
    narrow[0] = 'A';
    std::wstring wide(length, L'\u0448');
    wide[0] = L'B';
    const std::size_t kept = std::min<std::size_t>(length, 2046);
    EXPECT_EQ(string_format("%s", narrow.c_str()), narrow.substr(0, kept));
    EXPECT_EQ(wstring_format(L"%ls", wide.c_str()), wide.substr(0, kept));
  }
}

TEST(StringFormat, FormattingErrorGivesEmptyString) {
  // The process keeps the "C" character set: a Cyrillic wide text has no
  // narrow form there.
  EXPECT_EQ(string_format("a%ls", L"\u0416"), "");
  EXPECT_EQ(wstring_format(L"a%s", "\xD0\x96"), L"");
}

}  // namespace
