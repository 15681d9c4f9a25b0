#pragma once
// The description of a stream of video: codec type, frame rate (the
// duration of one frame in seconds, {1, 25} for 25 frames per second; {0,
// 0} unset), picture size, colour space and optional codec parameters. For
// a raster type it carries the byte geometry of one frame worked out from
// the type's layout: the width and height rounded up to whole sample
// units, each plane's units, lines, line size and size, and the frame size.
// A frame whose bytes would pass 4 GiB has no geometry and is not valid.
// With its JSON form ("CodecType", "FrameRate", "Width", "Height",
// "ColorsSp", "CodecPars") and a one-line text for logs.
// Thread contract: any thread; one object is not changed by two threads at
// once (formats shared between buffers are held as
// std::shared_ptr<const VideoFormat>).

#include <cstdint>
#include <memory>
#include <string>

#include "base/time/ratio.h"
#include "media/format/media_format.h"
#include "media/video/color_space.h"
#include "media/video/video_codec_type.h"

namespace media {

class CodecParameters;
struct RasterImageLayoutInfo;

struct RectSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct RasterPlaneInfo {
  std::uint32_t Width = 0;      // in sample units
  std::uint32_t Height = 0;     // in lines
  std::uint32_t LineSize = 0;   // in bytes
  std::uint32_t PlaneSize = 0;  // in bytes
};

class VideoFormat : public MediaFormat {
 public:
  VideoFormat();
  VideoFormat(const VideoFormat& other);
  VideoFormat& operator=(const VideoFormat& other);
  ~VideoFormat() override;

  // Every field copied; the codec parameters are shared.
  std::shared_ptr<VideoFormat> Clone() const;

  void Setup(VideoCodecType type, const ratio::NaturalRatio32& frameRate, unsigned width,
             unsigned height, ColorSpace space);
  // These recompute the geometry.
  void SetCodecType(VideoCodecType type);
  void SetWidth(unsigned width);
  void SetHeight(unsigned height);
  void SetImageSize(const RectSize& size);
  // These only store.
  void SetFrameRate(ratio::NaturalRatio32 rate) { _FrameRate = rate; }
  void SetColorSpace(ColorSpace space) { _ColorSpace = space; }
  void SetCodecSpecificPars(std::shared_ptr<CodecParameters> pars);

  VideoCodecType GetCodecType() const { return _CodecType; }
  const ratio::NaturalRatio32& GetFrameRate() const { return _FrameRate; }
  unsigned GetPixelWidth() const { return _Width; }
  unsigned GetPixelHeight() const { return _Height; }
  RectSize GetPixelSize() const { return {_Width, _Height}; }
  ColorSpace GetColorSpace() const { return _ColorSpace; }
  std::shared_ptr<CodecParameters> GetCodecSpecificParameters() const;
  const RasterImageLayoutInfo& GetRasterImageLayoutInfo() const;
  ChromaSubsampling GetChromaSubsampling() const;
  RasterLayout GetRasterLayout() const;

  // Video, codec type 1 to 17, width and height and both frame-rate terms
  // not 0, and for a raster type a frame geometry (none past 4 GiB).
  bool IsValidVideoFormat() const;
  bool IsRasterVideoFormat() const;
  bool IsCompressedVideoFormat() const;

  unsigned GetNumberOfPlanes() const { return _NumPlanes; }
  unsigned GetRequiredBufferSize() const { return _RequiredBufferSize; }
  // Throws std::out_of_range for a plane not below the plane count.
  const RasterPlaneInfo& GetRasterPlaneInfo(unsigned plane) const;
  // 0 for a plane not below the plane count.
  unsigned GetRequiredPlaneLineSize(unsigned plane) const;
  unsigned GetRequiredPlaneSize(unsigned plane) const;
  // The sum of the sizes of the planes before it; throws std::out_of_range
  // for a plane not below the plane count.
  unsigned GetPlaneOffset(unsigned plane) const;

  // No video codec has a parameter class: always empty.
  static std::shared_ptr<CodecParameters> CreateCodecParameters(VideoCodecType type);

  // For example "YUV420P 640x480 25Hz YUV raster 4:2:0 BT_601 Planar 3planes
  // 3components "; empty for a codec type outside 1 to 17.
  std::wstring GetCodecDecriptionString() const;

  // Writes the members into `v` without clearing it ("CodecPars" only with
  // parameters). Not "MediaType".
  void GetToJson(JSON::Value& v) const override;
  // Reads the members (each with its default), drops the parameters and
  // recomputes the geometry; true. Raises JSON::Exception when `v` is not
  // an object (after the codec type and frame rate were reset).
  bool SetFromJson(const JSON::Value& v) override;
  operator VideoFormat*() override { return this; }

  // Media and codec types, frame rates as values, sizes and parameters;
  // not the colour space.
  bool operator==(const VideoFormat& other) const;
  bool operator!=(const VideoFormat& other) const { return !(*this == other); }

 private:
  void _RecalcBufferByteSizes();

  VideoCodecType _CodecType = VideoCodecType::Undefined;
  ratio::NaturalRatio32 _FrameRate;
  std::uint32_t _Width = 0;
  std::uint32_t _Height = 0;
  ColorSpace _ColorSpace = ColorSpace::Undefined;
  std::shared_ptr<CodecParameters> _CodecPars;
  std::uint32_t _RequiredBufferSize = 0;
  RasterPlaneInfo _Planes[4];
  std::uint32_t _NumPlanes = 0;
};

}  // namespace media
