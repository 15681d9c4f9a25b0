/*
 * Turns pairs of RGB pixels into packed Y'CbCr and back, and re-codes packed Y'CbCr between two
 * colour spaces. A converter builds a matrix from its luma weights, inverts it and scales both
 * into 16.16 integer coefficients, which the conversions then only read. Buffer calls go through
 * Run into an Encode or Decode loop chosen by pixel size; single-word calls unpack to bytes and
 * use the same loops for one pair. BiColorSpaceConverter multiplies one converter's direct matrix
 * by another's inverse and hands the result to Recode, which avoids a detour through clamped 8-bit
 * RGB.
 */
#include "media/video/color_space_converter.h"

#include <algorithm>

namespace image {
namespace {

enum class Packed { YUYV, UYVY, YUAYVA };

// Bytes of one packed pair, by which the loops step: two lumas and a shared Cb and Cr make 4, and
// YUAYVA adds an alpha for each pixel.
constexpr unsigned PackedBytes(Packed layout) { return layout == Packed::YUAYVA ? 6 : 4; }

inline int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// 16.16 products rounded to nearest.
inline int Round16(std::int32_t sum) { return (sum + 32768) >> 16; }

// A Y'CbCr-to-RGB sum as an 8-bit component: the quotient taken upward.
// A negative sum gives 0 either way: (sum + 65535) >> 16 is then at most 0.
inline std::uint8_t Component(std::int32_t sum) {
  // Rounding up makes good the truncation of the coefficients: studio white has luma 235 - 16 =
  // 219, and 219 * 76309 = 16711671 lies just below 255 * 65536 = 16711680, yet gives 255. The
  // clamp catches Y'CbCr triples that lie outside the RGB range.
  return static_cast<std::uint8_t>(Clamp((sum + 65535) >> 16, 0, 255));
}

// Pairs of RGB (or BGR) pixels of kBpp bytes to packed Y'CbCr.
template <Packed kOut, int kBpp, bool kBgr>
void Encode(const std::int32_t* d, int offset, std::uint8_t* __restrict dst,
            const std::uint8_t* __restrict src, unsigned pairs) {
  constexpr int kR = kBgr ? 2 : 0;
  constexpr int kB = kBgr ? 0 : 2;
  const std::int32_t d00 = d[0], d01 = d[1], d02 = d[2];
  const std::int32_t d10 = d[3], d11 = d[4], d12 = d[5];
  const std::int32_t d20 = d[6], d21 = d[7], d22 = d[8];
  for (unsigned i = 0; i < pairs; ++i, src += 2 * kBpp, dst += PackedBytes(kOut)) {
    const int r0 = src[kR], g0 = src[1], b0 = src[kB];
    const int r1 = src[kBpp + kR], g1 = src[kBpp + 1], b1 = src[kBpp + kB];
    // For BT.601 studio white the luma row is 16828, 33038 and 6416, together 56282; times 255
    // that is 14351910, which Round16 turns into 219, and the offset 16 makes 235.
    const int y0 = Clamp(offset + Round16(d00 * r0 + d01 * g0 + d02 * b0), 0, 255);
    const int y1 = Clamp(offset + Round16(d00 * r1 + d01 * g1 + d02 * b1), 0, 255);
    // The pair's single chroma comes from the average pixel, with halves rounded up: 10 and 11
    // give 11.
    const int r = (r0 + r1 + 1) >> 1, g = (g0 + g1 + 1) >> 1, b = (b0 + b1 + 1) >> 1;
    // Full range needs the clamp: pure blue gives 32768 * 255, which rounds to 128, and 128 + 128
    // = 256 would wrap to 0 in a byte.
    const int cb = Clamp(128 + Round16(d10 * r + d11 * g + d12 * b), 0, 255);
    const int cr = Clamp(128 + Round16(d20 * r + d21 * g + d22 * b), 0, 255);
    if constexpr (kOut == Packed::YUYV) {
      dst[0] = static_cast<std::uint8_t>(y0);
      dst[1] = static_cast<std::uint8_t>(cb);
      dst[2] = static_cast<std::uint8_t>(y1);
      dst[3] = static_cast<std::uint8_t>(cr);
    } else if constexpr (kOut == Packed::UYVY) {
      dst[0] = static_cast<std::uint8_t>(cb);
      dst[1] = static_cast<std::uint8_t>(y0);
      dst[2] = static_cast<std::uint8_t>(cr);
      dst[3] = static_cast<std::uint8_t>(y1);
    } else {
      dst[0] = static_cast<std::uint8_t>(y0);
      dst[1] = static_cast<std::uint8_t>(cb);
      dst[2] = kBpp == 4 ? src[3] : 255;
      dst[3] = static_cast<std::uint8_t>(y1);
      dst[4] = static_cast<std::uint8_t>(cr);
      dst[5] = kBpp == 4 ? src[kBpp + 3] : 255;
    }
  }
}

// Packed Y'CbCr to pairs of RGB (or BGR) pixels of kBpp bytes.
template <Packed kIn, int kBpp, bool kBgr>
void Decode(const std::int32_t* c, int offset, std::uint8_t* __restrict dst,
            const std::uint8_t* __restrict src, unsigned pairs) {
  constexpr int kR = kBgr ? 2 : 0;
  constexpr int kB = kBgr ? 0 : 2;
  const std::int32_t c00 = c[0], c01 = c[1], c02 = c[2];
  const std::int32_t c10 = c[3], c11 = c[4], c12 = c[5];
  const std::int32_t c20 = c[6], c21 = c[7], c22 = c[8];
  for (unsigned i = 0; i < pairs; ++i, src += PackedBytes(kIn), dst += 2 * kBpp) {
    int y0, cb, y1, cr;
    // These stand unless the layout is YUAYVA, so pixels from YUYV and UYVY come out opaque.
    std::uint8_t a0 = 255, a1 = 255;
    if constexpr (kIn == Packed::UYVY) {
      cb = src[0], y0 = src[1], cr = src[2], y1 = src[3];
    } else if constexpr (kIn == Packed::YUYV) {
      y0 = src[0], cb = src[1], y1 = src[2], cr = src[3];
    } else {
      y0 = src[0], cb = src[1], a0 = src[2], y1 = src[3], cr = src[4], a1 = src[5];
    }
    // Chroma is stored with 128 as its zero. Its share of a component is the same for both pixels,
    // so it is summed once per pair and only the luma term differs.
    const int u = cb - 128, v = cr - 128;
    const std::int32_t r = c01 * u + c02 * v, g = c11 * u + c12 * v, b = c21 * u + c22 * v;
    const int l0 = y0 - offset, l1 = y1 - offset;
    dst[kR] = Component(c00 * l0 + r);
    dst[1] = Component(c10 * l0 + g);
    dst[kB] = Component(c20 * l0 + b);
    dst[kBpp + kR] = Component(c00 * l1 + r);
    dst[kBpp + 1] = Component(c10 * l1 + g);
    dst[kBpp + kB] = Component(c20 * l1 + b);
    if constexpr (kBpp == 4) {
      dst[3] = a0;
      dst[7] = a1;
    }
  }
}

using Converter = void (*)(const std::int32_t*, int, std::uint8_t*, const std::uint8_t*, unsigned);

// The form for the pixel size; false for an odd count or another size.
bool Run(Converter three, Converter four, const std::int32_t* coefficients, int offset, void* dst,
         const void* src, unsigned pixels, int bytesPerPixel) {
  // Checked before either form runs, so a refused call writes nothing. A count of 0 is even and
  // succeeds without touching the buffers. Choosing the form once here keeps the pixel size out of
  // the loops.
  if (pixels % 2 != 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
  (bytesPerPixel == 3 ? three : four)(coefficients, offset, static_cast<std::uint8_t*>(dst),
                                      static_cast<const std::uint8_t*>(src), pixels / 2);
  return true;
}

// Shifts, unlike a memory copy, give the same byte order on every host: 0x44332211 becomes 0x11,
// 0x22, 0x33, 0x44.
void WordBytes(unsigned word, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

unsigned BytesWord(const std::uint8_t* bytes) {
  unsigned word = 0;
  // The byte is widened to unsigned first; otherwise it would promote to int, and a value of 128
  // or more shifted by 24 would reach the sign bit.
  for (int i = 0; i < 4; ++i) word |= unsigned{bytes[i]} << (8 * i);
  return word;
}

std::uint64_t BytesWord64(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  // Widening to 64 bits has to come before the shift, which goes up to 56 and would be undefined
  // on a 32-bit int.
  for (int i = 0; i < 8; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

// Runs the 4-byte buffer loop for a single pair, so word and buffer calls agree bit for bit. The
// output must have room for 6 bytes with YUAYVA and 4 otherwise.
template <Packed kOut, bool kBgr>
void EncodeWords(const std::int32_t* d, int offset, unsigned pixel0, unsigned pixel1,
                 std::uint8_t* out) {
  std::uint8_t pixels[8];
  WordBytes(pixel0, pixels);
  WordBytes(pixel1, pixels + 4);
  Encode<kOut, 4, kBgr>(d, offset, out, pixels, 1);
}

// Pixel 0 ends up in bits 0-31 of the result and pixel 1 in bits 32-63.
template <Packed kIn, bool kBgr>
std::uint64_t DecodeBytes(const std::int32_t* c, int offset, const std::uint8_t* in) {
  std::uint8_t pixels[8];
  Decode<kIn, 4, kBgr>(c, offset, pixels, in, 1);
  return BytesWord64(pixels);
}

// A word holds only 4 bytes, so this suits YUYV and UYVY; the six bytes of YUAYVA go to
// DecodeBytes directly.
template <Packed kIn, bool kBgr>
std::uint64_t DecodeWord(const std::int32_t* c, int offset, unsigned word) {
  std::uint8_t packed[4];
  WordBytes(word, packed);
  return DecodeBytes<kIn, kBgr>(c, offset, packed);
}

// Truncated toward zero, as the coefficients are defined.
std::int32_t Fixed(double value) { return static_cast<std::int32_t>(value); }

}  // namespace

ColorSpaceConverter::ColorSpaceConverter(double Kr, double Kb, bool fullRange)
    : Kr_(Kr),
      Kb_(Kb),
      lumaOffset_(fullRange ? 0 : 16),
      lumaRange_(fullRange ? 255 : 219),
      chromaRange_(fullRange ? 255 : 224) {
  // The order matters: both coefficient steps read the matrices that the first step fills.
  CalculateColorSpaceMatrices();
  CalculateScaledCoefficientsDir();
  CalculateScaledCoefficientsInv();
}

void ColorSpaceConverter::CalculateColorSpaceMatrices() {
  const double Kg = 1 - Kr_ - Kb_;
  direct_.m[0] = Kr_;
  direct_.m[1] = Kg;
  direct_.m[2] = Kb_;
  // This row is (B - Y) / (2 * (1 - Kb)), the divisor that puts pure blue at 0.5; the last row
  // does the same for red. The three terms of each chroma row add up to 0, so greys get no chroma.
  // A weight of exactly 1 would divide by zero.
  direct_.m[3] = -Kr_ / (2 * (1 - Kb_));
  direct_.m[4] = -Kg / (2 * (1 - Kb_));
  direct_.m[5] = 0.5;
  direct_.m[6] = 0.5;
  direct_.m[7] = -Kg / (2 * (1 - Kr_));
  direct_.m[8] = -Kb_ / (2 * (1 - Kr_));
  // Invert leaves its object unchanged on failure, so Clear is needed to drop earlier values; the
  // inverse coefficients taken from a zero matrix are 0 and decode to colour components of 0.
  if (!inverse_.Invert(direct_)) inverse_.Clear();
}

void ColorSpaceConverter::CalculateScaledCoefficientsDir() {
  // RGB bytes take 255 steps to reach 1.0, hence the division. The scale belongs to the output, so
  // it goes by row: row 0 yields luma, rows 1 and 2 chroma.
  const double luma = lumaRange_ * 65536.0 / 255;
  const double chroma = chromaRange_ * 65536.0 / 255;
  for (unsigned i = 0; i < 9; ++i) directCoef_[i] = Fixed(direct_.m[i] * (i < 3 ? luma : chroma));
}

void ColorSpaceConverter::CalculateScaledCoefficientsInv() {
  // Here the scale belongs to the input, so it goes by column, and i % 3 == 0 picks the luma
  // factors. In studio range luma gets 255 * 65536 / 219 = 76309.04, kept as 76309.
  const double luma = 255 * 65536.0 / lumaRange_;
  const double chroma = 255 * 65536.0 / chromaRange_;
  for (unsigned i = 0; i < 9; ++i)
    inverseCoef_[i] = Fixed(inverse_.m[i] * (i % 3 == 0 ? luma : chroma));
}

bool ColorSpaceConverter::RGB2YUYV(void* dst, const void* src, unsigned pixels, int bpp) const {
  // The first loop handed to Run is for 3-byte pixels, the second for 4-byte ones. Both have the
  // same type, so a swap would still compile, here and in the methods below.
  return Run(Encode<Packed::YUYV, 3, false>, Encode<Packed::YUYV, 4, false>, directCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}
bool ColorSpaceConverter::BGR2YUYV(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Encode<Packed::YUYV, 3, true>, Encode<Packed::YUYV, 4, true>, directCoef_, lumaOffset_,
             dst, src, pixels, bpp);
}
bool ColorSpaceConverter::RGB2UYVY(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Encode<Packed::UYVY, 3, false>, Encode<Packed::UYVY, 4, false>, directCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}
bool ColorSpaceConverter::BGR2UYVY(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Encode<Packed::UYVY, 3, true>, Encode<Packed::UYVY, 4, true>, directCoef_, lumaOffset_,
             dst, src, pixels, bpp);
}
bool ColorSpaceConverter::RGB2YUAYVA(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Encode<Packed::YUAYVA, 3, false>, Encode<Packed::YUAYVA, 4, false>, directCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}
bool ColorSpaceConverter::BGR2YUAYVA(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Encode<Packed::YUAYVA, 3, true>, Encode<Packed::YUAYVA, 4, true>, directCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}
bool ColorSpaceConverter::YUYV2RGB(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Decode<Packed::YUYV, 3, false>, Decode<Packed::YUYV, 4, false>, inverseCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}
bool ColorSpaceConverter::UYVY2RGB(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Decode<Packed::UYVY, 3, false>, Decode<Packed::UYVY, 4, false>, inverseCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}
bool ColorSpaceConverter::YUAYVA2RGB(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Decode<Packed::YUAYVA, 3, false>, Decode<Packed::YUAYVA, 4, false>, inverseCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}
bool ColorSpaceConverter::YUAYVA2BGR(void* dst, const void* src, unsigned pixels, int bpp) const {
  return Run(Decode<Packed::YUAYVA, 3, true>, Decode<Packed::YUAYVA, 4, true>, inverseCoef_,
             lumaOffset_, dst, src, pixels, bpp);
}

unsigned ColorSpaceConverter::RGB2YUYV(unsigned rgb0, unsigned rgb1) const {
  std::uint8_t out[4];
  EncodeWords<Packed::YUYV, false>(directCoef_, lumaOffset_, rgb0, rgb1, out);
  return BytesWord(out);
}
unsigned ColorSpaceConverter::BGR2YUYV(unsigned bgr0, unsigned bgr1) const {
  std::uint8_t out[4];
  EncodeWords<Packed::YUYV, true>(directCoef_, lumaOffset_, bgr0, bgr1, out);
  return BytesWord(out);
}
unsigned ColorSpaceConverter::RGB2UYVY(unsigned rgb0, unsigned rgb1) const {
  std::uint8_t out[4];
  EncodeWords<Packed::UYVY, false>(directCoef_, lumaOffset_, rgb0, rgb1, out);
  return BytesWord(out);
}
unsigned ColorSpaceConverter::BGR2UYVY(unsigned bgr0, unsigned bgr1) const {
  std::uint8_t out[4];
  EncodeWords<Packed::UYVY, true>(directCoef_, lumaOffset_, bgr0, bgr1, out);
  return BytesWord(out);
}
void ColorSpaceConverter::RGB2YUAYVA(unsigned rgb0, unsigned rgb1, void* dst) const {
  EncodeWords<Packed::YUAYVA, false>(directCoef_, lumaOffset_, rgb0, rgb1,
                                     static_cast<std::uint8_t*>(dst));
}
void ColorSpaceConverter::BGR2YUAYVA(unsigned bgr0, unsigned bgr1, void* dst) const {
  EncodeWords<Packed::YUAYVA, true>(directCoef_, lumaOffset_, bgr0, bgr1,
                                    static_cast<std::uint8_t*>(dst));
}
std::uint64_t ColorSpaceConverter::YUYV2RGB(unsigned yuyv) const {
  return DecodeWord<Packed::YUYV, false>(inverseCoef_, lumaOffset_, yuyv);
}
std::uint64_t ColorSpaceConverter::YUYV2BGR(unsigned yuyv) const {
  return DecodeWord<Packed::YUYV, true>(inverseCoef_, lumaOffset_, yuyv);
}
std::uint64_t ColorSpaceConverter::UYVY2RGB(unsigned uyvy) const {
  return DecodeWord<Packed::UYVY, false>(inverseCoef_, lumaOffset_, uyvy);
}
std::uint64_t ColorSpaceConverter::UYVY2BGR(unsigned uyvy) const {
  return DecodeWord<Packed::UYVY, true>(inverseCoef_, lumaOffset_, uyvy);
}
std::uint64_t ColorSpaceConverter::YUAYVA2RGB(const void* src) const {
  return DecodeBytes<Packed::YUAYVA, false>(inverseCoef_, lumaOffset_,
                                            static_cast<const std::uint8_t*>(src));
}
std::uint64_t ColorSpaceConverter::YUAYVA2BGR(const void* src) const {
  return DecodeBytes<Packed::YUAYVA, true>(inverseCoef_, lumaOffset_,
                                           static_cast<const std::uint8_t*>(src));
}

BiColorSpaceConverter::BiColorSpaceConverter(const ColorSpaceConverter& target,
                                             const ColorSpaceConverter& source)
    : target_(target), source_(source) {
  // The coefficients are fixed here, while Recode reads offsets and ranges from the referenced
  // converters at each call; after assigning a different space to either converter, this step must
  // run again.
  CalculateScaledCoefficients();
}

// The matrices work on normalised Y'PbPr; the bytes are in each space's own
// luma and chroma steps, so the product is taken from the source's steps
// and to the target's. Without that, re-coding between a studio-range and a
// full-range space would leave luma in the wrong range (studio white 235
// would become 219 in full range). The products are rounded to nearest:
// truncated, a frame re-coded into its own space came out one step lower in
// every component.
void BiColorSpaceConverter::CalculateScaledCoefficients() {
  math::Matrix3x3 b;
  // Reads from right to left: the source's inverse leads to RGB, and the target's direct matrix
  // leads from there to its own Y'PbPr.
  b.Multiply(target_.GetDirectMatrix(), source_.GetInverseMatrix());
  b.ScaleRow(0, target_.GetLumaRange());
  b.ScaleRow(1, target_.GetChromaRange());
  b.ScaleRow(2, target_.GetChromaRange());
  b.ScaleCol(0, 1.0 / source_.GetLumaRange());
  b.ScaleCol(1, 1.0 / source_.GetChromaRange());
  b.ScaleCol(2, 1.0 / source_.GetChromaRange());
  b.Scale(65536);
  // Fixed truncates, so a factor of 1 may be stored as 65535; Round16 absorbs that, since 219 *
  // 65535 still rounds to 219.
  for (unsigned i = 0; i < 9; ++i) coef_[i] = Fixed(b.m[i]);
}

namespace {

// Re-codes groups of four bytes; kUyvy reads and writes Cb Y0 Cr Y1.
template <bool kUyvy>
void Recode(const std::int32_t* b, const ColorSpaceConverter& target,
            const ColorSpaceConverter& source, std::uint8_t* dst, const std::uint8_t* src,
            unsigned pairs) {
  const int sourceOffset = source.GetLumaOffset(), sourceRange = source.GetLumaRange();
  const int targetOffset = target.GetLumaOffset(), targetRange = target.GetLumaRange();
  // This is 112 in studio range. In full range 255 / 2 gives 127, so the chroma written stays
  // within 1 to 255.
  const int half = target.GetChromaRange() / 2;
  constexpr int kY0 = kUyvy ? 1 : 0, kCb = kUyvy ? 0 : 1, kY1 = kUyvy ? 3 : 2, kCr = kUyvy ? 2 : 3;
  for (unsigned i = 0; i < pairs; ++i, src += 4, dst += 4) {
    // Luma outside the nominal range is cut before the matrix: studio bytes 10 and 250 become 0
    // and 219. All four bytes of a group are read before the first write, so dst may equal src.
    const int y0 = Clamp(src[kY0] - sourceOffset, 0, sourceRange);
    const int y1 = Clamp(src[kY1] - sourceOffset, 0, sourceRange);
    const int u = src[kCb] - 128, v = src[kCr] - 128;
    const int uv = b[1] * u + b[2] * v;
    dst[kY0] =
        static_cast<std::uint8_t>(targetOffset + Clamp(Round16(b[0] * y0 + uv), 0, targetRange));
    dst[kY1] =
        static_cast<std::uint8_t>(targetOffset + Clamp(Round16(b[0] * y1 + uv), 0, targetRange));
    // The luma factors b[3] and b[6] are 0 up to rounding, because greys carry no chroma in either
    // space.
    dst[kCb] = static_cast<std::uint8_t>(
        Clamp(Round16(b[3] * y0 + b[4] * u + b[5] * v) + 128, 128 - half, 128 + half));
    dst[kCr] = static_cast<std::uint8_t>(
        Clamp(Round16(b[6] * y1 + b[7] * u + b[8] * v) + 128, 128 - half, 128 + half));
  }
}

}  // namespace

bool BiColorSpaceConverter::YUYV2YUYV(void* dst, const void* src, unsigned pixels) const {
  // An odd count would leave half a group, so it is refused before anything is read; 0 succeeds.
  if (pixels % 2 != 0) return false;
  Recode<false>(coef_, target_, source_, static_cast<std::uint8_t*>(dst),
                static_cast<const std::uint8_t*>(src), pixels / 2);
  return true;
}

bool BiColorSpaceConverter::UYVY2UYVY(void* dst, const void* src, unsigned pixels) const {
  if (pixels % 2 != 0) return false;
  Recode<true>(coef_, target_, source_, static_cast<std::uint8_t*>(dst),
               static_cast<const std::uint8_t*>(src), pixels / 2);
  return true;
}

}  // namespace image
