#include "device/records/abonent_data.h"

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_abonent_input_gain[] = L"input_gain";
constexpr wchar_t kvnm_abonent_output_gain[] = L"output_gain";
constexpr wchar_t kvnm_abonent_name[] = L"name";
constexpr wchar_t kvnm_abonent_mic_specifics[] = L"mic_specifics";

}  // namespace

void AbonentData::GetToJson(JSON::Value& out) const {
  out[kvnm_abonent_input_gain] = static_cast<double>(input_gain);
  out[kvnm_abonent_output_gain] = static_cast<double>(output_gain);
  out[kvnm_abonent_name] = name;
  device::detail::WriteRecord(mic_specifics, out[kvnm_abonent_mic_specifics]);
}

bool AbonentData::SetFromJson(const JSON::Value& in) {
  // Find throws for anything but an object: a channel list ends at such an
  // element instead of taking a channel made of defaults.
  const JSON::Value* mic = in.Find(kvnm_abonent_mic_specifics);
  input_gain = in.TryGet(kvnm_abonent_input_gain, 0.0f);
  output_gain = in.TryGet(kvnm_abonent_output_gain, 0.0f);
  name = device::detail::TextOr(in, kvnm_abonent_name, L"ABON");
  if (mic != nullptr) mic_specifics.SetFromJson(*mic);
  return true;
}

}  // namespace VelClient
