// Fuzz target for the JSON parser: whatever the bytes, parsing must not
// crash, the UTF-8 and wide entry points must agree, feeding one character
// at a time must agree with feeding the whole text, and an accepted tree
// must write, read back and copy to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/json/json_parser.h"
#include "base/json/json_value.h"
#include "base/text/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::wstring Text(const JSON::Value& v) {
  try {
    return v.GetString();
  } catch (const JSON::Exception&) {
    return L"<undefined>";
  }
}

// One character at a time, up to the first error or complete value.
bool FeedPerChar(const std::wstring& text, JSON::Value& root) {
  JSON::ParsingBuilder builder(&root);
  JSON::Parser parser(&builder);
  try {
    for (wchar_t c : text) {
      if (c == L'\0') break;
      if (!parser.Parse(static_cast<unsigned int>(c)) || parser.IsFinalState()) break;
    }
    if (!parser.IsError() && !parser.IsFinalState()) parser.ParseEndStream();
  } catch (const JSON::Exception&) {
    return false;
  }
  return parser.IsFinalState();
}

void CheckWide(const std::wstring& wide) {
  JSON::Value whole;
  const bool ok = JSON::Value::Parse(wide, whole);
  JSON::Value single;
  Check(FeedPerChar(wide, single) == ok);
  Check(Text(single) == Text(whole));
  if (!ok) return;
  const std::wstring written = whole.GetString();
  JSON::Value again;
  Check(JSON::Value::Parse(written, again));
  Check(again.GetString() == written);
  const JSON::Value copy(whole);
  Check(copy.GetString() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // The bytes as UTF-32 units: surrogates and values above U+10FFFF too.
    std::wstring wide(bytes.size() / 4, L'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 4);
    CheckWide(wide);
    return 0;
  }
  JSON::Value fromUtf8;
  const bool ok = JSON::Value::Parse(bytes, fromUtf8);
  const std::wstring wide = text::UTF8_UTF16(bytes);
  JSON::Value fromWide;
  Check(JSON::Value::Parse(wide, fromWide) == ok);
  Check(Text(fromUtf8) == Text(fromWide));
  CheckWide(wide);
  return 0;
}
