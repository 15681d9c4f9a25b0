/*
 * Holds the description of a video stream and derives from it the bytes one raster frame needs.
 * Setting the codec type, width or height, one by one, through Setup or from JSON, ends in
 * _RecalcBufferByteSizes, which may round the stored size up and then fills the plane table, plane
 * count and buffer size, or leaves them all zero. The plane queries and offsets read those results
 * and calculate nothing from the layout themselves. A plane count of 0 means no geometry, which
 * makes a raster format invalid.
 */
#include "media/video/video_format.h"

#include <cwchar>
#include <limits>
#include <stdexcept>

#include "base/json/json_value.h"
#include "media/format/codec_parameters.h"
#include "media/internal/modules.h"
#include "media/internal/value_names.h"
#include "media/video/raster_image_layout.h"

namespace media {
namespace {

using impl::kvnm_CodecPars;
using impl::kvnm_CodecType;

constexpr wchar_t kvnm_FrameRate[] = L"FrameRate";
constexpr wchar_t kvnm_Width[] = L"Width";
constexpr wchar_t kvnm_Height[] = L"Height";
constexpr wchar_t kvnm_ColorsSp[] = L"ColorsSp";

// Kept in 64 bits, like the values compared with it, before they are narrowed to the 32-bit
// fields.
constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();

// value / factor rounded up; a factor of 0 or 1 leaves it.
std::uint64_t Units(std::uint64_t value, std::uint32_t factor) {
  // For example 5 with factor 2 gives (5 + 1) / 2 = 3, so an odd last column or line still gets a
  // unit.
  return factor <= 1 ? value : (value + factor - 1) / factor;
}

// Divides and multiplies instead of masking bits, so the step need not be a power of two: 10 with
// step 4 gives 3 * 4 = 12.
std::uint64_t RoundUp(std::uint64_t value, std::uint32_t step) {
  return step <= 1 ? value : Units(value, step) * step;
}

// The text of a member that is a string naming a value, else null.
const std::wstring* Text(const JSON::Value& v, std::wstring_view key) {
  // The type is tested before the conversion, so a number or object under the key counts as
  // missing and the caller takes its default.
  const JSON::Value* member = v.FindEx(key).second;
  if (member == nullptr || member->Type() != JSON::ObjectType_String) return nullptr;
  return &static_cast<const std::wstring&>(*member);
}

}  // namespace

VideoFormat::VideoFormat() : MediaFormat(MediaType::Video) {}
VideoFormat::VideoFormat(const VideoFormat& other) = default;
VideoFormat& VideoFormat::operator=(const VideoFormat& other) = default;
VideoFormat::~VideoFormat() = default;

std::shared_ptr<VideoFormat> VideoFormat::Clone() const {
  return std::make_shared<VideoFormat>(*this);
}

void VideoFormat::Setup(VideoCodecType type, const ratio::NaturalRatio32& frameRate, unsigned width,
                        unsigned height, ColorSpace space) {
  // All fields are stored before the one recalculation, so the size is rounded for the new type
  // only. With single setters the old type's factors can act first: a horizontal factor of 2 turns
  // width 5 into 6, and a later SetCodecType keeps the 6.
  _CodecType = type;
  _FrameRate = frameRate;
  _Width = width;
  _Height = height;
  _ColorSpace = space;
  _RecalcBufferByteSizes();
}

void VideoFormat::SetCodecType(VideoCodecType type) {
  _CodecType = type;
  _RecalcBufferByteSizes();
}

void VideoFormat::SetWidth(unsigned width) {
  _Width = width;
  _RecalcBufferByteSizes();
}

void VideoFormat::SetHeight(unsigned height) {
  _Height = height;
  _RecalcBufferByteSizes();
}

void VideoFormat::SetImageSize(const RectSize& size) {
  _Width = size.width;
  _Height = size.height;
  _RecalcBufferByteSizes();
}

void VideoFormat::SetCodecSpecificPars(std::shared_ptr<CodecParameters> pars) {
  _CodecPars = std::move(pars);
}

std::shared_ptr<CodecParameters> VideoFormat::GetCodecSpecificParameters() const {
  return _CodecPars;
}

const RasterImageLayoutInfo& VideoFormat::GetRasterImageLayoutInfo() const {
  // The qualifier is needed because the member function of the same name hides the free one.
  return media::GetRasterImageLayoutInfo(_CodecType);
}

ChromaSubsampling VideoFormat::GetChromaSubsampling() const {
  return GetRasterImageLayoutInfo().Subsampling;
}

RasterLayout VideoFormat::GetRasterLayout() const { return GetRasterImageLayoutInfo().Layout; }

// A coded type such as H264AVC never gets planes, so the plane count is asked for only with raster
// types.
bool VideoFormat::IsValidVideoFormat() const {
  // A raster frame too large for its geometry (past 4 GiB) has no planes:
  // a buffer sized by it would hold 0 bytes.
  return _MediaType == MediaType::Video && IsValidVideoType(_CodecType) && _Width != 0 &&
         _Height != 0 && _FrameRate.numerator != 0 && _FrameRate.denominator != 0 &&
         (!IsRasterVideoType(_CodecType) || _NumPlanes != 0);
}

bool VideoFormat::IsRasterVideoFormat() const {
  return _MediaType == MediaType::Video && IsRasterVideoType(_CodecType);
}

bool VideoFormat::IsCompressedVideoFormat() const {
  return _MediaType == MediaType::Video && IsCompressedVideoType(_CodecType);
}

const RasterPlaneInfo& VideoFormat::GetRasterPlaneInfo(unsigned plane) const {
  if (plane >= _NumPlanes) throw std::out_of_range("video format: no such plane");
  // The reference points into this object, and the next call that recalculates the geometry
  // overwrites what it shows.
  return _Planes[plane];
}

unsigned VideoFormat::GetRequiredPlaneLineSize(unsigned plane) const {
  return plane < _NumPlanes ? _Planes[plane].LineSize : 0;
}

unsigned VideoFormat::GetRequiredPlaneSize(unsigned plane) const {
  return plane < _NumPlanes ? _Planes[plane].PlaneSize : 0;
}

unsigned VideoFormat::GetPlaneOffset(unsigned plane) const {
  if (plane >= _NumPlanes) throw std::out_of_range("video format: no such plane");
  unsigned offset = 0;  // the planes together fit 32 bits
  // With planes of 307200, 76800 and 76800 bytes, plane 2 starts at 384000.
  for (unsigned i = 0; i < plane; ++i) offset += _Planes[i].PlaneSize;
  return offset;
}

std::shared_ptr<CodecParameters> VideoFormat::CreateCodecParameters(VideoCodecType) {
  return nullptr;
}

// In 64 bits: a width or height read from JSON may be anything up to 2^32 - 1,
// and a wrapped product would describe a small frame that a buffer then
// writes past.
void VideoFormat::_RecalcBufferByteSizes() {
  // The old results go first, so an early return below leaves zeros and not the geometry of the
  // previous size or type.
  _RequiredBufferSize = 0;
  _NumPlanes = 0;
  for (RasterPlaneInfo& plane : _Planes) plane = {};
  if (!IsRasterVideoFormat() || _Width == 0 || _Height == 0) return;
  const RasterImageLayoutInfo& layout = GetRasterImageLayoutInfo();
  // Four is the length of both _Planes and the local array filled below.
  const unsigned planes = layout.NumPlanes < 4 ? layout.NumPlanes : 4;
  // The largest factor among the planes decides the rounding. With horizontal factors 1, 2 and 2 a
  // width of 639 becomes 640, and the planes are 640, 320 and 320 units wide. Starting from 1
  // makes a factor of 0 count as none.
  std::uint32_t across = 1, down = 1;
  for (unsigned i = 0; i < planes; ++i) {
    if (layout.Planes[i].HorizontalFactor > across) across = layout.Planes[i].HorizontalFactor;
    if (layout.Planes[i].VerticalFactor > down) down = layout.Planes[i].VerticalFactor;
  }
  const std::uint64_t width = RoundUp(_Width, across);
  const std::uint64_t height = RoundUp(_Height, down);
  // Returning here leaves the stored size as it was given: 4294967295 with factor 2 would round to
  // 4294967296, which no longer fits the field.
  if (width > kU32Limit || height > kU32Limit) return;
  // The rounded size replaces the given one, so the getters, the JSON form and the comparison all
  // see it. Recalculating for the same type changes nothing more.
  _Width = static_cast<std::uint32_t>(width);
  _Height = static_cast<std::uint32_t>(height);
  // Filled locally and copied at the end, so a return from the middle of the loop leaves no
  // half-filled plane table.
  RasterPlaneInfo geometry[4];
  std::uint64_t total = 0;
  for (unsigned i = 0; i < planes; ++i) {
    const RasterPlaneLayout& plane = layout.Planes[i];
    // For example 10 units of 3 bytes make 30 bytes, and a line alignment of 4 raises the line to
    // 32; with 8 lines the plane takes 256 bytes.
    const std::uint64_t units = Units(width, plane.HorizontalFactor);
    const std::uint64_t line = RoundUp(units * plane.BytesPerUnit, plane.LineAlignment);
    const std::uint64_t lines = Units(height, plane.VerticalFactor);
    if (line > kU32Limit || lines > kU32Limit) return;  // the product fits 64 bits
    geometry[i] = {static_cast<std::uint32_t>(units), static_cast<std::uint32_t>(lines),
                   static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(line * lines)};
    total += line * lines;
  }
  if (total > kU32Limit) return;
  for (unsigned i = 0; i < planes; ++i) _Planes[i] = geometry[i];
  _NumPlanes = planes;
  _RequiredBufferSize = static_cast<std::uint32_t>(total);
}

std::wstring VideoFormat::GetCodecDecriptionString() const {
  if (!IsValidVideoType(_CodecType)) return {};
  std::wstring text = VideoCodecTypeToName(_CodecType) + L" " + std::to_wstring(_Width) + L"x" +
                      std::to_wstring(_Height) + L" ";
  if (_FrameRate.numerator != 0 && _FrameRate.denominator != 0) {
    // The rate is a frame's duration, so the terms are swapped to print a frequency: {1, 25}
    // prints "25". Other numerators go through double, as integer division would lose the
    // fraction, and keep two significant digits: {1001, 30000} prints "30.".
    if (_FrameRate.numerator == 1) {
      text += std::to_wstring(_FrameRate.denominator);
    } else {
      wchar_t fps[32];
      std::swprintf(fps, sizeof(fps) / sizeof(fps[0]), L"%#.2g",
                    double(_FrameRate.denominator) / _FrameRate.numerator);
      text += fps;
    }
    text += L"Hz ";
  } else {
    text += L"*invalid* FPS ";
  }
  const RasterImageLayoutInfo& layout = GetRasterImageLayoutInfo();
  const std::wstring counts = std::to_wstring(layout.NumPlanes) + L"planes " +
                              std::to_wstring(layout.NumComponents) + L"components ";
  if (IsRgbPixelVideoType(_CodecType)) {
    text += L"RGB raster " + counts;
  } else if (IsYuvPixelVideoType(_CodecType)) {
    text += L"YUV raster " + ChromaSubsamplingToStr(layout.Subsampling) + L" " +
            ColorSpaceToStr(_ColorSpace) + L" " + RasterLayoutToStr(layout.Layout) + L" " + counts;
  } else if (_CodecPars) {
    // Only coded types get here; a raster type's parameters are not printed.
    const std::wstring pars = _CodecPars->GetCodecParamsDecriptionString();
    if (!pars.empty()) text += L": " + pars;
  }
  return text;
}

void VideoFormat::GetToJson(JSON::Value& v) const {
  // Written as a name, so the media library must be initialised: without its table each type is
  // written as "Undefined" and cannot be read back. The geometry is not written, since reading
  // recalculates it.
  v[kvnm_CodecType] = VideoCodecTypeToName(_CodecType);
  _FrameRate.GetToJson(v[kvnm_FrameRate]);
  v[kvnm_Width] = _Width;
  v[kvnm_Height] = _Height;
  v[kvnm_ColorsSp] = ColorSpaceToStr(_ColorSpace);
  if (_CodecPars) _CodecPars->GetToJson(v[kvnm_CodecPars]);
}

// Replaces the whole description and does not merge: a member absent from the JSON resets its
// field.
bool VideoFormat::SetFromJson(const JSON::Value& v) {
  const std::wstring* type = Text(v, kvnm_CodecType);
  _CodecType = type ? VideoCodecNameToType(*type) : VideoCodecType::Undefined;
  _FrameRate = {};
  if (const JSON::Value* rate = v.Find(kvnm_FrameRate))  // raises on a value that is not an object
    (void)_FrameRate.SetFromJson(*rate);                 // a bad rate stays {0, 0}
  _Width = v.TryGet<unsigned int>(kvnm_Width, 0);
  _Height = v.TryGet<unsigned int>(kvnm_Height, 0);
  const std::wstring* space = Text(v, kvnm_ColorsSp);
  _ColorSpace = space ? StrToColorSpace(*space) : ColorSpace::Undefined;
  // GetToJson writes parameters but they are not read here, so a format that had some does not
  // compare equal to its copy made through JSON.
  _CodecPars.reset();
  _RecalcBufferByteSizes();
  // True says nothing about the content; IsValidVideoFormat tells whether the result is usable.
  return true;
}

bool VideoFormat::operator==(const VideoFormat& other) const {
  if (!MediaFormat::operator==(other) || _CodecType != other._CodecType ||
      !(_FrameRate == other._FrameRate) || _Width != other._Width || _Height != other._Height)
    return false;
  // Two formats without parameters are equal and one with against one without are not, so past
  // this line both pointers can be dereferenced.
  if (!_CodecPars || !other._CodecPars) return !_CodecPars && !other._CodecPars;
  return _CodecPars->IsEqualTo(*other._CodecPars);
}

namespace impl {

// Nothing to build or destroy: the codec type names used above live in the table of the codec type
// module.
void init_module_video_format() {}
void term_module_video_format() {}

}  // namespace impl
}  // namespace media
