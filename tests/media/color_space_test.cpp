/*
 * Checks colour conversion between RGB and packed YCbCr, mostly against exact bytes: single pixel
 * pairs as words, whole buffers, and re-coding from one YCbCr space to another. Two pixels form
 * one group that shares a Cb and a Cr, which is why buffers need an even pixel count. Bytes and
 * Word translate between packed words and byte lists, lowest byte first. The tests that use the
 * shared converters hold a LibraryUser for their whole run. The matrix test at the end stands
 * apart and covers the 3x3 arithmetic, including results written over their own operands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/video/color_space.h"
#include "media/video/color_space_converter.h"
#include "media/video/matrix3x3.h"
#include "media_test_support.h"
#include "support/allocation_counter.h"

namespace media {
namespace {

// The bytes of a packed word, first byte first.
std::vector<int> Bytes(std::uint64_t word, int count) {
  // Bytes(0x6E29F029, 4) gives {41, 240, 41, 110}. The 64-bit parameter leaves room for two
  // unpacked 4-byte pixels.
  std::vector<int> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<int>((word >> (8 * i)) & 0xFF));
  return bytes;
}

// The reverse of Bytes for four bytes. Each argument must lie in 0 to 255 or it spills into its
// neighbours; the casts come before the shifts so that a b3 of 128 or more does not overflow a
// signed int.
unsigned Word(int b0, int b1, int b2, int b3) {
  return unsigned(b0) | unsigned(b1) << 8 | unsigned(b2) << 16 | unsigned(b3) << 24;
}

TEST(ColorSpace, NamesAndClasses) {
  const std::vector<std::wstring> names = {L"Undefined", L"RGB", L"BT_601",   L"BT_709",
                                           L"BT_2020",   L"FCC", L"SMPTE240", L"JPEG"};
  // These two lookups have to stay above the LibraryUser: until it exists, even a known space has
  // the name Undefined and a known name finds nothing.
  EXPECT_EQ(ColorSpaceToStr(ColorSpace::JPEG), L"Undefined");  // before start-up
  EXPECT_EQ(StrToColorSpace(L"JPEG"), ColorSpace::Undefined);
  media_test::LibraryUser user;
  for (unsigned v = 0; v < names.size(); ++v) {
    const auto space = static_cast<ColorSpace>(v);
    EXPECT_EQ(ColorSpaceToStr(space), names[v]);
    EXPECT_EQ(StrToColorSpace(names[v]), space);
    // Undefined passes as valid and also as RGB, so a caller that must exclude it has to compare
    // with it directly.
    EXPECT_TRUE(IsValidColorSpace(space));
    EXPECT_EQ(IsRgbColorSpace(space), v <= 1) << v;
    EXPECT_EQ(IsYuvColorSpace(space), v >= 2) << v;
  }
  // A number past the table gives an empty name, not L"Undefined".
  EXPECT_EQ(ColorSpaceToStr(static_cast<ColorSpace>(9)), L"");
  EXPECT_EQ(StrToColorSpace(L"bt_601"), ColorSpace::Undefined);
  // 8 is the first number after JPEG. It is neither valid nor YUV.
  EXPECT_FALSE(IsValidColorSpace(static_cast<ColorSpace>(8)));
  EXPECT_FALSE(IsYuvColorSpace(static_cast<ColorSpace>(8)));
}

TEST(ColorSpace, Bt601StudioCoefficients) {
  // The arguments are the weights of red and blue; green gets the rest, 0.587. The false selects
  // studio range.
  const image::ColorSpaceConverter c(0.299, 0.114, false);
  // Rows are Y, Cb and Cr, columns R, G and B, scaled by 65536 with the fraction dropped: 0.299 *
  // 219 / 255 * 65536 is 16828.9 and is held as 16828.
  const std::int32_t direct[9] = {16828, 33038, 6416, -9713, -19070, 28784, 28784, -24103, -4681};
  // Rows are R, G and B, columns Y, Cb and Cr. The zeros are there because red takes nothing from
  // Cb and blue nothing from Cr. Luma is stretched by 255 / 219, which gives 76309.
  const std::int32_t inverse[9] = {76309, 0, 104597, 76309, -25674, -53278, 76309, 132201, 0};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(c.GetDirectCoefficients()[i], direct[i]) << i;
    EXPECT_EQ(c.GetInverseCoefficients()[i], inverse[i]) << i;
  }
  EXPECT_EQ(c.GetLumaOffset(), 16);
  EXPECT_EQ(c.GetLumaRange(), 219);
  EXPECT_EQ(c.GetChromaRange(), 224);
}

TEST(ColorSpace, BluesBlacksAndWhitesOfEachRange) {
  media_test::LibraryUser user;
  const image::ColorSpaceConverter& bt601 = *csc601;
  const image::ColorSpaceConverter& jpeg = *cscJPEG;
  // Pixel words: RGB holds R in bits 0-7, BGR holds B there.
  const unsigned blueRgb = 0xFF0000, blueBgr = 0x0000FF, white = 0xFFFFFF;
  // Blue has luma 16 + 0.114 * 219 = 40.97, so 41. Its Cb is at the top, 128 + 112 = 240, and its
  // Cr is 128 - 18.2, so 110. The order is Y0, Cb, Y1, Cr.
  EXPECT_EQ(Bytes(bt601.RGB2YUYV(blueRgb, blueRgb), 4), (std::vector<int>{41, 240, 41, 110}));
  EXPECT_EQ(Bytes(bt601.BGR2YUYV(blueBgr, blueBgr), 4), (std::vector<int>{41, 240, 41, 110}));
  // The same four values with each chroma byte ahead of its luma.
  EXPECT_EQ(Bytes(bt601.RGB2UYVY(blueRgb, blueRgb), 4), (std::vector<int>{240, 41, 110, 41}));
  // The way back is not exact: pure blue returns with red 1. Each pixel unpacks to four bytes, the
  // last an alpha of 255.
  EXPECT_EQ(Bytes(bt601.YUYV2RGB(Word(41, 240, 41, 110)), 8),
            (std::vector<int>{1, 0, 255, 255, 1, 0, 255, 255}));
  EXPECT_EQ(Bytes(bt601.YUYV2BGR(Word(41, 240, 41, 110)), 8),
            (std::vector<int>{255, 0, 1, 255, 255, 0, 1, 255}));
  EXPECT_EQ(Bytes(bt601.UYVY2RGB(Word(240, 41, 110, 41)), 8),
            (std::vector<int>{1, 0, 255, 255, 1, 0, 255, 255}));
  EXPECT_EQ(Bytes(bt601.YUYV2RGB(Word(16, 128, 16, 128)), 8),
            (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 255}));
  EXPECT_EQ(Bytes(bt601.YUYV2RGB(Word(235, 128, 235, 128)), 8),
            (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255}));
  // Full range: pure blue reaches Cb 256, stored as 255.
  EXPECT_EQ(Bytes(jpeg.RGB2YUYV(blueRgb, blueRgb), 4)[0], 29);
  EXPECT_EQ(Bytes(jpeg.RGB2YUYV(blueRgb, blueRgb), 4)[1], 255);
  // Full range has no foot or head room: black is luma 0 and white 255, where studio range has 16
  // and 235.
  EXPECT_EQ(Bytes(jpeg.RGB2YUYV(0, 0), 4), (std::vector<int>{0, 128, 0, 128}));
  EXPECT_EQ(Bytes(jpeg.RGB2YUYV(white, white), 4), (std::vector<int>{255, 128, 255, 128}));
  // By colour space: black and white, and no converter for RGB.
  EXPECT_EQ(Bytes(BGR2YUYV(ColorSpace::BT_601, 0, 0), 4), (std::vector<int>{16, 128, 16, 128}));
  EXPECT_EQ(Bytes(BGR2YUYV(ColorSpace::BT_601, white, white), 4),
            (std::vector<int>{235, 128, 235, 128}));
  // FCC shares the BT_601 conversion and SMPTE240 that of BT_709. The inequality after them shows
  // that blue does tell these two apart, so the equalities mean something.
  EXPECT_EQ(BGR2YUYV(ColorSpace::FCC, blueBgr, 0), BGR2YUYV(ColorSpace::BT_601, blueBgr, 0));
  EXPECT_EQ(BGR2YUYV(ColorSpace::SMPTE240, blueBgr, 0), BGR2YUYV(ColorSpace::BT_709, blueBgr, 0));
  EXPECT_NE(BGR2YUYV(ColorSpace::BT_709, blueBgr, 0), BGR2YUYV(ColorSpace::BT_601, blueBgr, 0));
  // All bits set is the answer for a space without a converter: Undefined, RGB and numbers past
  // JPEG.
  for (unsigned space : {0u, 1u, 8u, 0xFFFFFFFFu})
    EXPECT_EQ(BGR2YUYV(static_cast<ColorSpace>(space), 0, 0), 0xFFFFFFFFu) << space;
}

TEST(ColorSpace, AlphaTravelsThroughYuayva) {
  media_test::LibraryUser user;
  const image::ColorSpaceConverter& c = *csc601;
  // A group is Y0, Cb, A0, Y1, Cr, A1: six bytes for two pixels, with one alpha for each.
  unsigned char packed[6];
  // Alpha is the top byte of a pixel word, so 0x11FF0000 is blue with alpha 0x11.
  c.RGB2YUAYVA(0x11FF0000, 0x22FF0000, packed);
  EXPECT_EQ((std::vector<int>(packed, packed + 6)),
            (std::vector<int>{41, 240, 0x11, 41, 110, 0x22}));
  EXPECT_EQ(Bytes(c.YUAYVA2RGB(packed), 8), (std::vector<int>{1, 0, 255, 0x11, 1, 0, 255, 0x22}));
  EXPECT_EQ(Bytes(c.YUAYVA2BGR(packed), 8), (std::vector<int>{255, 0, 1, 0x11, 255, 0, 1, 0x22}));
  // Buffers: 3-byte pixels give alpha 255; 4-byte ones keep theirs.
  const unsigned char rgb3[6] = {0, 0, 255, 0, 0, 255};
  unsigned char out[6] = {};
  // The last two arguments are the pixel count and the bytes of one RGB pixel.
  ASSERT_TRUE(c.RGB2YUAYVA(out, rgb3, 2, 3));
  EXPECT_EQ((std::vector<int>(out, out + 6)), (std::vector<int>{41, 240, 255, 41, 110, 255}));
  const unsigned char bgra[8] = {255, 0, 0, 7, 255, 0, 0, 9};
  ASSERT_TRUE(c.BGR2YUAYVA(out, bgra, 2, 4));
  EXPECT_EQ((std::vector<int>(out, out + 6)), (std::vector<int>{41, 240, 7, 41, 110, 9}));
  unsigned char back[8] = {};
  // Reads the group that the BGRA conversion above left in out, so alphas 7 and 9 make the full
  // round trip.
  ASSERT_TRUE(c.YUAYVA2RGB(back, out, 2, 4));
  EXPECT_EQ((std::vector<int>(back, back + 8)), (std::vector<int>{1, 0, 255, 7, 1, 0, 255, 9}));
}

TEST(ColorSpace, BufferConversionsRefuseBadShapesBeforeWriting) {
  media_test::LibraryUser user;
  const image::ColorSpaceConverter& c = *csc601;
  const unsigned char rgb[16] = {};
  unsigned char out[16];
  // A fill that no refused call may disturb. It is checked before the successful conversions below
  // write to the same buffer.
  std::memset(out, 0xEE, sizeof(out));
  // The refused shapes are odd pixel counts (3 and 1) and pixel sizes other than 3 or 4 bytes (2,
  // 5 and 0).
  EXPECT_FALSE(c.RGB2YUYV(out, rgb, 3, 3));
  EXPECT_FALSE(c.RGB2YUYV(out, rgb, 2, 2));
  EXPECT_FALSE(c.BGR2UYVY(out, rgb, 2, 5));
  EXPECT_FALSE(c.YUYV2RGB(out, rgb, 1, 4));
  EXPECT_FALSE(c.YUAYVA2BGR(out, rgb, 2, 0));
  for (unsigned char b : out) EXPECT_EQ(b, 0xEE);
  // No pixels is a success, and the null buffers are accepted with it.
  EXPECT_TRUE(c.RGB2YUYV(nullptr, nullptr, 0, 3));
  // 4-byte pixels: alpha 255 from YUYV and UYVY.
  const unsigned char yuyv[4] = {235, 128, 16, 128};
  // Neutral chroma with lumas 235 and 16 gives a white pixel, then a black one.
  ASSERT_TRUE(c.YUYV2RGB(out, yuyv, 2, 4));
  EXPECT_EQ((std::vector<int>(out, out + 8)), (std::vector<int>{255, 255, 255, 255, 0, 0, 0, 255}));
  const unsigned char uyvy[4] = {128, 16, 128, 235};
  ASSERT_TRUE(c.UYVY2RGB(out, uyvy, 2, 3));
  EXPECT_EQ((std::vector<int>(out, out + 6)), (std::vector<int>{0, 0, 0, 255, 255, 255}));
}

TEST(ColorSpace, ConversionsAllocateNothing) {
  media_test::LibraryUser user;
  const image::ColorSpaceConverter& c = *csc709;
  // The re-coder and the vectors are made before the counter, so their own allocations stay out of
  // the count.
  const image::BiColorSpaceConverter recode(*csc601, *csc709);
  // Three bytes a pixel fit the larger packed layout, the one with alpha; YUYV fills just two
  // thirds of it.
  std::vector<unsigned char> rgb(64 * 4, 200), packed(64 * 3), back(64 * 4);
  const test_support::AllocationCounter allocations;
  ASSERT_TRUE(c.BGR2YUYV(packed.data(), rgb.data(), 64, 4));
  ASSERT_TRUE(c.YUYV2RGB(back.data(), packed.data(), 64, 3));
  ASSERT_TRUE(c.RGB2YUAYVA(packed.data(), rgb.data(), 64, 4));
  ASSERT_TRUE(c.YUAYVA2BGR(back.data(), packed.data(), 64, 4));
  ASSERT_TRUE(recode.YUYV2YUYV(packed.data(), back.data(), 64));
  (void)BGR2YUYV(ColorSpace::BT_2020, 0x123456, 0x654321);
  EXPECT_EQ(allocations.Count(), 0u);
}

TEST(ColorSpace, PairsShareTheirAverageChroma) {
  media_test::LibraryUser user;
  const image::ColorSpaceConverter& c = *csc601;
  // Red and blue average to (128, 0, 128); chroma of the pair is that of
  // the average, each luma its own pixel's.
  const unsigned red = 0x0000FF, blue = 0xFF0000, purple = 0x800080;
  // The mean of 255 and 0 is 127.5, rounded up to 128, hence 0x80 in purple. Bytes 1 and 3 are the
  // shared chroma, bytes 0 and 2 the two lumas.
  const std::vector<int> pair = Bytes(c.RGB2YUYV(red, blue), 4);
  const std::vector<int> same = Bytes(c.RGB2YUYV(purple, purple), 4);
  EXPECT_EQ(pair[1], same[1]);
  EXPECT_EQ(pair[3], same[3]);
  EXPECT_EQ(pair[0], Bytes(c.RGB2YUYV(red, red), 4)[0]);
  EXPECT_EQ(pair[2], Bytes(c.RGB2YUYV(blue, blue), 4)[2]);
}

TEST(ColorSpace, RecodingKeepsTheSourceLayoutAndTheTargetRange) {
  media_test::LibraryUser user;
  // The target space comes first and the source second: toFull takes studio BT.601 in and gives
  // full range out. Swapped arguments would still compile.
  const image::BiColorSpaceConverter same(*csc601, *csc601);
  const image::BiColorSpaceConverter toFull(*cscJPEG, *csc601);
  const image::BiColorSpaceConverter toStudio(*csc601, *cscJPEG);
  const image::BiColorSpaceConverter to709(*csc709, *csc601);
  // A UYVY group of two different lumas and a colour: Cb 90, Y0 50, Cr
  // 200, Y1 180. Re-coded into its own space it stays as it is, in both
  // layouts.
  const unsigned char uyvy[4] = {90, 50, 200, 180};
  const unsigned char yuyv[4] = {50, 90, 180, 200};
  unsigned char out[4] = {};
  ASSERT_TRUE(same.UYVY2UYVY(out, uyvy, 2));
  EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{90, 50, 200, 180}));
  ASSERT_TRUE(same.YUYV2YUYV(out, yuyv, 2));
  EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{50, 90, 180, 200}));
  // Every studio value re-coded into its own space stays as it is.
  std::vector<unsigned char> sweep, recoded;
  // The second pixel mirrors the first: luma 16 is paired with 235 and Cb 16 with Cr 240, so both
  // ends of the ranges occur in either position. Steps of 7 land exactly on 240.
  for (int y = 16; y <= 235; ++y)
    for (int chroma = 16; chroma <= 240; chroma += 7)
      sweep.insert(sweep.end(),
                   {static_cast<unsigned char>(y), static_cast<unsigned char>(chroma),
                    static_cast<unsigned char>(251 - y), static_cast<unsigned char>(256 - chroma)});
  recoded.resize(sweep.size());
  // Two bytes a pixel, so half the byte count is the pixel count.
  ASSERT_TRUE(same.YUYV2YUYV(recoded.data(), sweep.data(), unsigned(sweep.size() / 2)));
  EXPECT_EQ(recoded, sweep);
  // BT.601 to BT.709 rounded: within 0.6 of a step of the exact re-coding
  // (through R'G'B' in doubles).
  const auto exact = [](double y, double cb, double cr, double(&out)[3]) {
    // Undoes the studio range: Y runs from 0 to 1, Pb and Pr from -0.5 to 0.5.
    const double Y = (y - 16) / 219, Pb = (cb - 128) / 224, Pr = (cr - 128) / 224;
    const double R = Y + 2 * (1 - 0.299) * Pr, B = Y + 2 * (1 - 0.114) * Pb;
    // Green follows from the luma equation once red and blue are known. R, G and B are not
    // clamped, so colours outside the RGB cube keep their full value on the way to BT.709.
    const double G = (Y - 0.299 * R - 0.114 * B) / (1 - 0.299 - 0.114);
    const double Y2 = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    // The clamp to the studio limits comes last, since a strong BT.601 colour can land outside
    // them in BT.709.
    out[0] = std::clamp(16 + 219 * Y2, 16.0, 235.0);
    out[1] = std::clamp(128 + 224 * (B - Y2) / (2 * (1 - 0.0722)), 16.0, 240.0);
    out[2] = std::clamp(128 + 224 * (R - Y2) / (2 * (1 - 0.2126)), 16.0, 240.0);
  };
  // Counted in hundredths of a step, so that the limit of 0.6 becomes the integer 60.
  int worst = 0;
  for (int y = 16; y <= 235; y += 3) {
    for (int cb = 16; cb <= 240; cb += 4) {
      for (int cr = 16; cr <= 240; cr += 4) {
        const unsigned char group[4] = {
            static_cast<unsigned char>(y), static_cast<unsigned char>(cb),
            static_cast<unsigned char>(y), static_cast<unsigned char>(cr)};
        unsigned char got[4];
        ASSERT_TRUE(to709.YUYV2YUYV(got, group, 2));
        double want[3];
        exact(y, cb, cr, want);
        // Maps Y, Cb and Cr to bytes 0, 1 and 3 of the YUYV group. Both pixels of the group have
        // the same luma.
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst,
                           int(std::lround(std::abs(got[k == 0 ? 0 : k * 2 - 1] - want[k]) * 100)));
      }
    }
  }
  EXPECT_LE(worst, 60) << "hundredths of a step";
  // UYVY and YUYV of the same pixels re-code to the same pixels.
  unsigned char viaUyvy[4], viaYuyv[4];
  ASSERT_TRUE(to709.UYVY2UYVY(viaUyvy, uyvy, 2));
  ASSERT_TRUE(to709.YUYV2YUYV(viaYuyv, yuyv, 2));
  // Swaps each byte pair of the UYVY result, which puts it in YUYV order for the comparison.
  EXPECT_EQ((std::vector<int>{viaUyvy[1], viaUyvy[0], viaUyvy[3], viaUyvy[2]}),
            (std::vector<int>(viaYuyv, viaYuyv + 4)));
  // Studio black, grey and white to full range and back.
  const unsigned char studio[4] = {16, 128, 235, 128};
  ASSERT_TRUE(toFull.YUYV2YUYV(out, studio, 2));
  EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{0, 128, 255, 128}));
  const unsigned char full[4] = {128, 128, 255, 128};
  ASSERT_TRUE(toStudio.YUYV2YUYV(out, full, 2));
  // Full-range 128 is 16 + 109.9 = 125.9 in studio range; one step either way is allowed for
  // rounding.
  EXPECT_NEAR(out[0], 16 + 128 * 219 / 255.0, 1);
  EXPECT_EQ(out[2], 235);
  // Odd counts write nothing.
  std::memset(out, 0xEE, sizeof(out));
  // The last argument counts pixels, and a lone pixel cannot fill a group.
  EXPECT_FALSE(same.YUYV2YUYV(out, yuyv, 3));
  EXPECT_FALSE(same.UYVY2UYVY(out, uyvy, 1));
  for (unsigned char b : out) EXPECT_EQ(b, 0xEE);
}

TEST(Matrix3x3, CofactorsInverseAndProducts) {
  math::Matrix3x3 identity;
  identity.SetToI();
  EXPECT_EQ(identity.A(0, 1), 0);
  EXPECT_EQ(identity.A(1, 1), 1);
  // Index 3 lies past the matrix and still has an answer, 0.
  EXPECT_EQ(identity.A(3, 0), 0);
  math::Matrix3x3 zero, target;
  target.SetToI();
  // A failed inversion reports false and leaves the target as it was, here still the identity.
  EXPECT_FALSE(target.Invert(zero));
  EXPECT_EQ(target.m[0], 1);  // unchanged
  math::Matrix3x3 a;
  // Row by row: (2, 0, 1), (1, 3, 2), (1, 1, 1). The matrix is singular until m[8] becomes 2
  // below.
  const double values[9] = {2, 0, 1, 1, 3, 2, 1, 1, 1};
  std::memcpy(a.m, values, sizeof(values));
  EXPECT_DOUBLE_EQ(a.Determinant(), 0);  // 2 (3 - 2) + (1 - 3)
  EXPECT_FALSE(target.Invert(a));
  a.m[8] = 2;  // 2 (6 - 2) + (1 - 3)
  EXPECT_DOUBLE_EQ(a.Determinant(), 6);
  math::Matrix3x3 inverse, product;
  ASSERT_TRUE(inverse.Invert(a));
  product.Multiply(a, inverse);
  for (unsigned i = 0; i < 9; ++i) EXPECT_NEAR(product.m[i], identity.m[i], 1e-12) << i;
  // Written into one of its own operands.
  product = a;
  // The target is also the left operand. Writing elements before all of them are computed would
  // spoil the later sums.
  product.Multiply(product, inverse);
  for (unsigned i = 0; i < 9; ++i) EXPECT_NEAR(product.m[i], identity.m[i], 1e-12) << i;
  product = a;
  // Inverting in place has the same demand: each element needs values of the old matrix.
  ASSERT_TRUE(product.Invert(product));
  for (unsigned i = 0; i < 9; ++i) EXPECT_NEAR(product.m[i], inverse.m[i], 1e-12) << i;
  math::Matrix3x3 t = a;
  t.Transpose();
  EXPECT_EQ(t(0, 1), a(1, 0));
  EXPECT_EQ(t(2, 0), a(0, 2));
  t = a;
  // Element (1, 2) lies in both the scaled row and the scaled column and so gets 2 * 3 = 6 times
  // its value, while (0, 0) lies in neither. The call for row 3 must change nothing.
  t.ScaleRow(1, 2);
  t.ScaleCol(2, 3);
  t.ScaleRow(3, 100);  // no such row
  EXPECT_EQ(t(1, 0), 2 * a(1, 0));
  EXPECT_EQ(t(1, 2), 6 * a(1, 2));
  EXPECT_EQ(t(0, 2), 3 * a(0, 2));
  EXPECT_EQ(t(0, 0), a(0, 0));
  math::Column3 column{{1, 2, 3}};
  // The column is both input and output. If v[0] were overwritten with 5 too early, v[1] would
  // come out as 17 and not 13.
  column.Multiply(a, column);
  EXPECT_EQ(column.v[0], 2 + 3);
  EXPECT_EQ(column.v[1], 1 + 6 + 6);
  EXPECT_EQ(column.v[2], 1 + 2 + 6);
}

}  // namespace
}  // namespace media
