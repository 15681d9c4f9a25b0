// The UTF-8 converters' 64-bit word runs against the per-character code that
// 32-bit targets (the device) run: on every text, well-formed or not, both
// must give the same result.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "base/text/text_scalar.h"

namespace {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((state_ >> 33) % n);
  }

 private:
  std::uint64_t state_;
};

// A code point of one script: the runs take different ways for ASCII, for
// two-byte and three-byte characters, and leave the rest to the character
// code.
char32_t CodePoint(unsigned script, Rng& rng) {
  switch (script) {
    case 0:
      return 0x20 + rng.Below(0x5F);  // ASCII
    case 1:
      return 0x410 + rng.Below(0x40);  // Cyrillic, two bytes
    case 2:
      return 0x80 + rng.Below(0x780);  // any two-byte character
    case 3:
      return 0x4E00 + rng.Below(0x5000);  // CJK, three bytes
    case 4:
      return 0x800 + rng.Below(0xD000);  // three bytes up to the surrogates
    case 5:
      return 0xE000 + rng.Below(0x2000);  // three bytes past them
    default:
      return 0x10000 + rng.Below(0x100000);  // four bytes
  }
}

void PutUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Broken UTF-8: stray continuation bytes, invalid lead bytes, overlong
// forms, encoded surrogates, values past U+10FFFF and cut-off sequences.
const char* const kBrokenBytes[] = {
    "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
    "\xF8", "\xFF", "\xC3",     "\xE2\x82", "\xF0\x9F\x98"};

// Wide units that are no character: lone surrogates, values past U+10FFFF
// and negative ones; and a surrogate pair, which stands for one.
const std::uint32_t kBrokenUnits[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x110000, 0xFFFFFFFF};

// Runs of one script, of random length, with a broken piece now and then;
// long enough now and then to cross the converters' 512-unit pieces.
void MakeText(Rng& rng, std::string& utf8, std::wstring& wide) {
  utf8.clear();
  wide.clear();
  const std::uint32_t runs = 1 + rng.Below(rng.Below(10) == 0 ? 60 : 8);
  for (std::uint32_t r = 0; r < runs; ++r) {
    const unsigned script = rng.Below(7);
    const std::uint32_t length = 1 + rng.Below(rng.Below(4) == 0 ? 40 : 12);
    for (std::uint32_t i = 0; i < length; ++i) {
      const char32_t c = CodePoint(script, rng);
      PutUtf8(c, utf8);
      wide += static_cast<wchar_t>(c);
    }
    if (rng.Below(5) == 0) utf8 += kBrokenBytes[rng.Below(std::size(kBrokenBytes))];
    if (rng.Below(5) == 0) {
      if (rng.Below(3) == 0) {
        wide += static_cast<wchar_t>(0xD83D);
        wide += static_cast<wchar_t>(0xDE00);
      } else {
        wide += static_cast<wchar_t>(kBrokenUnits[rng.Below(std::size(kBrokenUnits))]);
      }
    }
  }
}

TEST(TextWordRuns, GiveWhatThePerCharacterCodeGives) {
  if (!text::detail::HasWordRuns())
    GTEST_SKIP() << "the converters have no word runs on this target or in this build";
  Rng rng(20240601);
  std::string utf8;
  std::wstring wide;
  int failures = 0;
  for (int round = 0; round < 3000 && failures < 5; ++round) {
    MakeText(rng, utf8, wide);
    // Every start within a word, so that the runs meet each character at
    // each of its possible places.
    for (std::size_t skip = 0; skip < 8 && skip <= utf8.size(); ++skip) {
      const std::string_view bytes = std::string_view(utf8).substr(skip);
      if (text::UTF8_UTF16(bytes) != text::detail::ScalarUTF8_UTF16(bytes)) {
        ++failures;
        ADD_FAILURE() << "decoding differs, round " << round << ", skip " << skip;
      }
    }
    for (std::size_t skip = 0; skip < 4 && skip <= wide.size(); ++skip) {
      const std::wstring_view units = std::wstring_view(wide).substr(skip);
      if (text::UTF16_UTF8(units) != text::detail::ScalarUTF16_UTF8(units)) {
        ++failures;
        ADD_FAILURE() << "encoding differs, round " << round << ", skip " << skip;
      }
    }
  }
}

}  // namespace
