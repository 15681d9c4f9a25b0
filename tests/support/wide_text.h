#pragma once
// UTF-8 test literals turned into the wide paths and texts the file and text
// interfaces take.
//
// Thread contract: any thread.

#include <string>

#include "base/text/text.h"

namespace test_support {

inline std::wstring W(std::string const& text) { return text::UTF8_UTF16(text); }

}  // namespace test_support
