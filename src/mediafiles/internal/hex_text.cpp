/*
 * Writes byte blocks as hexadecimal text and reads them back piece by piece, leaving out what
 * exceeds the caller's limit.
 */
#include "mediafiles/internal/hex_text.h"

namespace media::impl {
namespace {

// The piece "1g" gives 1, "g1" gives 0 and "-1" gives 0xFF.
std::uint8_t PieceValue(std::string_view piece) {
  std::size_t i = 0;
  const bool negative = SkipBlanksAndSign(piece, i);
  unsigned value = 0;
  for (; i < piece.size() && HexDigitValue(piece[i]) >= 0; ++i)
    value = value * 16 + static_cast<unsigned>(HexDigitValue(piece[i]));
  // Two's complement of a negative number, as the C library gives it.
  return static_cast<std::uint8_t>(negative ? 0u - value : value);
}

}  // namespace

std::string BytesToLowerHex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::vector<std::uint8_t> HexPiecesToBytes(std::string_view text, std::size_t limit) {
  std::vector<std::uint8_t> bytes;
  // Only the lower-case prefix is skipped: "0X1F" reads as the bytes 0x00 and 0x1F.
  std::size_t at = text.substr(0, 2) == "0x" ? 2 : 0;
  // An odd length leaves a last piece of one character: "abc" gives 0xAB and 0x0C.
  for (; at < text.size() && bytes.size() < limit; at += 2)
    bytes.push_back(PieceValue(text.substr(at, 2)));
  return bytes;
}

}  // namespace media::impl
