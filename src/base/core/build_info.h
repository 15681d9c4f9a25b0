#pragma once
// What a build says about itself: the banner (program name, version, build
// date and time, platform and compiler) and the source revision it was made
// from. Both are fixed when the program is built.
//
// Thread contract: any thread.

namespace build {

// e.g. "unit_main 1.0.0 Jul  1 2025 12:00:00 Linux armv7l GCC 12.2.0"
extern wchar_t const* const wversion_string;
// 40 hexadecimal digits (zeros when the build had no revision at hand).
extern wchar_t const* const wcommit_hash_string;

}  // namespace build
