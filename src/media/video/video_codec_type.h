#pragma once
// The codings of video: twelve uncompressed raster pixel formats and five
// coded kinds, with their names and classes, and the three enumerations
// that describe raster layouts (chroma subsampling, pixel components,
// raster layouts) with their names. The names exist while the media
// library is initialised.
// Thread contract: any thread.

#include <cstdint>
#include <string>

namespace media {

enum class VideoCodecType : std::uint32_t {
  Undefined = 0,
  BGR24 = 1,
  RGB24 = 2,
  BGRA32 = 3,
  RGBA32 = 4,
  YUV444P = 5,
  YUYV422 = 6,
  YUV422P = 7,
  YUV420P = 8,
  YUV411P = 9,
  YUV410P = 10,
  YUV420NV12 = 11,
  YUV420NV21 = 12,
  MPEG2 = 13,
  MPEG4P2 = 14,
  H264AVC = 15,
  H265HEVC = 16,
  VC_OTHER = 17,
};

enum class ChromaSubsampling : std::uint32_t {
  Undefined = 0,
  S444 = 1,
  S422 = 2,
  S420 = 3,
  S411 = 4,
  S410 = 5,
};

enum class PixelComponent : std::uint32_t {
  Unused = 0,
  A = 1,
  Y = 2,
  Cb = 3,
  Cr = 4,
  CbCr = 5,
  YCbCrY = 6,
  R = 7,
  G = 8,
  B = 9,
  RGB = 10,
  RGBA = 11,
};

enum class RasterLayout : std::uint32_t { Unused = 0, Single = 1, TwoLines = 2, Planar = 3 };

// Names: the empty text for a value without one; while the library is not
// initialised "Undefined" (codec types, chroma subsampling) or "Unused"
// (pixel components, raster layouts). Values: of an exactly equal name, 0
// for any other text or without library.
const std::wstring& VideoCodecTypeToName(VideoCodecType type);
VideoCodecType VideoCodecNameToType(const std::wstring& name);
const std::wstring& ChromaSubsamplingToStr(ChromaSubsampling value);
ChromaSubsampling StrToChromaSubsampling(const std::wstring& name);
const std::wstring& PixelComponentToStr(PixelComponent value);
PixelComponent StrToPixelComponent(const std::wstring& name);
const std::wstring& RasterLayoutToStr(RasterLayout value);
RasterLayout StrToRasterLayout(const std::wstring& name);

// 1 to 17.
bool IsValidVideoType(VideoCodecType type);
// 1 to 12.
bool IsRasterVideoType(VideoCodecType type);
// 1 to 4.
bool IsRgbPixelVideoType(VideoCodecType type);
// 5 to 12.
bool IsYuvPixelVideoType(VideoCodecType type);
// 13 to 17.
bool IsCompressedVideoType(VideoCodecType type);

}  // namespace media
