// The file headers: parsing, printing, byte swapping, and the queries that
// read them from a file.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "panel/graphics/bmp.h"
#include "panel/internal/bmp_internal.h"

using bmp_internal::Le16;
using bmp_internal::Le32;
using bmp_internal::Say;

namespace {

// Reverses the value's own bytes in place, so a 16-bit 0x1234 becomes 0x3412 and a second call
// restores it. It works on the raw representation, so T has to be a plain number.
template <class T>
void Swap(T& value) {
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::reverse(bytes, bytes + sizeof(T));
}

template <class T>
void Field(char const* name, T value) {
  Say(std::string(name) + ": " + std::to_string(value));
}

// The first bytes of a file, at most `count`; false when it cannot be opened.
bool ReadStart(char const* path, std::size_t count, std::vector<std::uint8_t>& out) {
  // Binary mode matters: a text-mode stream may translate line ends on some platforms and shift
  // the header bytes.
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    Say(std::string("BMP Error: Cannot open file ") + path + " for input.");
    return false;
  }
  out.resize(count);
  // Trims the buffer to what was really read, so that a short file shows up as a short vector and
  // ParseHeaders can refuse it by size.
  out.resize(std::fread(out.data(), 1, count, file));
  std::fclose(file);
  return true;
}

// Returns true only when both headers were filled. If the file cannot be opened the two arguments
// are left as the caller passed them, which is why the callers pass freshly constructed ones; if
// it is too short they are reset to defaults.
bool ReadHeaders(char const* path, BMFH& fileHeader, BMIH& infoHeader) {
  std::vector<std::uint8_t> start;
  if (!ReadStart(path, bmp_internal::kFileHeaderBytes + bmp_internal::kInfoHeaderBytes, start))
    return false;
  // Length is the only thing tested here: any file with enough bytes is parsed and reported,
  // whatever its signature or field values. The stricter checks are in BMP::ReadFromBytes.
  if (bmp_internal::ParseHeaders(start, fileHeader, infoHeader)) return true;
  Say(std::string("BMP Error: ") + path + " is obviously corrupted.");
  fileHeader = BMFH();
  infoHeader = BMIH();
  return false;
}

}  // namespace

namespace bmp_internal {

// Fields are picked out by byte offset rather than by copying onto the structs, because the file
// has no padding: bfSize starts at offset 2, where a compiler would normally align a 32-bit member
// to 4. Nothing is written to either header when the input is too short.
bool ParseHeaders(std::span<std::uint8_t const> bytes, BMFH& fileHeader, BMIH& infoHeader) {
  if (bytes.size() < kFileHeaderBytes + kInfoHeaderBytes) return false;
  std::uint8_t const* p = bytes.data();
  fileHeader.bfType = Le16(p);
  fileHeader.bfSize = Le32(p + 2);
  fileHeader.bfReserved1 = Le16(p + 6);
  fileHeader.bfReserved2 = Le16(p + 8);
  fileHeader.bfOffBits = Le32(p + 10);
  // From here the offsets count from the start of the information header.
  p += kFileHeaderBytes;
  infoHeader.biSize = Le32(p);
  // Width, height and resolution are signed in the file: 0xFFFFFFFF has to come out as -1, so that
  // a reader can recognise a non-positive size.
  infoHeader.biWidth = static_cast<std::int32_t>(Le32(p + 4));
  infoHeader.biHeight = static_cast<std::int32_t>(Le32(p + 8));
  infoHeader.biPlanes = Le16(p + 12);
  infoHeader.biBitCount = Le16(p + 14);
  infoHeader.biCompression = Le32(p + 16);
  infoHeader.biSizeImage = Le32(p + 20);
  infoHeader.biXPelsPerMeter = static_cast<std::int32_t>(Le32(p + 24));
  infoHeader.biYPelsPerMeter = static_cast<std::int32_t>(Le32(p + 28));
  infoHeader.biClrUsed = Le32(p + 32);
  infoHeader.biClrImportant = Le32(p + 36);
  return true;
}

}  // namespace bmp_internal

void BMFH::display() const {
  Field("bfType", bfType);
  Field("bfSize", bfSize);
  Field("bfReserved1", bfReserved1);
  Field("bfReserved2", bfReserved2);
  Field("bfOffBits", bfOffBits);
}

void BMIH::display() const {
  Field("biSize", biSize);
  Field("biWidth", biWidth);
  Field("biHeight", biHeight);
  Field("biPlanes", biPlanes);
  Field("biBitCount", biBitCount);
  Field("biCompression", biCompression);
  Field("biSizeImage", biSizeImage);
  Field("biXPelsPerMeter", biXPelsPerMeter);
  Field("biYPelsPerMeter", biYPelsPerMeter);
  Field("biClrUsed", biClrUsed);
  Field("biClrImportant", biClrImportant);
}

// Each field is swapped at its own width, so a new field needs its own line here. The object then
// holds swapped numbers, and display() prints them as such until a second call undoes it.
void BMFH::SwitchEndianess() {
  Swap(bfType);
  Swap(bfSize);
  Swap(bfReserved1);
  Swap(bfReserved2);
  Swap(bfOffBits);
}

void BMIH::SwitchEndianess() {
  Swap(biSize);
  Swap(biWidth);
  Swap(biHeight);
  Swap(biPlanes);
  Swap(biBitCount);
  Swap(biCompression);
  Swap(biSizeImage);
  Swap(biXPelsPerMeter);
  Swap(biYPelsPerMeter);
  Swap(biClrUsed);
  Swap(biClrImportant);
}

// The result of ReadHeaders is dropped: after a failure the caller gets a default header, and only
// the printed message tells it apart from one that was read.
BMFH GetBMFH(char const* path) {
  BMFH fileHeader;
  BMIH infoHeader;
  ReadHeaders(path, fileHeader, infoHeader);
  return fileHeader;
}

BMIH GetBMIH(char const* path) {
  BMFH fileHeader;
  BMIH infoHeader;
  ReadHeaders(path, fileHeader, infoHeader);
  return infoHeader;
}

// The listing is printed even when the read fails; it then follows the error message and shows the
// default field values.
void DisplayBitmapInfo(char const* path) {
  BMFH fileHeader;
  BMIH infoHeader;
  ReadHeaders(path, fileHeader, infoHeader);
  Say(std::string("File information for file ") + path + ":");
  Say("");
  Say("BITMAPFILEHEADER:");
  fileHeader.display();
  Say("");
  Say("BITMAPINFOHEADER:");
  infoHeader.display();
}

int GetBitmapColorDepth(char const* path) { return GetBMIH(path).biBitCount; }
