/*
 * Writes the meter switch itself and leaves the nested parameters to the shared record helpers, in
 * both directions.
 */
#include "device/records/local_audio_meters_data.h"

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_meters_enabled[] = L"Enabled";
constexpr wchar_t kvnm_meters_config[] = L"Config";

}  // namespace

void LocalAudioMetersData::GetToJson(JSON::Value& out) const {
  out[kvnm_meters_enabled] = Enabled;
  // Indexing the output creates the "Config" element, which the helper then fills in place.
  device::detail::WriteRecord(Config, out[kvnm_meters_config]);
}

bool LocalAudioMetersData::SetFromJson(const JSON::Value& in) {
  Enabled = in.TryGet(kvnm_meters_enabled, false);
  device::detail::ReadNestedIfPresent(in, kvnm_meters_config, Config);
  return true;
}

}  // namespace VelClient
