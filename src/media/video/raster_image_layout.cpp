/*
 * Builds the layout records at compile time, one row per codec type, and serves them by index as
 * references into constant storage that callers may keep.
 */
#include "media/video/raster_image_layout.h"

#include <array>

namespace media {
namespace {

constexpr std::array<RasterImageLayoutInfo, kRasterLayoutRecords> BuildTable() {
  std::array<RasterImageLayoutInfo, kRasterLayoutRecords> table{};
  // Starts at 1 so that record 0 keeps its zero defaults and can answer for types out of range.
  for (std::uint32_t type = 1; type < kRasterLayoutRecords; ++type) {
    _RasterImageLayoutInfo record;
    record._Init(static_cast<VideoCodecType>(type));
    // Copies only the base part of the record; the derived struct adds functions but no data, so
    // nothing is lost.
    table[type] = record;
  }
  return table;
}

constexpr std::array<RasterImageLayoutInfo, kRasterLayoutRecords> kTable = BuildTable();

}  // namespace

// Constant data: there is nothing for the library start-up to fill, and no
// reader can see it change.
constinit const RasterImageLayoutInfo raster_image_layout_data[kRasterLayoutRecords] = {
    kTable[0], kTable[1], kTable[2], kTable[3],  kTable[4],  kTable[5], kTable[6],
    kTable[7], kTable[8], kTable[9], kTable[10], kTable[11], kTable[12]};

const RasterImageLayoutInfo& GetRasterImageLayoutInfo(VideoCodecType type) {
  const auto index = static_cast<std::uint32_t>(type);
  return raster_image_layout_data[index < kRasterLayoutRecords ? index : 0];
}

void RasterImageLayoutInfo::Set(VideoCodecType type) { *this = GetRasterImageLayoutInfo(type); }

}  // namespace media
