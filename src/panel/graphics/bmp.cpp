// The image class: size, depth, colour tables, pixel access and the module's
// helpers. The file reader and writer are in bmp_read.cpp and
// bmp_write.cpp.

#include "panel/graphics/bmp.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "panel/internal/bmp_internal.h"

namespace {

bool warningsOn = true;

constexpr double kInchesPerMetre = 39.37007874015748;
constexpr RGBApixel kWhite{255, 255, 255, 0};

// Takes red first while RGBApixel stores blue first, so the order is swapped here. Arguments must
// lie in 0 to 255, as the casts keep just the low eight bits.
RGBApixel Rgb(int red, int green, int blue) {
  return RGBApixel{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                   static_cast<std::uint8_t>(red), 0};
}

}  // namespace

namespace bmp_internal {

void Say(std::string_view line) {
  // The switch is tested here and not by the callers, which therefore build their message strings
  // even while printing is off.
  if (!warningsOn) return;
  // Written by length, because a string_view need not end in a null character.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace bmp_internal

using bmp_internal::kWarningIndent;
using bmp_internal::Say;

void SetBmpWarningsOff() { warningsOn = false; }
void SetBmpWarningsOn() { warningsOn = true; }
bool GetBmpWarningState() { return warningsOn; }

int IntPow(int base, int exponent) {
  // The result must fit an int. An exponent of 0 or below skips the loop and gives 1.
  int result = 1;
  for (int i = 0; i < exponent; ++i) result *= base;
  return result;
}

bool SafeFread(char* buffer, int size, int count, std::FILE* file) {
  // feof reports an end that an earlier read has already hit; a file that ends during this read is
  // caught by comparing the item count below. A count of 0 succeeds when not at the end.
  if (std::feof(file) || size <= 0 || count < 0) return false;
  return std::fread(buffer, static_cast<std::size_t>(size), static_cast<std::size_t>(count),
                    file) == static_cast<std::size_t>(count);
}

bool BmpCheckDataSize() { return true; }

// One pixel to match the default 1 x 1 size, so that pixel access has something to reach from the
// start. Its bytes are all 0, unlike the white that SetSize fills in.
BMP::BMP() : pixels_(1) {}

BMP::BMP(BMP& other)
    : bitDepth_(other.bitDepth_),
      width_(other.width_),
      height_(other.height_),
      pixels_(other.pixels_),
      colors_(other.colors_) {
  // The Tell calls may write a default into the source, which is why it is taken by non-const
  // reference.
  SetDPI(other.TellHorizontalDPI(), other.TellVerticalDPI());
}

BMP::~BMP() = default;

int BMP::TellNumberOfColors() const {
  // 2^32 would overflow an int, so depth 32 is counted by its 24 colour bits.
  return bitDepth_ == 32 ? IntPow(2, 24) : IntPow(2, bitDepth_);
}

void BMP::SetDPI(int horizontal, int vertical) {
  // Both directions truncate: 96 becomes 3779.53, is stored as 3779 and reads back as 95.
  xPelsPerMeter_ = static_cast<int>(horizontal * kInchesPerMetre);
  yPelsPerMeter_ = static_cast<int>(vertical * kInchesPerMetre);
}

int BMP::TellHorizontalDPI() {
  if (xPelsPerMeter_ == 0) xPelsPerMeter_ = 3780;
  return static_cast<int>(xPelsPerMeter_ / kInchesPerMetre);
}

int BMP::TellVerticalDPI() {
  if (yPelsPerMeter_ == 0) yPelsPerMeter_ = 3780;
  return static_cast<int>(yPelsPerMeter_ / kInchesPerMetre);
}

bool BMP::SetSize(int width, int height) {
  // Refusing sizes below 1 keeps pixels_ non-empty and the clamping ranges in ClampedIndex valid.
  if (width < 1 || height < 1) {
    Say("BMP Warning: User attempted to set a non-positive width or height.");
    Say(std::string(kWarningIndent) + "Size remains unchanged at " + std::to_string(width_) +
        " x " + std::to_string(height_) + ".");
    return false;
  }
  // The product is taken in size_t, as 50000 x 50000 would overflow an int. Every earlier pixel is
  // replaced, even when the size stays the same.
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhite);
  width_ = width;
  height_ = height;
  return true;
}

bool BMP::SetBitDepth(int depth) {
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    Say("BMP Warning: User attempted to set unsupported bit depth " + std::to_string(depth) + ".");
    Say(std::string(kWarningIndent) + "Bit depth remains unchanged at " +
        std::to_string(bitDepth_) + ".");
    return false;
  }
  // Set before the table work, because HasTable and CreateStandardColorTable both read it. Colours
  // set earlier are lost even when the depth does not change.
  bitDepth_ = depth;
  colors_.clear();
  if (HasTable()) {
    colors_.resize(static_cast<std::size_t>(IntPow(2, depth)));
    CreateStandardColorTable();
  }
  return true;
}

std::size_t BMP::ClampedIndex(int i, int j, bool warn) const {
  // Each coordinate is clamped on its own: in a 10 x 5 image (-3, 7) becomes (0, 4), which is
  // index 4 * 10 + 0 = 40.
  int const ci = std::clamp(i, 0, width_ - 1);
  int const cj = std::clamp(j, 0, height_ - 1);
  if (warn && (ci != i || cj != j)) {
    Say("BMP Warning: Attempted to access non-existent pixel at x:" + std::to_string(i) +
        ", y:" + std::to_string(j) + ";");
    Say(std::string(kWarningIndent) + "Truncating request to fit in the range [0," +
        std::to_string(width_ - 1) + "] x [0," + std::to_string(height_ - 1) + "].");
  }
  return Index(ci, cj);
}

namespace {

// Why a colour-table access failed, or null when it may go ahead.
char const* TableProblem(bool hasTable, std::size_t entries, int n) {
  // The texts are literals, so the returned pointer stays valid, and each one completes the
  // caller's sentence after "but".
  if (!hasTable) return "the image's bit depth has no color table";
  if (entries == 0) return "the image has no color table memory";
  if (n < 0 || static_cast<std::size_t>(n) >= entries) return "the index is out of range";
  return nullptr;
}

}  // namespace

RGBApixel BMP::GetColor(int n) const {
  if (char const* problem = TableProblem(HasTable(), colors_.size(), n)) {
    Say("BMP Warning: Attempted to read color " + std::to_string(n) + ", but " + problem + ".");
    Say(std::string(kWarningIndent) + "Returning (255,255,255,0).");
    return kWhite;
  }
  return colors_[static_cast<std::size_t>(n)];
}

bool BMP::SetColor(int n, RGBApixel color) {
  if (char const* problem = TableProblem(HasTable(), colors_.size(), n)) {
    Say("BMP Warning: Attempted to set color " + std::to_string(n) + ", but " + problem + ".");
    Say(std::string(kWarningIndent) + "The color table remains unchanged.");
    return false;
  }
  colors_[static_cast<std::size_t>(n)] = color;
  return true;
}

bool BMP::CreateStandardColorTable() {
  if (!HasTable()) {
    Say("BMP Warning: Attempted to create a color table at a bit depth");
    Say(std::string(kWarningIndent) + "that has none (" + std::to_string(bitDepth_) + " bits).");
    return false;
  }
  colors_.resize(static_cast<std::size_t>(IntPow(2, bitDepth_)));
  if (bitDepth_ == 1) {
    colors_[0] = Rgb(0, 0, 0);
    colors_[1] = Rgb(255, 255, 255);
    return true;
  }
  if (bitDepth_ == 4) {
    static constexpr int kColors[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (std::size_t k = 0; k < 16; ++k)
      colors_[k] = Rgb(kColors[k][0], kColors[k][1], kColors[k][2]);
    return true;
  }
  // Fills all 256 entries from the bits of k: three for red, three for green, two for blue. For k
  // = 77 that gives red 32 * 5 = 160, green 32 * 1 = 32 and blue 64 * 1 = 64. The largest results,
  // 224 and 192, fit a byte.
  for (int k = 0; k < 256; ++k)
    colors_[static_cast<std::size_t>(k)] = Rgb(32 * (k % 8), 32 * ((k / 8) % 8), 64 * (k / 64));
  static constexpr int kLow[10][3] = {
      {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
  static constexpr int kHigh[10][3] = {
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
  // Runs after the fill above because it overwrites both ends of it, entries 0 to 9 and 246 to
  // 255, with fixed colours.
  for (std::size_t k = 0; k < 10; ++k) {
    colors_[k] = Rgb(kLow[k][0], kLow[k][1], kLow[k][2]);
    colors_[246 + k] = Rgb(kHigh[k][0], kHigh[k][1], kHigh[k][2]);
  }
  return true;
}

std::uint8_t BMP::FindClosestColor(RGBApixel& color) const {
  std::uint8_t best = 0;
  // Negative means no entry has been compared yet, so the first one is taken whatever its
  // distance.
  int bestDistance = -1;
  for (std::size_t n = 0; n < colors_.size(); ++n) {
    int const dr = colors_[n].red - color.red;
    int const dg = colors_[n].green - color.green;
    int const db = colors_[n].blue - color.blue;
    // At most 3 * 255 * 255 = 195075, well within an int. Alpha plays no part.
    int const distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lower index when two entries are equally near.
    if (bestDistance < 0 || distance < bestDistance) {
      best = static_cast<std::uint8_t>(n);
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return best;
}

void BMP::MakeFailedImage() {
  // Both calls get accepted values, so neither warns. What remains is one white pixel and a
  // two-entry table, which pixel and colour access can still use.
  SetSize(1, 1);
  SetBitDepth(1);
}

bool CreateGrayscaleColorTable(BMP& image) {
  int const depth = image.TellBitDepth();
  if (!image.HasTable()) {
    Say("BMP Warning: Attempted to create a grayscale color table at a bit depth");
    Say(std::string(kWarningIndent) + "that has none (" + std::to_string(depth) + " bits).");
    return false;
  }
  int const top = IntPow(2, depth) - 1;
  // The division is exact at each table depth: 255 / 1 = 255, 255 / 15 = 17 and 255 / 255 = 1. The
  // last entry is therefore full white.
  int const step = 255 / top;
  // Sized here as well, so the loop can write entries 0 to top whatever the table held before.
  image.colors_.resize(static_cast<std::size_t>(top) + 1);
  for (int n = 0; n <= top; ++n) {
    auto const grey = static_cast<std::uint8_t>(n * step);
    image.colors_[static_cast<std::size_t>(n)] = RGBApixel{grey, grey, grey, 0};
  }
  return true;
}
