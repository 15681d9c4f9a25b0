#pragma once
// The audio filter sets of the audio engine under "AudioFiltersData", kept
// across restarts: biquad filters for the DMA and RTP sides, each at the
// 16 kHz and the 32 kHz rate.
// Thread contract: value type; one thread per object.

#include <vector>

#include "intercom/settings/filter_data.h"

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t AudioFiltersDataTypeId[] = L"AudioFiltersData";

struct AudioFiltersData {
  // Filters in each list of the built-in set.
  static constexpr unsigned kBuiltInFilterCount = 6;

  std::vector<VelmoraCommon::FilterData> DmaFilters;
  std::vector<VelmoraCommon::FilterData> RtpFilters;
  std::vector<VelmoraCommon::FilterData> DmaFilters32;
  std::vector<VelmoraCommon::FilterData> RtpFilters32;

  void GetToJson(JSON::Value& out) const;
  // A missing key, or one that holds no array, gives an empty list; every
  // element adds a filter read by the filter's own reader (an element that is
  // no object adds a default filter). Always true.
  bool SetFromJson(const JSON::Value& in);

  // Makes every list exactly the built-in set: four low-pass filters at 6200,
  // 6500, 6700 and 7000 Hz, then notches at 8000 and 9000 Hz.
  void InitNew();
  // The built-in set of one list.
  static std::vector<VelmoraCommon::FilterData> BuiltInFilters();
};

}  // namespace VelClient
