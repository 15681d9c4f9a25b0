// Conversions of random frames between BGR and YUYV against ffmpeg's
// scaler (BT.601 studio range), which the test runs as a peer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "media/video/color_space.h"
#include "media/video/color_space_converter.h"
#include "media_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace media {
namespace {

constexpr unsigned kWidth = 320, kHeight = 240, kFrames = 3;
constexpr unsigned kPixels = kWidth * kHeight * kFrames;

std::string Ffmpeg(const std::string& in, const char* inFormat, const char* filter,
                   const char* outFormat, const std::string& out, const char* flags = "") {
  return "ffmpeg -v error -nostdin -f rawvideo -pix_fmt " + std::string(inFormat) + " -s " +
         std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + in + " " + flags +
         " -vf " + filter + " -pix_fmt " + outFormat + " -f rawvideo -y " + out + " 2>&1";
}

// The largest difference of two byte runs of the same length, and where.
struct Difference {
  int largest = 0;
  std::size_t at = 0;
};

Difference Compare(const std::string& ours, const std::string& theirs) {
  Difference d;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int diff = std::abs(int(static_cast<unsigned char>(ours[i])) -
                              int(static_cast<unsigned char>(theirs[i])));
    if (diff > d.largest) d = {diff, i};
  }
  return d;
}

class ColorSpaceFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_support::RunCommand("ffmpeg -version >/dev/null 2>&1").status != 0)
      GTEST_FAIL() << "ffmpeg is missing (scripts/deps.sh installs it)";
  }
  media_test::LibraryUser user_;
  test_support::TempDir dir_;
  std::mt19937 random_{20240611};
};

TEST_F(ColorSpaceFfmpeg, BgrToYuyvAgreesWithinTwo) {
  std::string bgr(kPixels * 3, '\0');
  for (char& b : bgr) b = static_cast<char>(random_() & 0xFF);
  // Include the corners of the cube: pure colours, black and white pairs.
  const unsigned char corners[] = {0,   0, 0, 0,   0, 0, 255, 255, 255, 255, 255, 255,
                                   255, 0, 0, 255, 0, 0, 0,   0,   255, 0,   0,   255};
  bgr.replace(0, sizeof(corners), reinterpret_cast<const char*>(corners), sizeof(corners));
  const std::string in = dir_.Write("in.bgr", bgr), out = dir_ / "out.yuyv";
  const auto run = test_support::RunCommand(
      Ffmpeg(in, "bgr24", "scale=out_color_matrix=bt601:out_range=tv", "yuyv422", out));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string theirs = test_support::ReadAll(out);
  ASSERT_EQ(theirs.size(), std::size_t{kPixels} * 2);
  std::string ours(kPixels * 2, '\0');
  ASSERT_TRUE(csc601->BGR2YUYV(ours.data(), bgr.data(), kPixels, 3));
  const Difference d = Compare(ours, theirs);
  EXPECT_LE(d.largest, 2) << "byte " << d.at << " (component " << d.at % 4 << ")";
}

TEST_F(ColorSpaceFfmpeg, YuyvToRgbAgreesWithinTwo) {
  std::string yuyv(kPixels * 2, '\0');
  std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
  for (std::size_t i = 0; i < yuyv.size(); ++i)
    yuyv[i] = static_cast<char>(i % 2 == 0 ? luma(random_) : chroma(random_));
  const std::string in = dir_.Write("in.yuyv", yuyv), out = dir_ / "out.rgb";
  // The scaler's exact path, with each pair's chroma for both its pixels
  // (nearest, no interpolation); its default table path lies up to 3 below
  // the exact values.
  const auto run = test_support::RunCommand(
      Ffmpeg(in, "yuyv422", "scale=in_color_matrix=bt601:in_range=tv", "rgb24", out,
             "-sws_flags neighbor+full_chroma_int+accurate_rnd"));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string theirs = test_support::ReadAll(out);
  ASSERT_EQ(theirs.size(), std::size_t{kPixels} * 3);
  std::string ours(kPixels * 3, '\0');
  ASSERT_TRUE(csc601->YUYV2RGB(ours.data(), yuyv.data(), kPixels, 3));
  const Difference d = Compare(ours, theirs);
  EXPECT_LE(d.largest, 2) << "byte " << d.at << " (component " << d.at % 3 << ")";
}

}  // namespace
}  // namespace media
