#pragma once
// The zones of a media element: each an index with a begin and an end, kept
// in the order read or added, with no relation enforced between them.
// JSON: {"ZoneValue": [{"ZoneIndex", "ZoneBegin", "ZoneEnd"}, ...]}, the
// member left out when there are no zones.
// Thread contract: owner thread.

#include <cstdint>
#include <vector>

namespace JSON {
class Value;
}

namespace media {

struct ZoneValue {
  std::uint32_t zoneIndex = 0;
  double zoneBegin = -1.0;
  double zoneEnd = -1.0;

  bool operator==(const ZoneValue&) const = default;
};

class MediaZoneInfo {
 public:
  // Empties the list, then appends one zone per item of "ZoneValue", each
  // key replacing its default when it has a usable kind (an integer from 0
  // to 4294967295 for the index, a number for begin and end). Throws
  // JSON::Exception when `json` is not an object or "ZoneValue" not an
  // array (the list already emptied); true otherwise.
  bool SetFromJson(const JSON::Value& json);
  // Empties `json` into an object with "ZoneValue" when there are zones.
  void GetToJson(JSON::Value& json) const;

  std::vector<ZoneValue> zones;
};

}  // namespace media
