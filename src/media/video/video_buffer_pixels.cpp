// Pixel writes of video buffers: copies between buffers, rectangles of
// caller pixels and colour fills.

#include <cstdint>
#include <cstring>

#include "media/buffer/aligned_memory_buffer.h"
#include "media/video/color_space.h"
#include "media/video/raster_image_layout.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"

namespace media {

void VideoBuffer::CopyVideoPixelsFrom(const VideoBuffer& source) {
  // Width and height read as 0 for a buffer that is not valid, so a valid target of nonzero size
  // refuses an invalid source.
  if (GetVideoCodecType() != source.GetVideoCodecType() ||
      GetPixelWidth() != source.GetPixelWidth() || GetPixelHeight() != source.GetPixelHeight())
    return;
  if (!source.memory_) {
    (void)SetDataBufferSize(0);
    return;
  }
  // Also covers copying a buffer onto itself, where memcpy would be given overlapping ranges.
  if (source.memory_ == memory_) return;  // the same bytes already
  const unsigned bytes = source.memory_->GetDataSize();
  // The target takes the source's data size, even 0, and the early return then avoids memcpy on
  // pointers that may be null.
  if (!SetDataBufferSize(bytes) || bytes == 0) return;
  std::memcpy(memory_->GetMemoryPtr(), source.memory_->GetMemoryPtr(), bytes);
}

namespace {

// The largest horizontal and vertical factors over the planes.
struct Factors {
  std::uint32_t across = 1;
  std::uint32_t down = 1;
};

// Gives the smallest block that is whole in every plane: 2 by 2 for YUV420P, 4 by 2 for YUV410P, 1
// by 1 for the packed RGB types. Starting from 1 keeps the later remainders from dividing by zero.
Factors LargestFactors(const RasterImageLayoutInfo& layout) {
  Factors factors;
  for (unsigned i = 0; i < layout.NumPlanes && i < 4; ++i) {
    if (layout.Planes[i].HorizontalFactor > factors.across)
      factors.across = layout.Planes[i].HorizontalFactor;
    if (layout.Planes[i].VerticalFactor > factors.down)
      factors.down = layout.Planes[i].VerticalFactor;
  }
  return factors;
}

// Guards the divisions in the copy loop against a zero factor.
std::uint32_t Factor(std::uint32_t factor) { return factor == 0 ? 1 : factor; }

}  // namespace

// Positions and sizes are worked out in 64 bits: x and y may be any int
// (negating INT_MIN would overflow) and width and height any unsigned.
bool VideoBuffer::PutVideoPixelsToBuffer(VideoCodecType type, const unsigned char* const* planes,
                                         const unsigned* lineSizes, unsigned width, unsigned height,
                                         int x, int y, bool snap) {
  if (!IsValidVideoBuffer() || !format_->IsRasterVideoFormat() || type != format_->GetCodecType() ||
      !planes || !lineSizes)
    return false;
  // An empty rectangle counts as success, and the buffer's data is not resized for it.
  if (width == 0 || height == 0) return true;
  const VideoFormat& format = *format_;
  const RasterImageLayoutInfo& layout = format.GetRasterImageLayoutInfo();
  if (layout.NumPlanes == 0 || layout.NumComponents == 0) return false;
  const unsigned planeCount = format.GetNumberOfPlanes();
  if (planeCount == 0) return false;  // a frame too large to describe
  const Factors factors = LargestFactors(layout);
  if (snap) {
    // With a factor of 2 a width of 7 becomes 6, and a width of 1 becomes 0, which ends below as a
    // success with nothing written. Only the size is snapped; x and y must already be aligned.
    width -= width % factors.across;
    height -= height % factors.down;
  }
  // All planes are checked before any is written, so a missing one cannot leave a partly updated
  // frame.
  for (unsigned i = 0; i < planeCount; ++i)
    if (!planes[i] || lineSizes[i] == 0) return false;
  // Signed 64-bit copies also keep the remainders below right for negative places: -2 % 2 is 0 and
  // passes, -1 % 2 is -1 and is refused.
  const std::int64_t left = x, top = y;
  if (width % factors.across != 0 || left % factors.across != 0 || height % factors.down != 0 ||
      top % factors.down != 0)
    return false;
  const std::int64_t frameWidth = format.GetPixelWidth(), frameHeight = format.GetPixelHeight();
  if (width == 0 || height == 0 || frameWidth == 0 || frameHeight == 0) return true;
  // For x = -4, width 10 and a frame 4 wide, 4 source columns are skipped, writing starts at
  // column 0, and the remaining 6 columns are cut to 4.
  const std::int64_t skippedColumns = left < 0 ? -left : 0;
  const std::int64_t skippedRows = top < 0 ? -top : 0;
  const std::int64_t column = left < 0 ? 0 : left, row = top < 0 ? 0 : top;
  // A rectangle wholly outside the frame is a success. Leaving here also ensures that the counts
  // below are positive.
  if (skippedColumns >= width || skippedRows >= height || column >= frameWidth ||
      row >= frameHeight)
    return true;
  std::int64_t columns = width - skippedColumns, rows = height - skippedRows;
  if (columns > frameWidth - column) columns = frameWidth - column;
  if (rows > frameHeight - row) rows = frameHeight - row;
  // The whole frame before any pixel: a failed growth writes nothing.
  if (!_SetupRasterBuffer()) return false;
  // Fetched only after the set-up above, because resizing may move the memory.
  unsigned char* planeStart = memory_->GetMemoryPtr();
  for (unsigned i = 0; i < planeCount; ++i) {
    const RasterPlaneLayout& plane = layout.Planes[i];
    const std::int64_t h = Factor(plane.HorizontalFactor), v = Factor(plane.VerticalFactor);
    const std::int64_t bytes = plane.BytesPerUnit;
    const std::int64_t destinationLine = format.GetRequiredPlaneLineSize(i);
    const std::int64_t sourceLine = lineSizes[i];
    // Pixel places become sample units before they become bytes. At x = 4, y = 2 a YUV420P chroma
    // plane starts one line down and 2 bytes in; YUYV422, with 4 bytes for 2 pixels, starts two
    // lines down and 8 bytes in.
    unsigned char* destination = planeStart + (row / v) * destinationLine + (column / h) * bytes;
    const unsigned char* source =
        planes[i] + (skippedRows / v) * sourceLine + (skippedColumns / h) * bytes;
    const std::size_t lineBytes = static_cast<std::size_t>((columns / h) * bytes);
    // Source and destination advance by their own line sizes, so the caller's lines may be padded
    // differently from the frame's. Only `lineBytes` of each line are written.
    for (std::int64_t line = 0; line < rows / v; ++line) {
      std::memcpy(destination, source, lineBytes);
      destination += destinationLine;
      source += sourceLine;
    }
    // Planes lie back to back in the buffer, so the next starts where this one's required size
    // ends; the source needs no such step, having a pointer per plane.
    planeStart += format.GetRequiredPlaneSize(i);
  }
  return true;
}

namespace {

// Writes whole pixels only: with 10 bytes and 3-byte pixels it writes at 0, 3 and 6 and leaves
// byte 9 as it was.
void FillPixels(unsigned char* bytes, std::size_t size, const unsigned char* pixel,
                std::size_t pixelBytes) {
  for (std::size_t at = 0; at + pixelBytes <= size; at += pixelBytes)
    std::memcpy(bytes + at, pixel, pixelBytes);
}

}  // namespace

void VideoBuffer::MakeColor(unsigned colour) {
  // Needs a raster format but not a valid position; the data is brought to one whole frame before
  // filling.
  if (!IsRasterVideoBuffer() || !_SetupRasterBuffer()) return;
  const VideoFormat& format = *format_;
  unsigned char* const bytes = memory_->GetMemoryPtr();
  const std::size_t size = memory_->GetDataSize();
  if (bytes == nullptr || size == 0) return;
  // The casts keep the low byte of each shift: 0xFF336699 gives blue 0x99, green 0x66, red 0x33
  // and alpha 0xFF.
  const auto blue = static_cast<unsigned char>(colour),
             green = static_cast<unsigned char>(colour >> 8),
             red = static_cast<unsigned char>(colour >> 16),
             alpha = static_cast<unsigned char>(colour >> 24);
  // The same colour is passed for both pixels of the pair, so one 4-byte unit can be repeated over
  // the whole frame.
  const unsigned yuyv = BGR2YUYV(format.GetColorSpace(), colour, colour);
  const unsigned char packed[4] = {
      static_cast<unsigned char>(yuyv), static_cast<unsigned char>(yuyv >> 8),
      static_cast<unsigned char>(yuyv >> 16), static_cast<unsigned char>(yuyv >> 24)};
  switch (format.GetCodecType()) {
    case VideoCodecType::BGR24: {
      const unsigned char pixel[] = {blue, green, red};
      return FillPixels(bytes, size, pixel, sizeof(pixel));
    }
    case VideoCodecType::RGB24: {
      const unsigned char pixel[] = {red, green, blue};
      return FillPixels(bytes, size, pixel, sizeof(pixel));
    }
    case VideoCodecType::BGRA32: {
      const unsigned char pixel[] = {blue, green, red, alpha};
      return FillPixels(bytes, size, pixel, sizeof(pixel));
    }
    case VideoCodecType::RGBA32: {
      const unsigned char pixel[] = {red, green, blue, alpha};
      return FillPixels(bytes, size, pixel, sizeof(pixel));
    }
    case VideoCodecType::YUYV422:
      return FillPixels(bytes, size, packed, sizeof(packed));
    case VideoCodecType::YUV444P:
    case VideoCodecType::YUV422P:
    case VideoCodecType::YUV420P:
    case VideoCodecType::YUV411P:
    case VideoCodecType::YUV410P: {
      // Bytes 0, 1 and 3 of the unit are Y, Cb and Cr, in the order of the planes; byte 2 is the
      // second pixel's Y and is not needed. Each plane holds one constant value, so subsampling
      // affects only the plane sizes.
      const unsigned char values[3] = {packed[0], packed[1], packed[3]};
      std::size_t at = 0;
      for (unsigned i = 0; i < format.GetNumberOfPlanes() && i < 3; ++i) {
        std::memset(bytes + at, values[i], format.GetRequiredPlaneSize(i));
        at += format.GetRequiredPlaneSize(i);
      }
      return;
    }
    case VideoCodecType::YUV420NV12:
    case VideoCodecType::YUV420NV21:
      std::memset(bytes, 0, size);
      return;
    default:
      return;
  }
}

}  // namespace media
