#include "base/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf_locale.h"

namespace {

// Converts with glibc's iconv; empty optional-like flag when the converter
// is not available.
bool IconvConvert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return r != static_cast<size_t>(-1);
}

std::wstring BytesToWide(const std::string& bytes) {
  std::wstring w(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(w.data(), bytes.data(), w.size() * sizeof(wchar_t));
  return w;
}

std::string WideToBytes(const std::wstring& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

// Plain ASCII before a case puts it on either side of the converters'
// 8-character steps and of the 512-unit pieces they build their output in.
constexpr std::size_t kPrefixLengths[] = {0, 7, 8, 9, 510, 511, 512, 513};

TEST(TextUtf8, EncodesEachCharacterAndReplacesWhatIsNoCodePoint) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {L"", ""},
      {L"plain", "plain"},
      {L"\u00C4", "\xC3\x84"},
      {L"\u20AC", "\xE2\x82\xAC"},
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
      // Beyond U+10FFFF: one replacement character, the rest of the text stays.
      {std::wstring(L"a") + static_cast<wchar_t>(0x110000) + L"b", "a\xEF\xBF\xBD" "b"},
      {std::wstring(1, static_cast<wchar_t>(0xFFFFFFFFu)), "\xEF\xBF\xBD"},
      // A surrogate pair from elsewhere is the one code point it stands for.
      {std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}, "\xF0\x9F\x98\x80"},
      // Lone surrogates are not characters.
      {std::wstring{L'x', static_cast<wchar_t>(0xD83D), L'y'}, "x\xEF\xBF\xBDy"},
      {std::wstring{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (std::size_t prefix : kPrefixLengths) {
    for (const auto& c : cases) {
      EXPECT_EQ(text::UTF16_UTF8(std::wstring(prefix, L'a') + c.wide), std::string(prefix, 'a') + c.utf8)
          << "after " << prefix << " ASCII characters";
    }
  }
}

TEST(TextUtf8, DecodesMalformedInputOneQuestionMarkPerBrokenSequence) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const std::vector<Case> cases = {
      {"", L""},
      {"A\xC3", L"A"},                       // cut off by the end: dropped
      {"\xF0\x9F\x98", L""},
      {"A\xFF" "B", L"A?B"},
      {"\xD0\x90\xFF", L"\u0410?"},          // the valid letter is kept
      {"\x80" "a", L"?a"},                   // stray continuation byte
      {"\xC0\xAF", L"??"},                   // overlong two-byte form
      {"\xC1\xBF", L"??"},
      {"\xE0\x80\xAF", L"???"},              // overlong three-byte form
      {"\xF0\x80\x80\xAF", L"????"},         // overlong four-byte form
      {"\xF4\x90\x80\x80", L"????"},         // above U+10FFFF
      {"\xF5\x80", L"??"},
      {"\xE2\x82" "A", L"?A"},               // sequence broken inside the text
      {"\xF0\x9F\x98" "x\xC3\xA4", L"?x\u00E4"},
      {"\xED\xA0\x80" "z", L"?z"},           // lone high surrogate
      {"\xED\xB0\x80", L"?"},                // lone low surrogate
      {"\xED\xA0\xBD\xED\xB8\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},  // joined pair
      {"\xEF\xBB\xBF" "x", L"\uFEFFx"},      // byte-order mark kept
      {"\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
  };
  for (std::size_t prefix : kPrefixLengths) {
    for (const auto& c : cases) {
      EXPECT_EQ(text::UTF8_UTF16(std::string(prefix, 'a') + c.utf8), std::wstring(prefix, L'a') + c.wide)
          << "input of " << c.utf8.size() << " bytes after " << prefix << " ASCII bytes";
    }
  }
}

TEST(TextUtf8, EveryCodePointRoundTripsAndMatchesIconv) {
  std::wstring all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<wchar_t>(c));
  }
  const std::string utf8 = text::UTF16_UTF8(all);
  EXPECT_EQ(text::UTF8_UTF16(utf8), all);

  std::string reference;
  ASSERT_TRUE(IconvConvert("UTF-8", "WCHAR_T", WideToBytes(all), reference));
  EXPECT_EQ(utf8, reference);
}

TEST(TextAscii, WidensBytesAndMarksTheRest) {
  const std::string in = "a\x7F\xE9z";
  const std::wstring expected = L"a\x7F?z";
  EXPECT_EQ(text::ASCII_UTF16(in), expected);
  std::wstring appended = L">";
  text::ASCII_UTF16(in, appended);
  EXPECT_EQ(appended, L">" + expected);
  std::wostringstream stream;
  text::ASCII_UTF16(in, stream);
  EXPECT_EQ(stream.str(), expected);
}

struct CodePage {
  const char* iconvName;
  std::wstring (*decode)(std::string_view);
  std::string (*encode)(std::wstring_view);
  std::vector<int> mappedBytes;  // bytes the code page maps besides 0x20..0x7F
};

std::vector<int> Range(int from, int to, std::vector<int> more = {}) {
  for (int b = from; b <= to; ++b) more.push_back(b);
  return more;
}

TEST(TextCodePages, AgreeWithIconvOnTheMappedRange) {
  const std::vector<CodePage> pages = {
      {"CP1251", text::W1251_UTF16, text::UTF16_W1251, Range(0xC0, 0xFF, {0xA7, 0xA8, 0xB8, 0xB9})},
      {"CP866", text::CP866_UTF16, text::UTF16_CP866, Range(0xE0, 0xEF, Range(0x80, 0xAF))},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.iconvName);
    std::vector<bool> mapped(256, false);
    for (int b = 0x20; b <= 0x7F; ++b) mapped[b] = true;
    for (int b : page.mappedBytes) mapped[b] = true;

    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
    const std::wstring decoded = page.decode(allBytes);
    ASSERT_EQ(decoded.size(), 256u);
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      if (!mapped[b]) {
        EXPECT_EQ(decoded[b], L'?') << "byte " << b;
        continue;
      }
      std::string reference;
      ASSERT_TRUE(IconvConvert("WCHAR_T", page.iconvName, one, reference)) << "byte " << b;
      EXPECT_EQ(std::wstring(1, decoded[b]), BytesToWide(reference)) << "byte " << b;
      EXPECT_EQ(page.encode(std::wstring(1, decoded[b])), one) << "byte " << b;
    }
  }
}

TEST(TextCodePages, UnmappedCharactersBecomeQuestionMarks) {
  EXPECT_EQ(text::UTF16_W1251(L"\u0401\u043B\u043A\u0430"), "\xA8\xEB\xEA\xE0");
  EXPECT_EQ(text::W1251_UTF16("\xA8\xB8\xB9"), L"\u0401\u0451\u2116");
  EXPECT_EQ(text::UTF16_W1251(L"\t\u00E4\u20AC"), "???");
  EXPECT_EQ(text::UTF16_W1251(std::wstring(1, static_cast<wchar_t>(0xFFFFFFFFu))), "?");
  EXPECT_EQ(text::W1251_UTF16("\x09\x80\x98"), L"???");
  EXPECT_EQ(text::UTF16_CP866(L"\u044F\u0401\u0451\n"), "\xEF???");
  EXPECT_EQ(text::CP866_UTF16("\xB0\xF0\x1F"), L"???");
}

TEST(TextCase, MapsLettersOfEveryAlphabetOneToOne) {
  std::string message;
  ASSERT_TRUE(text::CheckUtf8Locale(&message));
  EXPECT_EQ(message, "Init UTF-8 locale OK : Selected Locale: C.UTF-8");
  EXPECT_TRUE(text::CheckUtf8Locale(nullptr));
  EXPECT_TRUE(text::GetUtfLocale().utf8);

  EXPECT_EQ(text::ToLower(L"Hello \u00C4\u0401\u0416 \u03A9 1!"), L"hello \u00E4\u0451\u0436 \u03C9 1!");
  EXPECT_EQ(text::ToUpper(L"hello \u00E4\u0451\u0436 \u03C9 1!"), L"HELLO \u00C4\u0401\u0416 \u03A9 1!");
  std::wstring s = L"\u0416x";
  text::TransformToLower(s);
  EXPECT_EQ(s, L"\u0436x");
  text::TransformToUpper(s);
  EXPECT_EQ(s, L"\u0416X");
  EXPECT_EQ(text::ToLowerUtf8("\xC3\x84" "B\xFF"), "\xC3\xA4" "b?");
  EXPECT_EQ(text::ToUpperUtf8("\xD0\xB6z"), "\xD0\x96Z");
}

}  // namespace
