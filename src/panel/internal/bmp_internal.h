#pragma once
// Shared by the image module's files: its messages (one line each on
// standard output, printed only while the warning switch is on) and the
// header reader.

#include <cstdint>
#include <span>
#include <string_view>

struct BMFH;
struct BMIH;

namespace bmp_internal {

// Prints the line and a newline when warnings are on.
void Say(std::string_view line);
// The indents of continuation lines: under the text after "BMP Warning: "
// and after "BMP Error: ".
inline constexpr std::string_view kWarningIndent = "                 ";
inline constexpr std::string_view kErrorIndent = "               ";

inline constexpr std::size_t kFileHeaderBytes = 14;
inline constexpr std::size_t kInfoHeaderBytes = 40;

// The two headers from the start of a file; false when it is shorter than
// both.
bool ParseHeaders(std::span<std::uint8_t const> bytes, BMFH& fileHeader, BMIH& infoHeader);

inline std::uint16_t Le16(std::uint8_t const* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(std::uint8_t const* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace bmp_internal
