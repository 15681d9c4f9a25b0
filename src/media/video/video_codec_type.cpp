/*
 * Maps the codec, chroma subsampling, pixel component and raster layout enumerations to names and
 * back through four file-level tables, and sorts codec types into classes by numeric range. The
 * tables have names only between the init and term functions at the end, which build and destroy
 * them, so name lookups depend on that order of calls. The range checks read no table and work at
 * any time.
 */
#include "media/video/video_codec_type.h"

#include "media/format/library_name_table.h"
#include "media/internal/modules.h"

namespace media {

// constinit makes the compiler reject a table that would need code to run at start-up, so a lookup
// from another file's static initialiser cannot meet an unconstructed table.
constinit impl::LibraryNameTable<VideoCodecType> VideoCodecTypeConvertor;
constinit impl::LibraryNameTable<ChromaSubsampling> chroma_subsampling_convertor;
constinit impl::LibraryNameTable<PixelComponent> pixel_component_convertor;
constinit impl::LibraryNameTable<RasterLayout> raster_layout_convertor;

namespace {

constexpr std::uint32_t Index(VideoCodecType type) { return static_cast<std::uint32_t>(type); }

// The name functions return references, so the fallback has to outlive the call. A local static is
// built once, on first use, even when several threads call at the same moment.
const std::wstring& Undefined() {
  static const std::wstring text = L"Undefined";
  return text;
}

const std::wstring& Unused() {
  static const std::wstring text = L"Unused";
  return text;
}

}  // namespace

const std::wstring& VideoCodecTypeToName(VideoCodecType type) {
  return VideoCodecTypeConvertor.Name(type, Undefined());
}
// An unknown name and the name "Undefined" both give Undefined, so a caller cannot tell them
// apart. The match is exact: "h264avc" gives Undefined, "H264AVC" gives 15.
VideoCodecType VideoCodecNameToType(const std::wstring& name) {
  return VideoCodecTypeConvertor.Value(name);
}
const std::wstring& ChromaSubsamplingToStr(ChromaSubsampling value) {
  return chroma_subsampling_convertor.Name(value, Undefined());
}
ChromaSubsampling StrToChromaSubsampling(const std::wstring& name) {
  return chroma_subsampling_convertor.Value(name);
}
const std::wstring& PixelComponentToStr(PixelComponent value) {
  return pixel_component_convertor.Name(value, Unused());
}
PixelComponent StrToPixelComponent(const std::wstring& name) {
  return pixel_component_convertor.Value(name);
}
const std::wstring& RasterLayoutToStr(RasterLayout value) {
  return raster_layout_convertor.Name(value, Unused());
}
RasterLayout StrToRasterLayout(const std::wstring& name) {
  return raster_layout_convertor.Value(name);
}

// These checks rest on the numbering of the enumerators. The RGB range 1 to 4 and the YUV range 5
// to 12 together make the raster range, and raster and compressed together make the valid one, so
// a new type means moving several bounds. YUYV422, 6, is valid, raster and YUV; 0 and 18 fail all
// five.
bool IsValidVideoType(VideoCodecType type) { return Index(type) >= 1 && Index(type) <= 17; }
bool IsRasterVideoType(VideoCodecType type) { return Index(type) >= 1 && Index(type) <= 12; }
bool IsRgbPixelVideoType(VideoCodecType type) { return Index(type) >= 1 && Index(type) <= 4; }
bool IsYuvPixelVideoType(VideoCodecType type) { return Index(type) >= 5 && Index(type) <= 12; }
bool IsCompressedVideoType(VideoCodecType type) { return Index(type) >= 13 && Index(type) <= 17; }

namespace impl {

void init_module_video_codec_type() {
  using T = VideoCodecType;
  // VideoFormat writes these texts to JSON and reads them back, so changing one makes older JSON
  // read as Undefined.
  VideoCodecTypeConvertor.Build({{T::Undefined, L"Undefined"},
                                 {T::BGR24, L"BGR24"},
                                 {T::RGB24, L"RGB24"},
                                 {T::BGRA32, L"BGRA32"},
                                 {T::RGBA32, L"RGBA32"},
                                 {T::YUV444P, L"YUV444P"},
                                 {T::YUYV422, L"YUYV422"},
                                 {T::YUV422P, L"YUV422P"},
                                 {T::YUV420P, L"YUV420P"},
                                 {T::YUV411P, L"YUV411P"},
                                 {T::YUV410P, L"YUV410P"},
                                 {T::YUV420NV12, L"YUV420NV12"},
                                 {T::YUV420NV21, L"YUV420NV21"},
                                 {T::MPEG2, L"MPEG2"},
                                 {T::MPEG4P2, L"MPEG4P2"},
                                 {T::H264AVC, L"H264AVC"},
                                 {T::H265HEVC, L"H265HEVC"},
                                 {T::VC_OTHER, L"VC_OTHER"}});
}

void term_module_video_codec_type() { VideoCodecTypeConvertor.Destroy(); }

// The raster layout module's dictionaries; its table is constant data.
void init_module_raster_image_layout() {
  using C = ChromaSubsampling;
  using P = PixelComponent;
  using Layout = RasterLayout;
  // The texts here differ from the enumerator names: "4:2:0" converts to S420, while "S420" is
  // unknown and gives Undefined.
  chroma_subsampling_convertor.Build({{C::Undefined, L"Undefined"},
                                      {C::S444, L"4:4:4"},
                                      {C::S422, L"4:2:2"},
                                      {C::S420, L"4:2:0"},
                                      {C::S411, L"4:1:1"},
                                      {C::S410, L"4:1:0"}});
  pixel_component_convertor.Build({{P::Unused, L"Unused"},
                                   {P::A, L"A"},
                                   {P::Y, L"Y"},
                                   {P::Cb, L"Cb"},
                                   {P::Cr, L"Cr"},
                                   {P::CbCr, L"CbCr"},
                                   {P::YCbCrY, L"YCbCrY"},
                                   {P::R, L"R"},
                                   {P::G, L"G"},
                                   {P::B, L"B"},
                                   {P::RGB, L"RGB"},
                                   {P::RGBA, L"RGBA"}});
  raster_layout_convertor.Build({{Layout::Unused, L"Unused"},
                                 {Layout::Single, L"Single"},
                                 {Layout::TwoLines, L"TwoLines"},
                                 {Layout::Planar, L"Planar"}});
}

void term_module_raster_image_layout() {
  // The reverse of the build order.
  raster_layout_convertor.Destroy();
  pixel_component_convertor.Destroy();
  chroma_subsampling_convertor.Destroy();
}

}  // namespace impl
}  // namespace media
