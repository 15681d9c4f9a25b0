#pragma once
// How a picture of each raster video type lies in memory: its chroma
// subsampling, raster layout, planes (the component each holds, bytes per
// sample unit, the pixels across and lines down one unit covers, line
// alignment) and where each pixel component sits. The table is constant:
// it answers before the media library starts and after it stops.
// Thread contract: any thread; realtime-safe: no lock, no allocation, no
// system call.

#include <cstdint>

#include "media/video/video_codec_type.h"

namespace media {

struct RasterPlaneLayout {
  PixelComponent Component = PixelComponent::Unused;
  std::uint32_t BytesPerUnit = 0;
  // Pixels across one unit covers.
  std::uint32_t HorizontalFactor = 0;
  // Lines that one line of the plane covers.
  std::uint32_t VerticalFactor = 0;
  // In bytes; 1 means none.
  std::uint32_t LineAlignment = 0;
};

struct RasterComponentLayout {
  PixelComponent Component = PixelComponent::Unused;
  std::uint32_t Plane = 0;
  // Byte offset within one sample unit of the plane.
  std::uint32_t Offset = 0;
  std::uint32_t Size = 0;
};

struct RasterImageLayoutInfo {
  ChromaSubsampling Subsampling = ChromaSubsampling::Undefined;
  RasterLayout Layout = RasterLayout::Unused;
  std::uint32_t NumPlanes = 0;      // 0 to 4
  std::uint32_t NumComponents = 0;  // 0 to 4
  RasterPlaneLayout Planes[4];
  RasterComponentLayout Components[4];

  constexpr void Clear() { *this = RasterImageLayoutInfo{}; }
  // The table record of the type; a type above 12 copies record 0.
  void Set(VideoCodecType type);
};

// The record with the operations that fill it from the layout table's rows.
struct _RasterImageLayoutInfo : RasterImageLayoutInfo {
  // Empties the record, then writes the row of the type; a type outside 1
  // to 12 leaves it empty.
  constexpr void _Init(VideoCodecType type);
  // Each writes its row's header, planes and components and leaves the
  // other entries as they are.
  constexpr void _Init_BGR24() { Packed(PixelComponent::B, PixelComponent::R, 3); }
  constexpr void _Init_RGB24() { Packed(PixelComponent::R, PixelComponent::B, 3); }
  constexpr void _Init_BGRA32() { Packed(PixelComponent::B, PixelComponent::R, 4); }
  constexpr void _Init_RGBA32() { Packed(PixelComponent::R, PixelComponent::B, 4); }
  constexpr void _Init_YUV444P() { ThreePlanes(ChromaSubsampling::S444, 1, 1); }
  constexpr void _Init_YUYV422() {
    Header(ChromaSubsampling::S422, RasterLayout::Single, 1, 1);
    Planes[0] = {PixelComponent::YCbCrY, 4, 2, 1, 1};
    Components[0] = {PixelComponent::YCbCrY, 0, 0, 4};
  }
  constexpr void _Init_YUV422P() { ThreePlanes(ChromaSubsampling::S422, 2, 1); }
  constexpr void _Init_YUV420P() { ThreePlanes(ChromaSubsampling::S420, 2, 2); }
  constexpr void _Init_YUV411P() { ThreePlanes(ChromaSubsampling::S411, 4, 1); }
  constexpr void _Init_YUV410P() { ThreePlanes(ChromaSubsampling::S410, 4, 2); }
  constexpr void _Init_YUV420NV12() { SemiPlanar(0, 1); }
  constexpr void _Init_YUV420NV21() { SemiPlanar(1, 0); }

 private:
  constexpr void Header(ChromaSubsampling subsampling, RasterLayout layout, std::uint32_t planes,
                        std::uint32_t components) {
    Subsampling = subsampling;
    Layout = layout;
    NumPlanes = planes;
    NumComponents = components;
  }
  // One plane of 3- or 4-byte pixels whose first byte is `first` and
  // third `third`, alpha fourth.
  constexpr void Packed(PixelComponent first, PixelComponent third, std::uint32_t bytes) {
    Header(ChromaSubsampling::Undefined, RasterLayout::Single, 1, bytes);
    Planes[0] = {PixelComponent::RGB, bytes, 1, 1, 1};
    Components[0] = {first, 0, 0, 1};
    Components[1] = {PixelComponent::G, 0, 1, 1};
    Components[2] = {third, 0, 2, 1};
    if (bytes == 4) Components[3] = {PixelComponent::A, 0, 3, 1};
  }
  constexpr void ThreePlanes(ChromaSubsampling subsampling, std::uint32_t across,
                             std::uint32_t down) {
    Header(subsampling, RasterLayout::Planar, 3, 3);
    Planes[0] = {PixelComponent::Y, 1, 1, 1, 1};
    Planes[1] = {PixelComponent::Cb, 1, across, down, 1};
    Planes[2] = {PixelComponent::Cr, 1, across, down, 1};
    Components[0] = {PixelComponent::Y, 0, 0, 1};
    Components[1] = {PixelComponent::Cb, 1, 0, 1};
    Components[2] = {PixelComponent::Cr, 2, 0, 1};
  }
  constexpr void SemiPlanar(std::uint32_t cbOffset, std::uint32_t crOffset) {
    Header(ChromaSubsampling::S420, RasterLayout::Planar, 2, 3);
    Planes[0] = {PixelComponent::Y, 1, 1, 1, 1};
    Planes[1] = {PixelComponent::CbCr, 2, 2, 2, 1};
    Components[0] = {PixelComponent::Y, 0, 0, 1};
    Components[1] = {PixelComponent::Cb, 1, cbOffset, 1};
    Components[2] = {PixelComponent::Cr, 1, crOffset, 1};
  }
};

constexpr void _RasterImageLayoutInfo::_Init(VideoCodecType type) {
  Clear();
  switch (type) {
    case VideoCodecType::BGR24:
      return _Init_BGR24();
    case VideoCodecType::RGB24:
      return _Init_RGB24();
    case VideoCodecType::BGRA32:
      return _Init_BGRA32();
    case VideoCodecType::RGBA32:
      return _Init_RGBA32();
    case VideoCodecType::YUV444P:
      return _Init_YUV444P();
    case VideoCodecType::YUYV422:
      return _Init_YUYV422();
    case VideoCodecType::YUV422P:
      return _Init_YUV422P();
    case VideoCodecType::YUV420P:
      return _Init_YUV420P();
    case VideoCodecType::YUV411P:
      return _Init_YUV411P();
    case VideoCodecType::YUV410P:
      return _Init_YUV410P();
    case VideoCodecType::YUV420NV12:
      return _Init_YUV420NV12();
    case VideoCodecType::YUV420NV21:
      return _Init_YUV420NV21();
    default:
      return;
  }
}

// Records 0 to 12 by codec type; record 0 is all zero.
inline constexpr unsigned kRasterLayoutRecords = 13;
extern const RasterImageLayoutInfo raster_image_layout_data[kRasterLayoutRecords];

// The record of the type; a type above 12 gets record 0.
const RasterImageLayoutInfo& GetRasterImageLayoutInfo(VideoCodecType type);

}  // namespace media
