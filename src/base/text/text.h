#pragma once
// Conversions between the wide strings used inside the program (UTF-32 in
// std::wstring) and the byte encodings met at its edges: UTF-8, plain ASCII,
// and the two Cyrillic single-byte code pages some devices take.
//
// "UTF16" in the names stands for the wide form; no function reads or writes
// UTF-16 code units. None of them throws on bad input.
//
// Thread contract: any thread.

#include <iosfwd>
#include <string>
#include <string_view>

namespace text {

// Each character as its UTF-8 form. A character above U+10FFFF or a lone
// surrogate becomes U+FFFD; a valid surrogate pair that slipped into the wide
// string is written as the one code point it stands for.
std::string UTF16_UTF8(std::wstring_view src);

// One wide character per code point. Each malformed sequence (stray
// continuation byte, invalid lead byte, overlong form, value above U+10FFFF,
// lone surrogate) becomes one "?" and decoding goes on after it; an
// encoded surrogate pair is joined into its code point; a sequence cut off by
// the end of the input is dropped. A leading byte-order mark is kept.
std::wstring UTF8_UTF16(std::string_view src);

// Bytes 0x00..0x7F unchanged, every other byte "?".
std::wstring ASCII_UTF16(std::string_view src);
void ASCII_UTF16(std::string_view src, std::wstring& appendTo);
void ASCII_UTF16(std::string_view src, std::wostream& out);

// Printable ASCII plus the Russian alphabet (with Ё, ё, the numero sign and
// the section sign for Windows-1251); anything else becomes "?".
std::string UTF16_W1251(std::wstring_view src);
std::wstring W1251_UTF16(std::string_view src);
std::string UTF16_CP866(std::wstring_view src);
std::wstring CP866_UTF16(std::string_view src);

// Simple one-to-one case mapping through the UTF locale (see utf_locale.h).
std::wstring ToLower(std::wstring_view src);
std::wstring ToUpper(std::wstring_view src);
void TransformToLower(std::wstring& s);
void TransformToUpper(std::wstring& s);
std::string ToLowerUtf8(std::string_view src);
std::string ToUpperUtf8(std::string_view src);

// True when the "C.UTF-8" locale could be made; `message`, when given,
// receives the line describing the choice.
bool CheckUtf8Locale(std::string* message);

}  // namespace text
