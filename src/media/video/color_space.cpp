/*
 * Keeps the table of colour space names and four process-wide converters, and answers lookups on
 * both. init_module_color_space fills the table and creates the converters;
 * term_module_color_space deletes them and sets the pointers to null, so outside that span no
 * converter is found. GetColorSpaceConverter maps a space to one of the shared objects, and
 * BGR2YUYV converts through it. The pointers are plain globals without a lock, so start-up and
 * shutdown must not overlap with a conversion on another thread.
 */
#include "media/video/color_space.h"

#include "media/format/library_name_table.h"
#include "media/internal/modules.h"
#include "media/video/color_space_converter.h"

namespace media {

constinit impl::LibraryNameTable<ColorSpace> ColorSpaceConvertor;

image::ColorSpaceConverter* csc601 = nullptr;
image::ColorSpaceConverter* csc709 = nullptr;
image::ColorSpaceConverter* csc2020 = nullptr;
image::ColorSpaceConverter* cscJPEG = nullptr;

namespace {
constexpr std::uint32_t Index(ColorSpace space) { return static_cast<std::uint32_t>(space); }
}  // namespace

const std::wstring& ColorSpaceToStr(ColorSpace space) {
  static const std::wstring undefined = L"Undefined";
  return ColorSpaceConvertor.Name(space, undefined);
}

ColorSpace StrToColorSpace(const std::wstring& name) { return ColorSpaceConvertor.Value(name); }

// Rests on the enumerators running from 0 to 7 without a gap; a new one means revisiting the
// limits in these three tests.
bool IsValidColorSpace(ColorSpace space) { return Index(space) <= 7; }
bool IsRgbColorSpace(ColorSpace space) { return Index(space) <= 1; }
bool IsYuvColorSpace(ColorSpace space) { return Index(space) >= 2 && Index(space) <= 7; }

const image::ColorSpaceConverter* GetColorSpaceConverter(ColorSpace space) {
  switch (space) {
    case ColorSpace::BT_601:
    case ColorSpace::FCC:
      return csc601;
    case ColorSpace::BT_709:
    case ColorSpace::SMPTE240:
      return csc709;
    case ColorSpace::BT_2020:
      return csc2020;
    case ColorSpace::JPEG:
      return cscJPEG;
    default:
      return nullptr;
  }
}

unsigned BGR2YUYV(ColorSpace space, unsigned bgr0, unsigned bgr1) {
  const image::ColorSpaceConverter* converter = GetColorSpaceConverter(space);
  // All bits set cannot be mistaken for a conversion: luma 255 in both pixels means white, whose
  // chroma lies near 128.
  return converter ? converter->BGR2YUYV(bgr0, bgr1) : 0xFFFFFFFFu;
}

namespace impl {

namespace {

void DestroyConverters() {
  for (image::ColorSpaceConverter** converter : {&cscJPEG, &csc2020, &csc709, &csc601}) {
    // Deleting null does nothing, so this also works before the first start-up and when called
    // twice.
    delete *converter;
    *converter = nullptr;
  }
}

}  // namespace

void init_module_color_space() {
  ColorSpaceConvertor.Build({{ColorSpace::Undefined, L"Undefined"},
                             {ColorSpace::RGB, L"RGB"},
                             {ColorSpace::BT_601, L"BT_601"},
                             {ColorSpace::BT_709, L"BT_709"},
                             {ColorSpace::BT_2020, L"BT_2020"},
                             {ColorSpace::FCC, L"FCC"},
                             {ColorSpace::SMPTE240, L"SMPTE240"},
                             {ColorSpace::JPEG, L"JPEG"}});
  DestroyConverters();  // what a start-up that failed later left behind
  // The weights are those of red and blue; green gets the rest, here 1 - 0.299 - 0.114 = 0.587.
  csc601 = new image::ColorSpaceConverter(0.299, 0.114, false);
  csc709 = new image::ColorSpaceConverter(0.2126, 0.0722, false);
  csc2020 = new image::ColorSpaceConverter(0.2627, 0.0593, false);
  cscJPEG = new image::ColorSpaceConverter(0.299, 0.114, true);
}

void term_module_color_space() {
  DestroyConverters();
  ColorSpaceConvertor.Destroy();
}

}  // namespace impl
}  // namespace media
