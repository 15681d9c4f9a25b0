// The BMP file writer: the file is put together in memory and written at
// once, so a failed write is seen in one place.

#include <cstdio>
#include <string>
#include <vector>

#include "panel/graphics/bmp.h"
#include "panel/internal/bmp_internal.h"

using bmp_internal::Say;

namespace {

// Collects the file in memory, low byte first whatever the machine's own byte order. The capacity
// only avoids reallocation; it is not a limit.
class ByteSink {
 public:
  explicit ByteSink(std::size_t capacity) { bytes_.reserve(capacity); }
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Pixel(RGBApixel const& p, bool alpha) {
    U8(p.blue);
    U8(p.green);
    U8(p.red);
    if (alpha) U8(p.alpha);
  }
  void PadTo(std::size_t size) { bytes_.resize(size, 0); }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<std::uint8_t> const& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// Opening comes first and empties an existing file, so a later failure does not bring the old
// contents back. The image itself can change too: a palette depth with no colour table gets the
// standard one.
bool BMP::WriteToFile(char const* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    Say(std::string("BMP Error: Cannot open file ") + path + " for output.");
    return false;
  }
  bool const table = HasTable();
  // Has to run before tableBytes is computed, or the offset and file size would leave out the new
  // table.
  if (table && colors_.empty()) CreateStandardColorTable();
  auto const w = static_cast<std::size_t>(width_);
  auto const h = static_cast<std::size_t>(height_);
  // Rows are rounded up to whole 4-byte units: 5 pixels at 24 bits are 120 bits, which gives 16
  // bytes, 15 of data and one of padding.
  std::size_t const rowBytes = (w * static_cast<std::size_t>(bitDepth_) + 31) / 32 * 4;
  std::size_t const tableBytes = table ? 4 * colors_.size() : 0;
  // At 16 bits the 54 header bytes are followed by three 4-byte masks, which makes 66.
  std::size_t const offBits = bitDepth_ == 16 ? 66 : 54 + tableBytes;
  std::size_t const fileBytes = offBits + rowBytes * h;

  ByteSink out(fileBytes);
  out.U16(19778);
  out.U32(static_cast<std::uint32_t>(fileBytes));
  out.U16(0);
  out.U16(0);
  out.U32(static_cast<std::uint32_t>(offBits));
  out.U32(40);
  out.U32(static_cast<std::uint32_t>(width_));
  out.U32(static_cast<std::uint32_t>(height_));
  out.U16(1);
  out.U16(static_cast<std::uint16_t>(bitDepth_));
  // Value 3 announces the masks written below; ReadFromBytes looks for them only with this value.
  out.U32(bitDepth_ == 16 ? 3 : 0);
  out.U32(static_cast<std::uint32_t>(rowBytes * h));
  out.U32(static_cast<std::uint32_t>(xPelsPerMeter_ != 0 ? xPelsPerMeter_ : 3780));
  out.U32(static_cast<std::uint32_t>(yPelsPerMeter_ != 0 ? yPelsPerMeter_ : 3780));
  out.U32(0);
  out.U32(0);
  for (RGBApixel const& color : colors_) out.Pixel(color, true);
  if (bitDepth_ == 16) {
    // The masks must match the packing of the 16-bit rows below: 5 bits of red, 6 of green, 5 of
    // blue.
    for (std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) out.U32(mask);
  }

  // Rows are stored bottom first, as the positive height implies and ReadFromBytes expects. The
  // decrement sits in the test because an unsigned j can never fall below zero.
  for (std::size_t j = h; j-- > 0;) {
    std::size_t const rowEnd = out.Size() + rowBytes;
    RGBApixel* row = &pixels_[j * w];
    if (table) {
      int const depth = bitDepth_;
      unsigned byte = 0;
      int filled = 0;
      for (std::size_t i = 0; i < w; ++i) {
        // Earlier pixels end up in the higher bits: at depth 4, indexes 3 and 10 make the byte
        // 0x3A.
        byte = (byte << depth) | FindClosestColor(row[i]);
        filled += depth;
        if (filled == 8) {
          out.U8(static_cast<std::uint8_t>(byte));
          byte = 0;
          filled = 0;
        }
      }
      // Moves a partly filled last byte up to the high bits, where the reader looks first: a 1-bit
      // row of 10 pixels leaves 2 bits, shifted by 6.
      if (filled > 0) out.U8(static_cast<std::uint8_t>(byte << (8 - filled)));
    } else if (bitDepth_ == 16) {
      for (std::size_t i = 0; i < w; ++i)
        out.U16(static_cast<std::uint16_t>(((row[i].red / 8) << 11) | ((row[i].green / 4) << 5) |
                                           (row[i].blue / 8)));
    } else {
      for (std::size_t i = 0; i < w; ++i) out.Pixel(row[i], bitDepth_ == 32);
    }
    out.PadTo(rowEnd);
  }

  // A write cut short (a full disk shows at the latest when the file is
  // closed) is a failure: the caller must not take a partial file for a
  // dump.
  bool const written = std::fwrite(out.Bytes().data(), 1, out.Size(), file) == out.Size();
  // Closing is a separate statement so that the file is closed even when the write fell short.
  bool const closed = std::fclose(file) == 0;
  if (!written || !closed) {
    Say("BMP Error: Could not write proper amount of data.");
    return false;
  }
  return true;
}
