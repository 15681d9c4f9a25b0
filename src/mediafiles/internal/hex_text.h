#pragma once
// The hexadecimal texts of the element model's byte blocks (command bytes of
// remote commands, day restrictions): written as two lower-case digits a
// byte; read in pieces of two characters, each the way strtol reads base 16
// (leading blanks, a sign, digits of either case up to the first other
// character; no digit reads as 0), keeping the low eight bits, after a first
// piece "0x" that is skipped.
// Thread contract: any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace media::impl {

// -1 for a character that is not a hexadecimal digit.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks as the C locale's isspace sees them; isspace itself is undefined
// for the negative chars of UTF-8 bytes.
inline bool IsCBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Steps `at` over blanks and a sign, as the C library's number readers do;
// true when the sign was "-".
inline bool SkipBlanksAndSign(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsCBlank(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) return text[at++] == '-';
  return false;
}

std::string BytesToLowerHex(const std::uint8_t* bytes, std::size_t count);

// At most `limit` bytes, in text order.
std::vector<std::uint8_t> HexPiecesToBytes(std::string_view text,
                                           std::size_t limit = std::string_view::npos);

}  // namespace media::impl
