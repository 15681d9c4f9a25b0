#pragma once
// The colour spaces of video ("Undefined", "RGB", "BT_601", "BT_709",
// "BT_2020", "FCC", "SMPTE240", "JPEG") with their names and classes, and
// the process-wide converters of the Y'CbCr spaces: BT.601 (also for FCC),
// BT.709 (also for SMPTE 240M), BT.2020 and JPEG (full range). The names
// and converters exist while the media library is initialised.
// Thread contract: any thread; realtime-safe except the name functions:
// no lock, no allocation, no system call.

#include <cstdint>
#include <string>

namespace image {
class ColorSpaceConverter;
}

namespace media {

enum class ColorSpace : std::uint32_t {
  Undefined = 0,
  RGB = 1,
  BT_601 = 2,
  BT_709 = 3,
  BT_2020 = 4,
  FCC = 5,
  SMPTE240 = 6,
  JPEG = 7,
};

// The name; the empty text for a value without one, "Undefined" while the
// library is not initialised.
const std::wstring& ColorSpaceToStr(ColorSpace space);
// The value of an exactly equal name; 0 for any other text or without library.
ColorSpace StrToColorSpace(const std::wstring& name);
bool IsValidColorSpace(ColorSpace space);
// Undefined counts as RGB.
bool IsRgbColorSpace(ColorSpace space);
bool IsYuvColorSpace(ColorSpace space);

// The converter of a Y'CbCr space; null for the others and while the
// library is not initialised.
const image::ColorSpaceConverter* GetColorSpaceConverter(ColorSpace space);

// The YUYV word of two BGR pixel words in the space; all bits set for a
// space without a converter.
unsigned BGR2YUYV(ColorSpace space, unsigned bgr0, unsigned bgr1);

// The converters of the library's lifetime (null outside it).
extern image::ColorSpaceConverter* csc601;
extern image::ColorSpaceConverter* csc709;
extern image::ColorSpaceConverter* csc2020;
extern image::ColorSpaceConverter* cscJPEG;

}  // namespace media
