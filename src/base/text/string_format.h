#pragma once
// printf-style formatting into a string of bounded length, for log lines.
// Results are cut to their first 2046 characters; a formatting error (for
// example a wide text that the current locale cannot represent in narrow
// form) gives an empty string.
//
// Thread contract: any thread.

#include <string>

std::wstring wstring_format(const wchar_t* format, ...);
std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
