// The BMP file reader. The whole file (up to a bound) is read into memory
// first, and every size, offset, table and row is checked against its
// length before a byte of it is used: a damaged or hostile file is refused
// or read short, never read out of bounds, and no image beyond
// BMP::kMaxPixels is allocated.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "panel/graphics/bmp.h"
#include "panel/internal/bmp_internal.h"

using bmp_internal::kErrorIndent;
using bmp_internal::kFileHeaderBytes;
using bmp_internal::kInfoHeaderBytes;
using bmp_internal::kWarningIndent;
using bmp_internal::Le16;
using bmp_internal::Le32;
using bmp_internal::Say;

namespace {

// No file that holds a picture this reader takes is longer: the largest
// pixel array (32 bits a pixel) and a mebibyte of headers and tables.
constexpr std::size_t kMaxFileBytes = 4 * BMP::kMaxPixels + (std::size_t{1} << 20);

// Where the bit-field masks of a 16-bit file sit: right after the 40-byte
// information header, which is also where longer headers keep them.
constexpr std::size_t kMasksAt = kFileHeaderBytes + kInfoHeaderBytes;
constexpr std::size_t kMasksEnd = kMasksAt + 12;

// One colour component of a 16-bit pixel: the masked bits shifted down
// until they fit in 5 bits, scaled by 8.
struct Component {
  std::uint16_t mask = 0;
  int shift = 0;

  explicit Component(std::uint16_t m) : mask(m) {
    while ((mask >> shift) > 31) ++shift;
  }
  std::uint8_t Of(std::uint16_t value) const {
    return static_cast<std::uint8_t>(((value & mask) >> shift) * 8);
  }
};

struct Masks16 {
  Component red{0x7C00};
  Component green{0x03E0};
  Component blue{0x001F};
};

}  // namespace

bool BMP::ReadFromFile(char const* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    Say(std::string("BMP Error: Cannot open file ") + path + " for input.");
    MakeFailedImage();
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::size_t constexpr kChunk = 64 * 1024;
  while (bytes.size() < kMaxFileBytes) {
    std::size_t const have = bytes.size();
    bytes.resize(have + std::min(kChunk, kMaxFileBytes - have));
    std::size_t const got = std::fread(bytes.data() + have, 1, bytes.size() - have, file);
    bytes.resize(have + got);
    if (got == 0) break;
  }
  std::fclose(file);
  return ReadFromBytes(bytes, path);
}

bool BMP::ReadFromBytes(std::span<std::uint8_t const> bytes, char const* name) {
  std::string const file = name != nullptr ? name : "";
  if (bytes.size() < 2 || Le16(bytes.data()) != 19778) {
    Say("BMP Error: " + file + " is not a Windows BMP file!");
    return false;
  }
  auto refuse = [&](std::string_view first, std::initializer_list<std::string> more) {
    Say("BMP Error: " + file + std::string(first));
    for (std::string const& line : more) Say(std::string(kErrorIndent) + line);
    MakeFailedImage();
    return false;
  };
  auto corrupted = [&] { return refuse(" is obviously corrupted.", {}); };

  BMFH fileHeader;
  BMIH infoHeader;
  if (!bmp_internal::ParseHeaders(bytes, fileHeader, infoHeader)) return corrupted();
  xPelsPerMeter_ = infoHeader.biXPelsPerMeter;
  yPelsPerMeter_ = infoHeader.biYPelsPerMeter;
  // A shorter (core) header holds other fields where these were read.
  std::uint64_t const headerEnd = std::uint64_t{kFileHeaderBytes} + infoHeader.biSize;
  if (infoHeader.biSize < kInfoHeaderBytes || headerEnd > bytes.size()) return corrupted();

  std::uint32_t const compression = infoHeader.biCompression;
  int const depth = infoHeader.biBitCount;
  if (compression == 1 || compression == 2)
    return refuse(" is (RLE) compressed.", {"The BMP reader does not support compression."});
  if (compression > 3)
    return refuse(" is in an unsupported format.",
                  {"(bmih.biCompression = " + std::to_string(compression) + ")",
                   "The file is probably an old OS2 bitmap or corrupted."});
  if (compression == 3 && depth != 16)
    return refuse(" uses bit fields and is not a", {"16-bit file. This is not supported."});
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
    return refuse(" has unrecognized bit depth.", {});
  int const width = infoHeader.biWidth;
  int const height = infoHeader.biHeight;
  if (width <= 0 || height <= 0) return refuse(" has a non-positive width or height.", {});
  if (std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height) >
      kMaxPixels)
    return refuse(
        " is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels).",
        {"The BMP reader takes at most " + std::to_string(kMaxPixels) + " pixels."});

  std::uint64_t const offBits = fileHeader.bfOffBits;
  bool const bitFields = compression == 3;
  std::uint64_t const metaEnd =
      bitFields ? std::max<std::uint64_t>(headerEnd, kMasksEnd) : headerEnd;
  if (offBits > bytes.size() || metaEnd > bytes.size()) return corrupted();
  // The table of a palette file fills the gap up to the pixels, so only
  // the other kinds can have their pixels start inside the headers.
  bool const palette = depth <= 8;
  if (!palette && offBits < metaEnd) return corrupted();

  SetBitDepth(depth);
  SetSize(width, height);

  std::uint64_t dataStart = metaEnd;
  if (palette) {
    std::uint64_t const entries = offBits > headerEnd ? (offBits - headerEnd) / 4 : 0;
    std::uint64_t const wanted = colors_.size();
    if (entries < wanted) {
      Say("BMP Warning: file " + file + " has an underspecified");
      Say(std::string(kWarningIndent) + "color table. The table will be padded with extra");
      Say(std::string(kWarningIndent) + "white (255,255,255,0) entries.");
    }
    std::uint64_t const taken = std::min(entries, wanted);
    for (std::size_t n = 0; n < wanted; ++n) {
      if (n >= taken) {
        colors_[n] = RGBApixel{255, 255, 255, 0};
        continue;
      }
      std::uint8_t const* p = bytes.data() + headerEnd + 4 * n;
      colors_[n] = RGBApixel{p[0], p[1], p[2], p[3]};
    }
    dataStart = headerEnd + 4 * taken;
  }
  Masks16 masks;
  if (bitFields) {
    std::uint8_t const* p = bytes.data() + kMasksAt;
    masks.red = Component(Le16(p));
    masks.green = Component(Le16(p + 4));
    masks.blue = Component(Le16(p + 8));
  }
  if (offBits > dataStart) {
    Say("BMP Warning: Extra meta data detected in file " + file);
    Say(std::string(kWarningIndent) + "Data will be skipped.");
  }

  std::uint64_t const rowBytes =
      (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(depth) + 31) / 32 * 4;
  std::uint64_t at = std::max(offBits, dataStart);
  for (int j = height - 1; j >= 0; --j, at += rowBytes) {
    if (bytes.size() - at < rowBytes) {
      Say("BMP Error: Could not read proper amount of data.");
      break;
    }
    std::uint8_t const* row = bytes.data() + at;
    RGBApixel* out = &pixels_[Index(0, j)];
    for (int i = 0; i < width; ++i) {
      auto const u = static_cast<std::size_t>(i);
      switch (depth) {
        case 1:
          out[i] = colors_[(row[u / 8] >> (7 - u % 8)) & 1];
          break;
        case 4:
          out[i] = colors_[(row[u / 2] >> (u % 2 == 0 ? 4 : 0)) & 0x0F];
          break;
        case 8:
          out[i] = colors_[row[u]];
          break;
        case 16: {
          std::uint16_t const v = Le16(row + 2 * u);
          out[i] = RGBApixel{masks.blue.Of(v), masks.green.Of(v), masks.red.Of(v), 0};
          break;
        }
        case 24:
          out[i] = RGBApixel{row[3 * u], row[3 * u + 1], row[3 * u + 2], 0};
          break;
        default:
          out[i] = RGBApixel{row[4 * u], row[4 * u + 1], row[4 * u + 2], row[4 * u + 3]};
          break;
      }
    }
  }
  return true;
}
