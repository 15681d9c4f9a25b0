// Ten thousand damaged BMP files made from good ones of every kind: the
// reader never reads outside a file (AddressSanitizer watches), never takes
// an image past its bound, and leaves the image in one of the states it
// promises.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bmp_file_builder.h"
#include "panel/graphics/bmp.h"
#include "support/temp_dir.h"

namespace {

using namespace panel_test;

// Files of each depth from the writer, and the kinds it does not write.
std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  test_support::TempDir dir;
  std::mt19937 random(113);
  for (int depth : {1, 4, 8, 16, 24, 32}) {
    for (int width : {1, 5, 9}) {
      BMP image;
      image.SetBitDepth(depth);
      image.SetSize(width, 3);
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < width; ++i)
          image.SetPixel(
              i, j,
              RGBApixel{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                        static_cast<std::uint8_t>(random()), 0});
      std::string const path = dir / "seed.bmp";
      image.WriteToFile(path.c_str());
      seeds.push_back(test_support::ReadAll(path));
    }
  }
  BmpFile rgb555;
  rgb555.bits = 16;
  rgb555.width = 3;
  rgb555.pixels = std::string(16, '\x55');
  seeds.push_back(rgb555.Bytes());
  BmpFile longHeader;
  longHeader.bits = 4;
  longHeader.extraHeader = std::string(84, '\0');
  longHeader.table = Entry(1, 2, 3) + Entry(4, 5, 6) + Entry(7, 8, 9);
  longHeader.gap = "??";
  longHeader.pixels = std::string(8, '\x12');
  seeds.push_back(longHeader.Bytes());
  return seeds;
}

// Values that break sizes and offsets.
constexpr std::uint32_t kInteresting[] = {
    0,      1,      2,       3,        4,          8,          12,         16,
    24,     32,     40,      54,       0x7F,       0xFF,       0x100,      0x7FFF,
    0x8000, 0xFFFF, 0x10000, 0x400000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};

void Mutate(std::string& bytes, std::mt19937& random) {
  int const steps = 1 + static_cast<int>(random() % 4);
  for (int n = 0; n < steps; ++n) {
    std::size_t const at = bytes.empty() ? 0 : random() % bytes.size();
    switch (random() % 7) {
      case 0:  // a bit
        if (!bytes.empty()) bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        break;
      case 1:  // a byte
        if (!bytes.empty()) bytes[at] = static_cast<char>(random());
        break;
      case 2: {  // a header field, most often a size or an offset
        std::size_t const field = 2 + 4 * (random() % 13);
        std::uint32_t const value = kInteresting[random() % std::size(kInteresting)];
        if (field + 4 <= bytes.size()) bytes.replace(field, 4, Le32(value));
        break;
      }
      case 3:  // cut short
        bytes.resize(random() % (bytes.size() + 1));
        break;
      case 4:  // grown
        bytes.append(random() % 64, static_cast<char>(random()));
        break;
      case 5:  // a piece taken out
        bytes.erase(at, random() % 16);
        break;
      default:  // a piece copied elsewhere
        if (!bytes.empty()) bytes.insert(random() % bytes.size(), bytes.substr(at, random() % 16));
        break;
    }
  }
}

TEST(BmpMutationTest, DamagedFilesAreRefusedOrReadWithinBounds) {
  std::vector<std::string> const seeds = Seeds();
  std::mt19937 random(20241);
  struct Quiet {
    Quiet() { SetBmpWarningsOff(); }
    ~Quiet() { SetBmpWarningsOn(); }
  } quiet;
  int read = 0, refused = 0;
  for (int n = 0; n < 10000; ++n) {
    std::string bytes = seeds[random() % seeds.size()];
    Mutate(bytes, random);
    BMP image;
    image.SetSize(3, 2);
    bool const ok = image.ReadFromBytes(
        {reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()}, "mutant.bmp");
    int const w = image.TellWidth(), h = image.TellHeight(), depth = image.TellBitDepth();
    SCOPED_TRACE("mutant " + std::to_string(n));
    if (ok) {
      ++read;
      ASSERT_GE(w, 1);
      ASSERT_GE(h, 1);
      ASSERT_LE(std::uint64_t(w) * std::uint64_t(h), BMP::kMaxPixels);
      ASSERT_TRUE(depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
                  depth == 32);
      // Every pixel is there to read.
      volatile unsigned sum = 0;
      for (int j = 0; j < h; j += 1 + h / 8)
        for (int i = 0; i < w; i += 1 + w / 8) sum = sum + image.GetPixel(i, j).red;
    } else {
      ++refused;
      bool const notBmp = bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M';
      if (notBmp) {
        ASSERT_EQ(w, 3);  // left as it was
        ASSERT_EQ(h, 2);
      } else {
        ASSERT_EQ(w, 1);
        ASSERT_EQ(h, 1);
        ASSERT_EQ(depth, 1);
      }
    }
  }
  // Both roads were taken often.
  EXPECT_GT(read, 1000);
  EXPECT_GT(refused, 1000);
}

}  // namespace
