#pragma once
// Conversion between 8-bit RGB pixels and 8-bit Y'CbCr in the packed
// layouts YUYV (Y0 Cb Y1 Cr), UYVY (Cb Y0 Cr Y1) and YUAYVA (Y0 Cb A0 Y1
// Cr A1), for one Y'CbCr colour space given by its luma weights and range,
// and the re-coding of packed Y'CbCr from one colour space into another.
// Pixels are converted in pairs that share their chroma (the average of the
// pair on the way in); all pixel arithmetic is 16.16 fixed point, only the
// set-up uses doubles.
// Single values are 32-bit words whose bits 0-7 hold the layout's first
// byte, 8-15 the second and so on; the two pixels a packed pair decodes to
// come as a 64-bit word of eight bytes in the same order.
// Thread contract: any thread; the conversions change nothing and are
// realtime-safe: no lock, no allocation, no system call.

#include <cstdint>

#include "media/video/matrix3x3.h"

namespace image {

class ColorSpaceConverter {
 public:
  // Studio range: luma 16 + 0..219, chroma 128 ± 112; full range: luma
  // 0..255, chroma 128 ± 127.5.
  ColorSpaceConverter(double Kr, double Kb, bool fullRange);

  // The three set-up steps, each redone on its own: the matrices from Kr
  // and Kb, then the fixed-point coefficients of each direction.
  void CalculateColorSpaceMatrices();
  void CalculateScaledCoefficientsDir();
  void CalculateScaledCoefficientsInv();

  // Buffer conversions of `pixels` pixels; RGB or BGR pixels of
  // `bytesPerPixel` 3 or 4 bytes. Source and destination do not overlap. False, with nothing
  // written, for an odd pixel count or another pixel size. YUAYVA alpha comes from the fourth byte
  // of 4-byte pixels, else 255; 4-byte output pixels get alpha 255 (from YUYV and UYVY) or the
  // YUAYVA alpha.
  bool RGB2YUYV(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool BGR2YUYV(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool RGB2UYVY(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool BGR2UYVY(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool RGB2YUAYVA(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool BGR2YUAYVA(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool YUYV2RGB(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool UYVY2RGB(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool YUAYVA2RGB(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;
  bool YUAYVA2BGR(void* dst, const void* src, unsigned pixels, int bytesPerPixel) const;

  // Two pixel words to the packed pair word.
  unsigned RGB2YUYV(unsigned rgb0, unsigned rgb1) const;
  unsigned BGR2YUYV(unsigned bgr0, unsigned bgr1) const;
  unsigned RGB2UYVY(unsigned rgb0, unsigned rgb1) const;
  unsigned BGR2UYVY(unsigned bgr0, unsigned bgr1) const;
  // Writes six bytes; the alpha bytes are bits 24-31 of the pixel words.
  void RGB2YUAYVA(unsigned rgb0, unsigned rgb1, void* dst) const;
  void BGR2YUAYVA(unsigned bgr0, unsigned bgr1, void* dst) const;
  // A packed pair word to two pixels of four bytes (alpha 255).
  std::uint64_t YUYV2RGB(unsigned yuyv) const;
  std::uint64_t YUYV2BGR(unsigned yuyv) const;
  std::uint64_t UYVY2RGB(unsigned uyvy) const;
  std::uint64_t UYVY2BGR(unsigned uyvy) const;
  // Reads six bytes; the alpha bytes are copied.
  std::uint64_t YUAYVA2RGB(const void* src) const;
  std::uint64_t YUAYVA2BGR(const void* src) const;

  double GetKr() const { return Kr_; }
  double GetKb() const { return Kb_; }
  std::int32_t GetLumaOffset() const { return lumaOffset_; }
  std::int32_t GetLumaRange() const { return lumaRange_; }
  std::int32_t GetChromaRange() const { return chromaRange_; }
  // Normalised R'G'B' (0 to 1) to Y'PbPr (Y 0 to 1, Pb and Pr ±0.5), and back.
  const math::Matrix3x3& GetDirectMatrix() const { return direct_; }
  const math::Matrix3x3& GetInverseMatrix() const { return inverse_; }
  // Row-major fixed-point coefficients.
  const std::int32_t* GetDirectCoefficients() const { return directCoef_; }
  const std::int32_t* GetInverseCoefficients() const { return inverseCoef_; }

 private:
  double Kr_;
  double Kb_;
  std::int32_t lumaOffset_;
  std::int32_t lumaRange_;
  std::int32_t chromaRange_;
  math::Matrix3x3 direct_;
  math::Matrix3x3 inverse_;
  std::int32_t directCoef_[9] = {};
  std::int32_t inverseCoef_[9] = {};
};

// Re-codes packed Y'CbCr of a source colour space into a target one. The
// two converters must outlive it.
class BiColorSpaceConverter {
 public:
  BiColorSpaceConverter(const ColorSpaceConverter& target, const ColorSpaceConverter& source);

  void CalculateScaledCoefficients();

  // Groups of four bytes of the source layout into the same layout of the
  // target space; false for an odd pixel count (nothing written).
  bool YUYV2YUYV(void* dst, const void* src, unsigned pixels) const;
  bool UYVY2UYVY(void* dst, const void* src, unsigned pixels) const;

  // Row-major fixed-point coefficients from source (y, u, v) to target.
  const std::int32_t* GetCoefficients() const { return coef_; }

 private:
  const ColorSpaceConverter& target_;
  const ColorSpaceConverter& source_;
  std::int32_t coef_[9] = {};
};

}  // namespace image
