#pragma once
// Builds BMP files byte by byte, with every header field settable, for the
// reader's tests: well-formed files of each kind and files that lie.

#include <cstdint>
#include <optional>
#include <string>

namespace panel_test {

inline std::string Le16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string Le32(std::uint32_t v) {
  return Le16(static_cast<std::uint16_t>(v)) + Le16(static_cast<std::uint16_t>(v >> 16));
}

struct BmpFile {
  std::uint16_t type = 19778;
  std::optional<std::uint32_t> offBits;   // default: right after table and gap
  std::optional<std::uint32_t> infoSize;  // default: 40 + the extra header's length
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::int32_t xPelsPerMeter = 2835;
  std::int32_t yPelsPerMeter = 2835;
  std::string extraHeader;  // after the 40 bytes: a longer header, or the masks
  std::string table;        // colour table bytes
  std::string gap;          // bytes between the table and the pixels
  std::string pixels;       // rows bottom-up, padded

  std::string Bytes() const {
    std::string info = Le32(infoSize.value_or(static_cast<std::uint32_t>(40 + extraHeader.size())));
    info += Le32(static_cast<std::uint32_t>(width)) + Le32(static_cast<std::uint32_t>(height));
    info +=
        Le16(1) + Le16(bits) + Le32(compression) + Le32(static_cast<std::uint32_t>(pixels.size()));
    info += Le32(static_cast<std::uint32_t>(xPelsPerMeter)) +
            Le32(static_cast<std::uint32_t>(yPelsPerMeter)) + Le32(0) + Le32(0);
    std::string const meta = info + extraHeader + table + gap;
    std::uint32_t const off = offBits.value_or(static_cast<std::uint32_t>(14 + meta.size()));
    std::string const body = meta + pixels;
    return Le16(type) + Le32(static_cast<std::uint32_t>(14 + body.size())) + Le32(0) + Le32(off) +
           body;
  }
};

// A table entry in file order.
inline std::string Entry(int red, int green, int blue, int alpha = 0) {
  return std::string{char(blue), char(green), char(red), char(alpha)};
}

}  // namespace panel_test
