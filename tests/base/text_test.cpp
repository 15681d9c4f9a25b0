/*
 * Checks the text conversions between wide strings and UTF-8, ASCII and two Cyrillic code pages,
 * and the case mapping. Expected results come from hand-written tables and, as an independent
 * reference, from iconv. The UTF-8 tests go from single cases to every code point, and then insert
 * awkward pieces into running text at many places, since a converter that works in steps can fail
 * at one offset and pass at another. Wide strings here hold one code point per element, so an
 * index into one is also a character number.
 */
#include "base/text/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/text/utf_locale.h"

namespace {

// Converts with glibc's iconv; empty optional-like flag when the converter
// is not available.
bool IconvConvert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open reports failure with the value -1 cast to its handle type, not with null.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four output bytes per input byte cover the widest case used here, one code page byte becoming
  // one 4-byte wchar_t; 16 more leave room for empty or tiny input.
  out.assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv lowers dstLeft by what it wrote, so the difference is the length of the output.
  out.resize(out.size() - dstLeft);
  // On malformed input iconv returns -1, and out then holds only the part converted before it.
  return r != static_cast<size_t>(-1);
}

std::wstring BytesToWide(const std::string& bytes) {
  std::wstring w(bytes.size() / sizeof(wchar_t), L'\0');
  // The bytes are copied rather than read through a cast pointer, because a string's buffer need
  // not be aligned for wchar_t. Bytes short of a whole wchar_t at the end are dropped.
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
      {std::wstring(L"a") + static_cast<wchar_t>(0x110000) + L"b",
       "a\xEF\xBF\xBD"
       "b"},
      {std::wstring(1, static_cast<wchar_t>(0xFFFFFFFFu)), "\xEF\xBF\xBD"},
      // A surrogate pair from elsewhere is the one code point it stands for.
      {std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)},
       "\xF0\x9F\x98\x80"},
      // Lone surrogates are not characters.
      {std::wstring{L'x', static_cast<wchar_t>(0xD83D), L'y'}, "x\xEF\xBF\xBDy"},
      {std::wstring{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // With a prefix of 511, for example, the first byte of a two-byte character is the last of the
  // first 512 output bytes and its second byte is the first of the next 512.
  for (std::size_t prefix : kPrefixLengths) {
    for (const auto& c : cases) {
      EXPECT_EQ(text::UTF16_UTF8(std::wstring(prefix, L'a') + c.wide),
                std::string(prefix, 'a') + c.utf8)
          << "after " << prefix << " ASCII characters";
    }
  }
}

// The number of question marks follows from where a sequence breaks. A correct beginning that is
// then interrupted gives one for all its bytes, so E2 82 before a letter is one mark. Where the
// second byte already rules the sequence out, each byte counts alone, so F4 90 80 80 gives four.
// An encoded lone surrogate is one mark for its three bytes, and a correct beginning cut off by
// the end of the input gives nothing.
TEST(TextUtf8, DecodesMalformedInputOneQuestionMarkPerBrokenSequence) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\xFF"
  // followed by "B" in a separate literal is two bytes, while written together they would be one
  // escape.
  const std::vector<Case> cases = {
      {"", L""},
      {"A\xC3", L"A"},  // cut off by the end: dropped
      {"\xF0\x9F\x98", L""},
      {"A\xFF"
       "B",
       L"A?B"},
      {"\xD0\x90\xFF", L"\u0410?"},  // the valid letter is kept
      {"\x80"
       "a",
       L"?a"},              // stray continuation byte
      {"\xC0\xAF", L"??"},  // overlong two-byte form
      {"\xC1\xBF", L"??"},
      {"\xE0\x80\xAF", L"???"},       // overlong three-byte form
      {"\xF0\x80\x80\xAF", L"????"},  // overlong four-byte form
      {"\xF4\x90\x80\x80", L"????"},  // above U+10FFFF
      {"\xF5\x80", L"??"},
      {"\xE2\x82"
       "A",
       L"?A"},  // sequence broken inside the text
      {"\xF0\x9F\x98"
       "x\xC3\xA4",
       L"?x\u00E4"},
      {"\xED\xA0\x80"
       "z",
       L"?z"},                 // lone high surrogate
      {"\xED\xB0\x80", L"?"},  // lone low surrogate
      {"\xED\xA0\xBD\xED\xB8\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},  // joined pair
      {"\xEF\xBB\xBF"
       "x",
       L"\uFEFFx"},  // byte-order mark kept
      {"\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
  };
  for (std::size_t prefix : kPrefixLengths) {
    for (const auto& c : cases) {
      EXPECT_EQ(text::UTF8_UTF16(std::string(prefix, 'a') + c.utf8),
                std::wstring(prefix, L'a') + c.wide)
          << "input of " << c.utf8.size() << " bytes after " << prefix << " ASCII bytes";
    }
  }
}

TEST(TextUtf8, EveryCodePointRoundTripsAndMatchesIconv) {
  std::wstring all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are left out because they do not round-trip: a lone one is encoded as the
    // replacement character.
    if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<wchar_t>(c));
  }
  const std::string utf8 = text::UTF16_UTF8(all);
  EXPECT_EQ(text::UTF8_UTF16(utf8), all);

  std::string reference;
  // The round trip alone would also pass if encoder and decoder shared the same mistake; comparing
  // the bytes with iconv rules that out.
  ASSERT_TRUE(IconvConvert("UTF-8", "WCHAR_T", WideToBytes(all), reference));
  EXPECT_EQ(utf8, reference);
}

// Texts of every script the decoder has runs for, long enough for them, as
// UTF-8 and as the wide string they stand for.
struct Sample {
  std::string utf8;
  std::wstring wide;
};

// Returns the short samples first and then a long form of each, with the UTF-8 and the wide text
// always describing the same characters.
std::vector<Sample> RunSamples() {
  std::vector<Sample> samples = {
      {"The quick brown fox jumps over the lazy dog, 0123456789 times.",
       L"The quick brown fox jumps over the lazy dog, 0123456789 times."},
      {"Gr\xC3\xB6\xC3\x9F"
       "en\xC3\xA4nderung f\xC3\xBCr Fenster: \xC3\xA0 la carte, "
       "\xC3\xA7"
       "a va? \xC3\x86r\xC3\xB8",
       L"Gr\u00F6\u00DFen\u00E4nderung f\u00FCr Fenster: \u00E0 la carte, \u00E7a va? "
       L"\u00C6r\u00F8"},
      {"\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
       "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 "
       "\xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA, "
       "\xD0\xB4\xD0\xB0 "
       "\xD0\xB2\xD1\x8B\xD0\xBF\xD0\xB5\xD0\xB9 \xD1\x87\xD0\xB0\xD1\x8E 42.",
       L"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
       L"\u043C\u044F\u0433\u043A\u0438\u0445 \u0431\u0443\u043B\u043E\u043A, \u0434\u0430 "
       L"\u0432\u044B\u043F\u0435\u0439 \u0447\u0430\u044E 42."},
      {"\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE5\xB7\xB2\xE8\xBF\x9E\xE6\x8E\xA5\xEF\xBC\x8C\xE7"
       "\xAB\xAF\xE5\x8F\xA3"
       "15351\xE3\x80\x82\xE8\xAF\xB7\xE7\xA8\x8D\xE5\x80\x99USB\xE8\xAE\xBE\xE5\xA4\x87\xE6\xAD"
       "\xA3\xE5\x9C\xA8"
       "\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96\xE3\x80\x82",
       L"\u670D\u52A1\u5668\u5DF2\u8FDE\u63A5\uFF0C\u7AEF\u53E315351\u3002\u8BF7\u7A0D\u5019USB"
       L"\u8BBE\u5907"
       L"\u6B63\u5728\u521D\u59CB\u5316\u3002"},
      {"Key \xC3\x84 \xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80 done; "
       "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
       "\xE6\x9C\x8D\xE5\x8A\xA1 ok \xEF\xBF\xBD\xE0\xA0\x80\xDF\xBF\xC2\x80\x7F.",
       std::wstring(L"Key \u00C4 \u0416 \u20AC ") + static_cast<wchar_t>(0x1F600) +
           L" done; \u03A9\u03BC\u03AD\u03B3\u03B1 \u670D\u52A1 ok \uFFFD\u0800\u07FF\u0080\x7F."},
  };
  // The same again, long enough to cross the places where the decoder
  // works in chunks.
  const std::size_t count = samples.size();
  // The loop runs to the count taken beforehand, because each pass adds to the vector and the long
  // forms must not be repeated in turn.
  for (std::size_t i = 0; i < count; ++i) {
    Sample longer;
    // Whole samples are repeated, so no character is split and both forms grow in step. The
    // 62-byte English text, for example, is taken 18 times, which gives 1116 bytes and passes two
    // multiples of 512.
    while (longer.utf8.size() < 1100) {
      longer.utf8 += samples[i].utf8;
      longer.wide += samples[i].wide;
    }
    samples.push_back(longer);
  }
  return samples;
}

// Byte offsets where the characters of valid UTF-8 start, and its end.
std::vector<std::size_t> CharacterStarts(const std::string& utf8) {
  std::vector<std::size_t> starts;
  // The loop runs one past the last byte so that the end is listed too. Continuation bytes have
  // the form 10xxxxxx and are skipped: "a" followed by C3 84 gives 0, 1 and 3. The result
  // therefore has one entry more than there are characters, and entry k is the byte offset of
  // character k.
  for (std::size_t i = 0; i <= utf8.size(); ++i) {
    if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
      starts.push_back(i);
  }
  return starts;
}

TEST(TextUtf8, DecodesWhatBreaksARunAtEveryPlaceInIt) {
  struct Piece {
    std::string utf8;
    std::wstring wide;       // inside the text
    std::wstring wideAtEnd;  // when nothing follows
  };
  const std::wstring emoji(1, static_cast<wchar_t>(0x1F600));
  const std::vector<Piece> pieces = {
      {"\x80", L"?", L"?"},
      {"\xFF", L"?", L"?"},
      {"\xC1\xBF", L"??", L"??"},
      {"\xC2", L"?", L""},  // lead byte without its continuation
      {"\xE4\xB8", L"?", L""},
      {"\xE0\x9F\xBF", L"???", L"???"},  // overlong three-byte form
      {"\xED\xA0\x80", L"?", L"?"},      // lone surrogates
      {"\xED\xB0\x80", L"?", L"?"},
      {"\xED\xA0\xBD\xED\xB8\x80", emoji, emoji},
      {"\xF0\x9F\x98\x80", emoji, emoji},
      {"\xF0\x9F\x98", L"?", L""},
      {"\xF4\x90\x80\x80", L"????", L"????"},
  };
  for (const Sample& sample : RunSamples()) {
    const std::vector<std::size_t> starts = CharacterStarts(sample.utf8);
    // The loops below use one index k for both forms, as starts[k] in the bytes and k in the wide
    // text, which is only valid if these sizes agree.
    ASSERT_EQ(starts.size(), sample.wide.size() + 1);
    ASSERT_EQ(text::UTF8_UTF16(sample.utf8), sample.wide);
    // The short samples are well below 1000 bytes and the repeated ones at least 1100, so the size
    // tells them apart.
    const bool longer = sample.utf8.size() > 1000;
    for (const Piece& piece : pieces) {
      for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t at = starts[k];
        // In the long texts, only around the chunk borders.
        if (longer && !(at % 512 < 40 || at % 512 > 472 || k + 1 == starts.size())) continue;
        // The piece goes in at a character start, so what follows it is never a continuation byte
        // and cannot complete a cut-off piece.
        const std::string input = sample.utf8.substr(0, at) + piece.utf8 + sample.utf8.substr(at);
        // The last start is the end of the text. There an incomplete sequence such as C2 is
        // dropped, while anywhere else it becomes a question mark.
        const bool atEnd = k + 1 == starts.size();
        const std::wstring expected = sample.wide.substr(0, k) +
                                      (atEnd ? piece.wideAtEnd : piece.wide) +
                                      sample.wide.substr(k);
        // An assertion rather than an expectation: the loops try a great many inputs, and one
        // fault would otherwise be reported for a large share of them.
        ASSERT_EQ(text::UTF8_UTF16(input), expected)
            << "piece of " << piece.utf8.size() << " bytes at " << at << " of "
            << sample.utf8.size();
      }
    }
  }
}

TEST(TextUtf8, EncodesEveryKindOfCharacterAtEveryPlaceInARun) {
  struct Piece {
    std::wstring wide;
    std::string utf8;
  };
  auto w = [](std::initializer_list<std::uint32_t> codes) {
    std::wstring s;
    for (std::uint32_t c : codes) s.push_back(static_cast<wchar_t>(c));
    return s;
  };
  // The valid codes lie on both sides of each change in encoded length, such as 7FF with two bytes
  // and 800 with three, and on both sides of the surrogate range, D7FF and E000. The rest must
  // become replacement characters, except the ordered surrogate pair, which is joined.
  const std::vector<Piece> pieces = {
      {w({0x7F}), "\x7F"},
      {w({0x80}), "\xC2\x80"},
      {w({0x7FF}), "\xDF\xBF"},
      {w({0x800}), "\xE0\xA0\x80"},
      {w({0xD7FF}), "\xED\x9F\xBF"},
      {w({0xE000}), "\xEE\x80\x80"},
      {w({0xFFFF}), "\xEF\xBF\xBF"},
      {w({0x10000}), "\xF0\x90\x80\x80"},
      {w({0x10FFFF}), "\xF4\x8F\xBF\xBF"},
      {w({0x110000}), "\xEF\xBF\xBD"},
      {w({0xFFFFFFFF}), "\xEF\xBF\xBD"},
      {w({0xD800}), "\xEF\xBF\xBD"},
      {w({0xDFFF}), "\xEF\xBF\xBD"},
      {w({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {w({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Sample& sample : RunSamples()) {
    const std::vector<std::size_t> starts = CharacterStarts(sample.utf8);
    ASSERT_EQ(text::UTF16_UTF8(sample.wide), sample.utf8);
    const bool longer = sample.utf8.size() > 1000;
    for (const Piece& piece : pieces) {
      for (std::size_t k = 0; k <= sample.wide.size(); ++k) {
        // Places are counted in characters here, not in bytes as in the decoding test: the first 8
        // and the last 7 of every 512, and the end of the text.
        if (longer && !(k % 512 < 8 || k % 512 > 504 || k == sample.wide.size())) continue;
        const std::wstring input = sample.wide.substr(0, k) + piece.wide + sample.wide.substr(k);
        // starts[k] turns the character index into the byte offset of the same place. The samples
        // hold no surrogates, so a lone one inserted here cannot pair with a neighbour.
        const std::string expected =
            sample.utf8.substr(0, starts[k]) + piece.utf8 + sample.utf8.substr(starts[k]);
        ASSERT_EQ(text::UTF16_UTF8(input), expected) << "at " << k << " of " << sample.wide.size();
      }
    }
  }
}

TEST(TextAscii, WidensBytesAndMarksTheRest) {
  // 7F is the last ASCII value and passes unchanged, while E9 is beyond it and becomes a question
  // mark.
  const std::string in = "a\x7F\xE9z";
  const std::wstring expected = L"a\x7F?z";
  EXPECT_EQ(text::ASCII_UTF16(in), expected);
  // The overload that takes a string must append and keep what is already there.
  std::wstring appended = L">";
  text::ASCII_UTF16(in, appended);
  EXPECT_EQ(appended, L">" + expected);
  std::wostringstream stream;
  text::ASCII_UTF16(in, stream);
  EXPECT_EQ(stream.str(), expected);
}

// One code page under test, with its functions held as pointers so that the same checks run for
// every page.
struct CodePage {
  const char* iconvName;
  std::wstring (*decode)(std::string_view);
  std::string (*encode)(std::wstring_view);
  std::vector<int> mappedBytes;  // bytes the code page maps besides 0x20..0x7F
};

// Both ends are included, and the bytes are added after those in more, so calls can be nested to
// join ranges: 80 to AF with E0 to EF gives 48 + 16 = 64 bytes.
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
    // One character per byte is required before the loop may use the byte value as an index.
    ASSERT_EQ(decoded.size(), 256u);
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      // Bytes outside the mapped set must give a question mark even where iconv knows a character
      // for them, so they are not compared with it.
      if (!mapped[b]) {
        EXPECT_EQ(decoded[b], L'?') << "byte " << b;
        continue;
      }
      std::string reference;
      ASSERT_TRUE(IconvConvert("WCHAR_T", page.iconvName, one, reference)) << "byte " << b;
      EXPECT_EQ(std::wstring(1, decoded[b]), BytesToWide(reference)) << "byte " << b;
      // Encoding the decoded character must return the same byte, which checks the reverse
      // direction for each mapped byte.
      EXPECT_EQ(page.encode(std::wstring(1, decoded[b])), one) << "byte " << b;
    }
  }
}

TEST(TextCodePages, UnmappedCharactersBecomeQuestionMarks) {
  EXPECT_EQ(text::UTF16_W1251(L"\u0401\u043B\u043A\u0430"), "\xA8\xEB\xEA\xE0");
  EXPECT_EQ(text::W1251_UTF16("\xA8\xB8\xB9"), L"\u0401\u0451\u2116");
  // The tab lies below 20 and the German letter is not in the page. The euro sign does have a byte
  // in CP1251, but one outside the mapped set, so it is replaced as well.
  EXPECT_EQ(text::UTF16_W1251(L"\t\u00E4\u20AC"), "???");
  EXPECT_EQ(text::UTF16_W1251(std::wstring(1, static_cast<wchar_t>(0xFFFFFFFFu))), "?");
  EXPECT_EQ(text::W1251_UTF16("\x09\x80\x98"), L"???");
  // The first letter is EF, the last byte of the mapped range. Both forms of the next letter
  // follow directly at F0 and F1 and are therefore replaced.
  EXPECT_EQ(text::UTF16_CP866(L"\u044F\u0401\u0451\n"), "\xEF???");
  EXPECT_EQ(text::CP866_UTF16("\xB0\xF0\x1F"), L"???");
}

TEST(TextCase, MapsLettersOfEveryAlphabetOneToOne) {
  std::string message;
  // The locale is checked first because the mappings below include letters outside ASCII. The
  // message is optional, and a null pointer is accepted.
  ASSERT_TRUE(text::CheckUtf8Locale(&message));
  EXPECT_EQ(message, "Init UTF-8 locale OK : Selected Locale: C.UTF-8");
  EXPECT_TRUE(text::CheckUtf8Locale(nullptr));
  EXPECT_TRUE(text::GetUtfLocale().utf8);

  // Latin, Cyrillic and Greek letters change while digits, spaces and punctuation stay as they
  // are.
  EXPECT_EQ(text::ToLower(L"Hello \u00C4\u0401\u0416 \u03A9 1!"),
            L"hello \u00E4\u0451\u0436 \u03C9 1!");
  EXPECT_EQ(text::ToUpper(L"hello \u00E4\u0451\u0436 \u03C9 1!"),
            L"HELLO \u00C4\u0401\u0416 \u03A9 1!");
  std::wstring s = L"\u0416x";
  text::TransformToLower(s);
  EXPECT_EQ(s, L"\u0436x");
  text::TransformToUpper(s);
  EXPECT_EQ(s, L"\u0416X");
  // The malformed byte FF comes back as a question mark, the same replacement the UTF-8 decoder
  // makes.
  EXPECT_EQ(text::ToLowerUtf8("\xC3\x84"
                              "B\xFF"),
            "\xC3\xA4"
            "b?");
  EXPECT_EQ(text::ToUpperUtf8("\xD0\xB6z"), "\xD0\x96Z");
}

}  // namespace
