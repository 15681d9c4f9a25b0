#pragma once
// The UTF-8 converters of text.h without their 64-bit word runs: the code
// that 32-bit targets (the device) run. On the host the word runs replace it,
// so tests compare the two here; a NODE_SCALAR_ONLY build makes the public
// converters these.
//
// Thread contract: any thread.

#include <string>
#include <string_view>

namespace text::detail {

std::string ScalarUTF16_UTF8(std::wstring_view src);
std::wstring ScalarUTF8_UTF16(std::string_view src);
// Whether the public converters use the word runs on this target and build.
bool HasWordRuns();

}  // namespace text::detail
