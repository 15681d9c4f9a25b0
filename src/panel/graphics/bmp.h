#pragma once
// Windows bitmap images: the image class the panel keeps its frame buffer
// and font sheets in, its file headers, the reader and writer of
// uncompressed BMP files (14-byte file header, 40-byte or longer
// information header, rows bottom-up and padded to 4 bytes) and the
// module's helpers.
//
// Pixels are always held as RGBApixel values; the bit depth only decides the
// colour table and what WriteToFile stores. Out-of-range coordinates never
// fail: they are clamped to the nearest edge pixel. Failures are false
// results and one-line messages on standard output ("BMP Error: ...",
// "BMP Warning: ..."), printed only while the warning switch is on; nothing
// throws.
//
// The reader checks every size and offset of a file against the file's
// length before it reads, and takes no image of more than kMaxPixels pixels:
// a damaged or hostile file is refused, never read out of bounds.
//
// Thread contract: owner thread (one thread uses an image at a time); the
// warning switch is a plain process-wide flag.

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

// Four bytes in file order.
struct RGBApixel {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t alpha = 0;

  bool operator==(RGBApixel const&) const = default;
};

// A pixel is black when blue, green and red are all 0, whatever its alpha.
inline bool IsBlack(RGBApixel const& p) { return p.blue == 0 && p.green == 0 && p.red == 0; }

// The file header, as stored (little-endian on disk).
struct BMFH {
  std::uint16_t bfType = 19778;  // "BM"
  std::uint32_t bfSize = 0;
  std::uint16_t bfReserved1 = 0;
  std::uint16_t bfReserved2 = 0;
  std::uint32_t bfOffBits = 0;

  void display() const;
  void SwitchEndianess();
};

// The information header, as stored.
struct BMIH {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 3780;
  std::int32_t biYPelsPerMeter = 3780;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;

  void display() const;
  void SwitchEndianess();
};

class BMP {
 public:
  // The largest image the reader takes: 4 Mi pixels, 16 MiB of RGBApixel.
  // The panel reads 2048 x 8 and 4096 x 16 font sheets.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 22;

  // 1 x 1 at depth 24, no colour table, resolutions not set.
  BMP();
  // Deep copy. The resolutions pass through the source's Tell...DPI and this
  // image's SetDPI, so an unset resolution of the source is set to 3780
  // there and becomes 3779 here.
  BMP(BMP& other);
  BMP& operator=(BMP const&) = delete;
  ~BMP();

  int TellBitDepth() const { return bitDepth_; }
  int TellWidth() const { return width_; }
  int TellHeight() const { return height_; }
  // 2^depth; 2^24 for depth 32.
  int TellNumberOfColors() const;
  // Pixels per inch, kept as pixels per metre (truncated).
  void SetDPI(int horizontal, int vertical);
  // An unset resolution becomes 3780 and 96 is returned.
  int TellHorizontalDPI();
  int TellVerticalDPI();

  // w x h pixels of (255, 255, 255, 0); false (size kept, with a warning)
  // when either is below 1. The colour table is not touched.
  bool SetSize(int width, int height);
  // 1, 4, 8, 16, 24 or 32, otherwise false with a warning. Depths 1, 4 and 8
  // get the standard table of 2^depth entries; pixels are not touched.
  bool SetBitDepth(int depth);

  // Clamped to the image, with a warning when out of range.
  RGBApixel GetPixel(int i, int j) const {
    return Inside(i, j) ? pixels_[Index(i, j)] : pixels_[ClampedIndex(i, j, true)];
  }
  RGBApixel* operator()(int i, int j) {
    return &pixels_[Inside(i, j) ? Index(i, j) : ClampedIndex(i, j, true)];
  }
  // Clamped to the image without a warning; always true.
  bool SetPixel(int i, int j, RGBApixel pixel) {
    pixels_[Inside(i, j) ? Index(i, j) : ClampedIndex(i, j, false)] = pixel;
    return true;
  }

  // Table entry n; without a table or for n out of range a warning and
  // (255, 255, 255, 0), or false.
  RGBApixel GetColor(int n) const;
  bool SetColor(int n, RGBApixel color);
  bool CreateStandardColorTable();
  // The index of the table entry nearest to the colour (red, green and blue
  // squared distance; the first of equal ones); 0 without a table.
  std::uint8_t FindClosestColor(RGBApixel& color) const;

  // False on a file that cannot be opened, is not a BMP, is damaged, or is
  // of a kind or size this reader does not take; the image is then 1 x 1 at
  // depth 1, except for a file that does not start with "BM", which leaves
  // it unchanged. Pixel data cut short leave the rows not read white and
  // still give true.
  bool ReadFromFile(char const* path);
  // The same over a file already in memory; `name` is the file name the
  // messages give.
  bool ReadFromBytes(std::span<std::uint8_t const> bytes, char const* name);
  // False when the file cannot be opened or not all of it could be written.
  bool WriteToFile(char const* path);

 private:
  friend bool CreateGrayscaleColorTable(BMP& image);
  friend bool Rescale(BMP& image, char mode, int size);

  bool HasTable() const { return bitDepth_ == 1 || bitDepth_ == 4 || bitDepth_ == 8; }
  // Unsigned compares: a negative coordinate is outside too.
  bool Inside(int i, int j) const {
    return static_cast<unsigned>(i) < static_cast<unsigned>(width_) &&
           static_cast<unsigned>(j) < static_cast<unsigned>(height_);
  }
  std::size_t Index(int i, int j) const {
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(i);
  }
  // The nearest pixel's index, saying so when `warn`.
  std::size_t ClampedIndex(int i, int j, bool warn) const;
  void MakeFailedImage();
  bool WriteRows(std::FILE* file, int rowBytes);

  int bitDepth_ = 24;
  int width_ = 1;
  int height_ = 1;
  std::vector<RGBApixel> pixels_;  // row-major, row 0 on top
  std::vector<RGBApixel> colors_;  // 2^depth entries for depths 1, 4 and 8
  int xPelsPerMeter_ = 0;
  int yPelsPerMeter_ = 0;
};

// The warning switch (on at start).
void SetBmpWarningsOff();
void SetBmpWarningsOn();
bool GetBmpWarningState();

// Entry n = grey level n x (255 / (2^depth - 1)); false with a warning at
// depths without a table.
bool CreateGrayscaleColorTable(BMP& image);
// Bilinear resize: mode 'P' percent, 'W' new width, 'H' new height, 'F' fit
// into a size x size square keeping the aspect ratio (either case).
bool Rescale(BMP& image, char mode, int size);

// The headers of a file; default headers, with an error message, when it
// cannot be opened or is shorter than its headers.
BMFH GetBMFH(char const* path);
BMIH GetBMIH(char const* path);
void DisplayBitmapInfo(char const* path);
int GetBitmapColorDepth(char const* path);

int IntPow(int base, int exponent);
// True when not at end of file and `count` items were read.
bool SafeFread(char* buffer, int size, int count, std::FILE* file);
bool BmpCheckDataSize();
