/*
 * Pins the numeric order, text names and class ranges of the video enums, then the raster layout
 * table indexed by the same codec type values. Name lookups are tried both before and after a
 * LibraryUser exists, because they answer with fallbacks until the library is up. The layout
 * checks turn a record into one line of text through Describe and compare it with a row whose
 * index is the codec type's number. Reordering an enum therefore breaks the name lists and the
 * rows together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/video/raster_image_layout.h"
#include "media/video/video_codec_type.h"
#include "media_test_support.h"

namespace media {
namespace {

using T = VideoCodecType;

TEST(VideoCodecType, NamesAndClasses) {
  const std::vector<std::wstring> names = {
      L"Undefined",  L"BGR24",   L"RGB24",   L"BGRA32",  L"RGBA32",   L"YUV444P",
      L"YUYV422",    L"YUV422P", L"YUV420P", L"YUV411P", L"YUV410P",  L"YUV420NV12",
      L"YUV420NV21", L"MPEG2",   L"MPEG4P2", L"H264AVC", L"H265HEVC", L"VC_OTHER"};
  // These five lookups must stay above the LibraryUser: even a valid type such as RGB24 gets the
  // name of value 0 until the library is started.
  EXPECT_EQ(VideoCodecTypeToName(T::RGB24), L"Undefined");  // before start-up
  EXPECT_EQ(VideoCodecNameToType(L"RGB24"), T::Undefined);
  EXPECT_EQ(PixelComponentToStr(PixelComponent::Y), L"Unused");
  EXPECT_EQ(RasterLayoutToStr(RasterLayout::Planar), L"Unused");
  EXPECT_EQ(ChromaSubsamplingToStr(ChromaSubsampling::S420), L"Undefined");
  media_test::LibraryUser user;
  for (unsigned v = 0; v < names.size(); ++v) {
    const auto type = static_cast<T>(v);
    EXPECT_EQ(VideoCodecTypeToName(type), names[v]);
    EXPECT_EQ(VideoCodecNameToType(names[v]), type);
    // The classes are contiguous ranges: 0 is undefined, 1 to 4 RGB, 5 to 12 YUV, and 13 upwards
    // coded. A new type has to be placed inside its range, not just appended.
    EXPECT_EQ(IsValidVideoType(type), v >= 1) << v;
    EXPECT_EQ(IsRasterVideoType(type), v >= 1 && v <= 12) << v;
    EXPECT_EQ(IsRgbPixelVideoType(type), v >= 1 && v <= 4) << v;
    EXPECT_EQ(IsYuvPixelVideoType(type), v >= 5 && v <= 12) << v;
    EXPECT_EQ(IsCompressedVideoType(type), v >= 13) << v;
  }
  // 18 is one past VC_OTHER. Its name is empty rather than Undefined, which belongs to value 0
  // alone.
  EXPECT_EQ(VideoCodecTypeToName(static_cast<T>(18)), L"");
  EXPECT_FALSE(IsValidVideoType(static_cast<T>(18)));
  // Name matching is case-sensitive, and a failed match gives Undefined instead of raising.
  EXPECT_EQ(VideoCodecNameToType(L"bgr24"), T::Undefined);
  const std::vector<std::wstring> subsampling = {L"Undefined", L"4:4:4", L"4:2:2",
                                                 L"4:2:0",     L"4:1:1", L"4:1:0"};
  for (unsigned v = 0; v < subsampling.size(); ++v) {
    EXPECT_EQ(ChromaSubsamplingToStr(static_cast<ChromaSubsampling>(v)), subsampling[v]);
    EXPECT_EQ(StrToChromaSubsampling(subsampling[v]), static_cast<ChromaSubsampling>(v));
  }
  const std::vector<std::wstring> components = {L"Unused", L"A", L"Y", L"Cb", L"Cr",  L"CbCr",
                                                L"YCbCrY", L"R", L"G", L"B",  L"RGB", L"RGBA"};
  for (unsigned v = 0; v < components.size(); ++v) {
    EXPECT_EQ(PixelComponentToStr(static_cast<PixelComponent>(v)), components[v]);
    EXPECT_EQ(StrToPixelComponent(components[v]), static_cast<PixelComponent>(v));
  }
  const std::vector<std::wstring> layouts = {L"Unused", L"Single", L"TwoLines", L"Planar"};
  for (unsigned v = 0; v < layouts.size(); ++v) {
    EXPECT_EQ(RasterLayoutToStr(static_cast<RasterLayout>(v)), layouts[v]);
    EXPECT_EQ(StrToRasterLayout(layouts[v]), static_cast<RasterLayout>(v));
  }
  EXPECT_EQ(PixelComponentToStr(static_cast<PixelComponent>(12)), L"");
  EXPECT_EQ(StrToRasterLayout(L"planar"), RasterLayout::Unused);
}

// A row of the layout table in the table's own notation: planes as
// "component bytes h×v", components as "component(plane,offset,size)".
std::string Describe(const RasterImageLayoutInfo& info) {
  // Indexed by the numeric value of PixelComponent, so the order here must follow that enum.
  const char* names[] = {"-", "A", "Y", "Cb", "Cr", "CbCr", "YCbCrY", "R", "G", "B", "RGB", "RGBA"};
  std::string text = std::to_string(unsigned(info.Subsampling)) + " " +
                     std::to_string(unsigned(info.Layout)) + " " + std::to_string(info.NumPlanes) +
                     "/" + std::to_string(info.NumComponents);
  // Walks the whole Planes array rather than the first NumPlanes entries, so a plane left over
  // from an earlier type would show up in the text.
  for (const RasterPlaneLayout& p : info.Planes) {
    if (p.Component == PixelComponent::Unused && p.BytesPerUnit == 0) continue;
    // An exclamation mark flags a line alignment other than 1. No expected row has one, so each
    // listed plane must be byte-aligned.
    text += " " + std::string(names[unsigned(p.Component)]) + " " + std::to_string(p.BytesPerUnit) +
            " " + std::to_string(p.HorizontalFactor) + "x" + std::to_string(p.VerticalFactor) +
            (p.LineAlignment == 1 ? "" : "!");
  }
  text += " |";
  for (const RasterComponentLayout& c : info.Components) {
    if (c.Component == PixelComponent::Unused) continue;
    text += " " + std::string(names[unsigned(c.Component)]) + "(" + std::to_string(c.Plane) + "," +
            std::to_string(c.Offset) + "," + std::to_string(c.Size) + ")";
  }
  return text;
}

TEST(RasterImageLayout, TableRows) {
  // Row 11, YUV420NV12, reads: subsampling 3 (4:2:0), layout 3 (Planar), 2 planes and 3
  // components. Its CbCr unit is 2 bytes for 2x2 pixels, with Cb at byte 0 and Cr at byte 1 of
  // plane 1. Row 12 differs only in swapping those two offsets.
  const std::vector<std::string> rows = {
      "0 0 0/0 |",
      "0 1 1/3 RGB 3 1x1 | B(0,0,1) G(0,1,1) R(0,2,1)",
      "0 1 1/3 RGB 3 1x1 | R(0,0,1) G(0,1,1) B(0,2,1)",
      "0 1 1/4 RGB 4 1x1 | B(0,0,1) G(0,1,1) R(0,2,1) A(0,3,1)",
      "0 1 1/4 RGB 4 1x1 | R(0,0,1) G(0,1,1) B(0,2,1) A(0,3,1)",
      "1 3 3/3 Y 1 1x1 Cb 1 1x1 Cr 1 1x1 | Y(0,0,1) Cb(1,0,1) Cr(2,0,1)",
      "2 1 1/1 YCbCrY 4 2x1 | YCbCrY(0,0,4)",
      "2 3 3/3 Y 1 1x1 Cb 1 2x1 Cr 1 2x1 | Y(0,0,1) Cb(1,0,1) Cr(2,0,1)",
      "3 3 3/3 Y 1 1x1 Cb 1 2x2 Cr 1 2x2 | Y(0,0,1) Cb(1,0,1) Cr(2,0,1)",
      "4 3 3/3 Y 1 1x1 Cb 1 4x1 Cr 1 4x1 | Y(0,0,1) Cb(1,0,1) Cr(2,0,1)",
      "5 3 3/3 Y 1 1x1 Cb 1 4x2 Cr 1 4x2 | Y(0,0,1) Cb(1,0,1) Cr(2,0,1)",
      "3 3 2/3 Y 1 1x1 CbCr 2 2x2 | Y(0,0,1) Cb(1,0,1) Cr(1,1,1)",
      "3 3 2/3 Y 1 1x1 CbCr 2 2x2 | Y(0,0,1) Cb(1,1,1) Cr(1,0,1)",
  };
  for (unsigned t = 0; t < rows.size(); ++t)
    EXPECT_EQ(Describe(GetRasterImageLayoutInfo(static_cast<T>(t))), rows[t]) << t;
  // Coded types and anything beyond get the empty record; so does a
  // record set from them, and _Init empties what was there before.
  for (unsigned t : {13u, 15u, 17u, 1000u})
    EXPECT_EQ(Describe(GetRasterImageLayoutInfo(static_cast<T>(t))), rows[0]) << t;
  RasterImageLayoutInfo info;
  info.Set(T::YUV420P);
  EXPECT_EQ(Describe(info), rows[8]);
  info.Set(T::H264AVC);
  EXPECT_EQ(info.NumPlanes, 0u);
  EXPECT_EQ(Describe(info), rows[0]);
  _RasterImageLayoutInfo record;
  record._Init(T::YUV444P);
  // Going from three planes to one on the same record shows that the old Cb and Cr planes are
  // cleared, not merely left uncounted.
  record._Init(T::YUYV422);
  EXPECT_EQ(Describe(record), rows[6]);
  record._Init(T::MPEG2);
  EXPECT_EQ(Describe(record), rows[0]);
  // The table needs no library: it answers outside its lifetime too.
  EXPECT_FALSE(impl::LibraryInitTerm::IsLibraryInitialised());
  EXPECT_EQ(GetRasterImageLayoutInfo(T::YUV420NV21).NumPlanes, 2u);
}

}  // namespace
}  // namespace media
