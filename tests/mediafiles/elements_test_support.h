#pragma once
// Helpers of the element-model tests: JSON documents from text, a scope that
// keeps the media library initialised, random texts, and the command-line
// peers (jq, sqlite3) that skip a test cleanly when they are missing.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "media/format/library_init_term.h"
#include "support/run_command.h"

namespace elements_test {

inline JSON::Value Doc(const std::wstring& text) {
  JSON::Value v;
  EXPECT_TRUE(JSON::Value::Parse(text, v)) << "not JSON: " << text::UTF16_UTF8(text);
  return v;
}

inline std::string Utf8(const std::wstring& text) { return text::UTF16_UTF8(text); }

// One registered library user for a test's scope.
using LibraryUser = media::impl::LibraryInitTerm;

// Whether a program of that name is on the path.
inline bool HaveProgram(const std::string& name) {
  return test_support::RunCommand("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// Texts of valid code points (no surrogates), mostly short, some of
// several scripts, some with the separators the forms use.
class RandomText {
 public:
  explicit RandomText(unsigned seed) : random_(seed) {}

  std::wstring operator()(unsigned maxLength = 12) {
    std::wstring text(random_() % (maxLength + 1), L' ');
    for (wchar_t& c : text) c = Character();
    return text;
  }
  std::uint32_t U32() { return static_cast<std::uint32_t>(random_()); }
  std::uint64_t U64() { return (std::uint64_t{random_()} << 32) | random_(); }
  unsigned Pick(unsigned n) { return static_cast<unsigned>(random_() % n); }
  std::mt19937& Engine() { return random_; }

 private:
  wchar_t Character() {
    static constexpr wchar_t kSpecial[] = L";,{}\"\\/ \t\nDST=0x";
    switch (random_() % 6) {
      case 0:
        return kSpecial[random_() % (std::size(kSpecial) - 1)];
      case 1:
        return static_cast<wchar_t>(0x400 + random_() % 0x60);  // Cyrillic
      case 2:
        return static_cast<wchar_t>(0x1F300 + random_() % 0x100);  // four UTF-8 bytes
      case 3:
        return static_cast<wchar_t>(0xE000 + random_() % 0x1000);  // past the surrogates
      default:
        return static_cast<wchar_t>(0x20 + random_() % 0x5F);
    }
  }

  std::mt19937 random_;
};

}  // namespace elements_test
