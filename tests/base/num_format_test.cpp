/*
 * Checks the conversions between numbers and text in their narrow and wide forms: decimal, hex and
 * floating point. Decimal output is compared with std::to_chars, parsers run against a table of
 * texts with the exact value left behind on failure, and random doubles must read back bit for
 * bit. Wide results are mostly checked by widening the narrow expectation, so both forms have to
 * agree.
 */
#include "base/text/num_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Each char becomes one wide character, which is right only for ASCII; the texts in these tests
// are all of that kind.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

template <class T>
std::string ToCharsText(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // std::to_chars writes no terminating zero, so the end of the text comes from the returned
  // pointer.
  return std::string(buf, r.ptr);
}

TEST(NumFormatDecimal, WritesLikeToChars) {
  const std::vector<std::int64_t> fixed = {0,
                                           1,
                                           -1,
                                           9,
                                           10,
                                           99,
                                           100,
                                           101,
                                           999999999,
                                           1000000000,
                                           4294967295,
                                           4294967296,
                                           4294967296000,
                                           100000000000000000,
                                           1000000000000000000,
                                           1000000000000000007,
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max(),
                                           std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()};
  std::mt19937_64 rng(7);
  std::vector<std::int64_t> values = fixed;
  // Shifting right by 0 to 63 bits spreads the values over all lengths. Without it nearly all of
  // them would have 18 or more digits and short numbers would hardly occur.
  for (int i = 0; i < 20000; ++i)
    values.push_back(static_cast<std::int64_t>(rng() >> (rng() % 64)) * (i % 2 ? 1 : -1));

  // The longest texts, such as -9223372036854775808, take 20 characters and a terminating zero.
  char narrow[32];
  wchar_t wide[32];
  for (std::int64_t v : values) {
    SCOPED_TRACE(v);
    // One side is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(cmn::int2ch(v, narrow), ToCharsText(v));
    EXPECT_EQ(cmn::int2ch(v, wide), Widen(ToCharsText(v)));
    const auto u = static_cast<std::uint64_t>(v);
    EXPECT_EQ(cmn::uint2ch(u, narrow), ToCharsText(u));
    EXPECT_EQ(cmn::uint2ch(u, wide), Widen(ToCharsText(u)));
    // The cast keeps the low 32 bits, so 4294967295 is tested here as -1 and 4294967296 as 0.
    const auto v32 = static_cast<std::int32_t>(v);
    EXPECT_EQ(cmn::int2ch(v32, narrow), ToCharsText(v32));
    EXPECT_EQ(cmn::uint2ch(static_cast<std::uint32_t>(v), wide),
              Widen(ToCharsText(static_cast<std::uint32_t>(v))));
  }
  // Types whose width depends on the target reach the right form.
  EXPECT_STREQ(cmn::uint2ch(std::numeric_limits<unsigned long long>::max(), narrow),
               "18446744073709551615");
  EXPECT_STREQ(cmn::int2ch(-5L, narrow), "-5");
  EXPECT_STREQ(cmn::uint2ch(std::size_t{42}, narrow), "42");
  EXPECT_STREQ(cmn::int2ch(static_cast<short>(-7), narrow), "-7");
}

TEST(NumFormatHex, FixedWidthUpperCase) {
  char n[32];
  wchar_t w[32];
  EXPECT_STREQ(cmn::byte2hex(0x0A, n), "0A");
  EXPECT_STREQ(cmn::short2hex(0xBEEF, n), "BEEF");
  EXPECT_STREQ(cmn::short2hex(0x0F, n), "000F");
  EXPECT_STREQ(cmn::int2hex(0x1F, n), "0000001F");
  EXPECT_STREQ(cmn::int2hex(0xFFFFFFFF, n), "FFFFFFFF");
  EXPECT_EQ(std::wstring(cmn::int2hex(0xABCDEF01, w)), L"ABCDEF01");
  EXPECT_EQ(std::wstring(cmn::byte2hex(0xF0, w)), L"F0");
}

TEST(NumFormatHex, BytesToHexRespectsTheOutputSize) {
  const unsigned char data[4] = {0xDE, 0xAD, 0x01, 0xEF};
  struct Case {
    std::size_t count, outSize;
    const char* expected;
  };
  // A size counts the terminating zero and only whole bytes are written, so 8 leaves room for (8 -
  // 1) / 2 = 3 bytes, and 2 for none. A size of 0 means no limit, and the caller must then provide
  // 2 * count + 1 characters.
  const Case cases[] = {{4, 8, "DEAD01"}, {4, 0, "DEAD01EF"}, {4, 9, "DEAD01EF"}, {4, 2, ""},
                        {4, 3, "DE"},     {0, 0, ""},         {2, 0, "DEAD"}};
  for (const auto& c : cases) {
    char n[16];
    wchar_t w[16];
    // The filler makes a missing terminating zero show, above all in the rows that expect an empty
    // text.
    std::memset(n, 'x', sizeof n);
    EXPECT_STREQ(cmn::bytes2hex(data, c.count, n, c.outSize), c.expected)
        << c.count << "/" << c.outSize;
    EXPECT_EQ(std::wstring(cmn::bytes2hex(data, c.count, w, c.outSize)), Widen(c.expected));
  }
  char untouched[4] = "abc";
  // Without input data nothing is written, not even a terminating zero, and the output pointer
  // comes back as it was.
  EXPECT_EQ(cmn::bytes2hex(nullptr, 4, untouched, 0), untouched);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(cmn::bytes2hex(data, 4, static_cast<char*>(nullptr), 0), nullptr);
}

enum class NumberParser { Ch2Uint, Ch2Int, Hex2Uint, Hex2Int, Str2Uint, Str2Int };

struct ParseCase {
  NumberParser parser;
  const char* text;
  bool ok;
  // Sixty-four bits hold the results of both the signed and the unsigned 32-bit parsers.
  std::int64_t out;  // expected output, starting from the sentinel 77
};

template <class C>
bool RunParser(NumberParser p, const C* text, std::int64_t& out) {
  // Both variables start at 77, and the output is copied whether or not the parser succeeds. An
  // unchanged 77 therefore shows that the parser left its output alone.
  std::uint32_t u = 77;
  std::int32_t s = 77;
  bool ok = false;
  switch (p) {
    case NumberParser::Ch2Uint:
      ok = cmn::ch2uint(u, text);
      out = u;
      break;
    case NumberParser::Hex2Uint:
      ok = cmn::hex2uint(u, text);
      out = u;
      break;
    case NumberParser::Str2Uint:
      ok = cmn::str2uint(u, text);
      out = u;
      break;
    case NumberParser::Ch2Int:
      ok = cmn::ch2int(s, text);
      out = s;
      break;
    case NumberParser::Hex2Int:
      ok = cmn::hex2int(s, text);
      out = s;
      break;
    case NumberParser::Str2Int:
      ok = cmn::str2int(s, text);
      out = s;
      break;
  }
  return ok;
}

TEST(NumFormatParse, StrictWholeTextWithDocumentedOutputOnFailure) {
  using P = NumberParser;
  // On failure the unsigned and hex parsers keep what they had read: 4294967296 stops before its
  // last digit and leaves 429496729. The signed decimal form leaves the output untouched instead.
  // Empty text is 0 in decimal but a failure in hex. The str forms take hex only after a leading
  // 0x, so 012 is twelve, and a sign before 0x fails.
  const ParseCase cases[] = {
      {P::Ch2Uint, "0", true, 0},
      {P::Ch2Uint, "", true, 0},
      {P::Ch2Uint, "4294967295", true, 4294967295},
      {P::Ch2Uint, "4294967296", false, 429496729},
      {P::Ch2Uint, "80a", false, 80},
      {P::Ch2Uint, "+1", false, 0},
      {P::Ch2Uint, " 1", false, 0},
      {P::Ch2Int, "-2147483648", true, -2147483648LL},
      {P::Ch2Int, "+2147483647", true, 2147483647},
      {P::Ch2Int, "2147483648", false, 77},
      {P::Ch2Int, "-2147483649", false, 77},
      {P::Ch2Int, "4294967296", false, 77},
      {P::Ch2Int, "-", true, 0},
      {P::Ch2Int, "", true, 0},
      {P::Ch2Int, "12x", false, 77},
      {P::Hex2Uint, "fFa0", true, 0xFFA0},
      {P::Hex2Uint, "00000000FFFFFFFF", true, 0xFFFFFFFF},
      {P::Hex2Uint, "100000000", false, 0x10000000},
      {P::Hex2Uint, "12g", false, 0x12},
      {P::Hex2Uint, "", false, 77},
      {P::Hex2Uint, "0x1", false, 0},
      {P::Hex2Int, "FFFFFFFF", true, -1},
      {P::Hex2Int, "", false, 77},
      {P::Str2Uint, "4294967295", true, 4294967295},
      {P::Str2Uint, "4294967296", false, 429496729},
      {P::Str2Uint, "0x1F", true, 31},
      {P::Str2Uint, "0XaB", true, 0xAB},
      {P::Str2Uint, "0x", false, 77},
      {P::Str2Uint, "0X", false, 77},
      {P::Str2Uint, "80a", false, 80},
      {P::Str2Uint, "", true, 0},
      {P::Str2Int, "-2147483648", true, -2147483648LL},
      {P::Str2Int, "2147483648", false, 77},
      {P::Str2Int, "4294967296", false, 77},
      {P::Str2Int, "0x80000000", true, -2147483648LL},
      {P::Str2Int, "0x100000000", false, 0x10000000},
      {P::Str2Int, "-0x10", false, 77},
      {P::Str2Int, "012", true, 12},
      {P::Str2Int, "0x", false, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "parser " << static_cast<int>(c.parser) << " text '" << c.text << "'");
    std::int64_t out = 0;
    EXPECT_EQ(RunParser(c.parser, c.text, out), c.ok);
    EXPECT_EQ(out, c.out);
    const std::wstring wide = Widen(c.text);
    EXPECT_EQ(RunParser(c.parser, wide.c_str(), out), c.ok);
    EXPECT_EQ(out, c.out);
  }
  // A null text fails and must leave the earlier value in place.
  std::uint32_t u = 5;
  EXPECT_FALSE(cmn::ch2uint(u, static_cast<const char*>(nullptr)));
  EXPECT_EQ(u, 5u);
}

TEST(NumFormatParse, HexBytes) {
  EXPECT_EQ(cmn::hex2byte("A"), 10);
  EXPECT_EQ(cmn::hex2byte("G1"), 0);
  EXPECT_EQ(cmn::hex2byte("ff"), 255);
  // Reading stops at the first character that is not a hex digit, so 7z gives 7 and G1 gives 0.
  EXPECT_EQ(cmn::hex2byte("7z"), 7);
  EXPECT_EQ(cmn::hex2byte(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(cmn::hex2byte(L"1e"), 0x1E);
  // The first pair of digits is the lowest byte, as in a little-endian memory dump.
  EXPECT_EQ(cmn::hex2byte4("78563412"), 0x12345678u);
  EXPECT_EQ(cmn::hex2byte4(L"FF000080"), 0x800000FFu);

  // Texts shorter than eight characters, each in a buffer of its own size
  // so that a read past the terminating zero shows.
  struct Short {
    const char* text;
    std::uint32_t value;
  };
  // A single digit left at the end forms a byte by itself: 12345 splits into 12, 34 and 5, which
  // gives 0x053412.
  const Short shorts[] = {{"", 0},
                          {"7", 7},
                          {"12", 0x12},
                          {"123", 0x0312},
                          {"12345", 0x053412},
                          {"1234567", 0x07563412}};
  for (const auto& c : shorts) {
    const std::vector<char> narrow(c.text, c.text + std::strlen(c.text) + 1);
    const std::wstring wideText = Widen(c.text);
    const std::vector<wchar_t> wide(wideText.c_str(), wideText.c_str() + wideText.size() + 1);
    EXPECT_EQ(cmn::hex2byte4(narrow.data()), c.value) << c.text;
    EXPECT_EQ(cmn::hex2byte4(wide.data()), c.value) << c.text;
  }
}

TEST(NumFormatFloat, TextForms) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers get a .0, and the sign of negative zero is kept. Plain notation is expected from
  // 0.000001 up to 1e15, while 1e-7 and 1e16 take an exponent, written without a plus sign or
  // leading zeros.
  const Case cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {1e21, "1e21"},
      {123456.789, "123456.789"},
      {0.000123, "0.000123"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {1.5e-10, "1.5e-10"},
      {123.0, "123.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-1.7976931348623157e-300, "-1.7976931348623157e-300"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    char n[32];
    wchar_t w[32];
    EXPECT_STREQ(cmn::float2ch(c.value, n), c.text);
    EXPECT_EQ(std::wstring(cmn::float2ch(c.value, w)), Widen(c.text));
    // float2ch_end returns the end of the text, where float2ch returns its start, so the pair of
    // pointers bounds the string.
    EXPECT_EQ(std::wstring(w, cmn::float2ch_end(c.value, w)), Widen(c.text));
    EXPECT_EQ(cmn::float2str(c.value), c.text);
    EXPECT_EQ(cmn::float2wstr(c.value), Widen(c.text));
  }
}

// Comparing the bits tells -0.0 from 0.0, which the operator == treats as equal.
std::uint64_t Bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(NumFormatFloat, RandomDoublesReadBackBitExactly) {
  std::mt19937_64 rng(2024);
  std::uniform_int_distribution<int> smallInt(-1000000, 1000000);
  char buf[32];
  wchar_t wide[32];
  int checked = 0;
  while (checked < 1000000) {
    const std::uint64_t bits = rng();
    double d;
    switch (checked % 4) {
      case 0:  // any pattern
      case 1:
        std::memcpy(&d, &bits, sizeof d);
        break;
      case 2:
        d = smallInt(rng) / 1000.0;
        break;  // short decimals
      default:
        // The exponent runs from -1074 to 2097 - 1074 = 1023, which covers each power of two a
        // double can hold, subnormal ones included.
        d = std::ldexp(1.0, static_cast<int>(bits % 2098) - 1074);
        break;  // powers of two
    }
    // Infinities and NaN are drawn again without being counted, so the loop still ends with a
    // million finite values checked.
    if (!std::isfinite(d)) continue;
    cmn::float2ch(d, buf);
    // The longest text has 25 characters: a sign, the start 0.00000 with 7, and 17 digits.
    // Exponent forms need at most 24, as in -2.2250738585072014e-308.
    ASSERT_LT(std::strlen(buf), 26u) << buf;
    const double back = std::strtod(buf, nullptr);
    ASSERT_EQ(Bits(back), Bits(d)) << buf;
    ASSERT_EQ(std::wstring(wide, cmn::float2ch_end(d, wide)), Widen(buf));
    ++checked;
  }
}

}  // namespace
