/*
 * Converts a list of zones to and from a JSON object that holds one array. Reading replaces the
 * whole list and writing replaces the whole target, so neither merges with earlier content.
 */
#include "mediafiles/elements/media_zone_info.h"

#include "base/json/json_value.h"

namespace media {
namespace {

constexpr wchar_t kvnm_ZoneValue[] = L"ZoneValue";
constexpr wchar_t kvnm_ZoneIndex[] = L"ZoneIndex";
constexpr wchar_t kvnm_ZoneBegin[] = L"ZoneBegin";
constexpr wchar_t kvnm_ZoneEnd[] = L"ZoneEnd";

}  // namespace

bool MediaZoneInfo::SetFromJson(const JSON::Value& json) {
  zones.clear();
  const JSON::Value* list = json.Find(kvnm_ZoneValue);
  if (list == nullptr) return true;
  for (unsigned long long i = 0, n = list->ArraySize(); i < n; ++i) {
    const JSON::Value& item = (*list)[i];
    // A new zone for each item brings its own defaults, so an item without a usable "ZoneBegin"
    // gets -1.0 and not the value of the item before it.
    ZoneValue zone;
    zone.zoneIndex = item.TryGet<unsigned int>(kvnm_ZoneIndex, zone.zoneIndex);
    zone.zoneBegin = item.TryGet<double>(kvnm_ZoneBegin, zone.zoneBegin);
    zone.zoneEnd = item.TryGet<double>(kvnm_ZoneEnd, zone.zoneEnd);
    zones.push_back(zone);
  }
  return true;
}

void MediaZoneInfo::GetToJson(JSON::Value& json) const {
  json.Clear();
  json.SetTypeObject();
  // The object stays without the array, which SetFromJson reads back as no zones.
  if (zones.empty()) return;
  JSON::Value& list = json[kvnm_ZoneValue];
  list.SetTypeArray();
  for (std::size_t i = 0; i < zones.size(); ++i) {
    JSON::Value& item = list[static_cast<unsigned long long>(i)];
    item[kvnm_ZoneIndex] = zones[i].zoneIndex;
    item[kvnm_ZoneBegin] = zones[i].zoneBegin;
    item[kvnm_ZoneEnd] = zones[i].zoneEnd;
  }
}

}  // namespace media
