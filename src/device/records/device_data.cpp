/*
 * Converts the local device settings to and from JSON. Plain values and nested records behave
 * differently on reading: an absent gain or switch is reset, while an absent nested record keeps
 * what the object already holds. Reading into an object already in use can therefore mix old and
 * new settings.
 */
#include "device/records/device_data.h"

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_data_device_version[] = L"device_version";
constexpr wchar_t kvnm_speaker_gain[] = L"speaker_gain";
constexpr wchar_t kvnm_mic_gain[] = L"mic_gain";
constexpr wchar_t kvnm_headset_gain[] = L"headset_gain";
constexpr wchar_t kvnm_headset_mic_gain[] = L"headset_mic_gain";
constexpr wchar_t kvnm_screensaver_config[] = L"ScreensaverConfig";
constexpr wchar_t kvnm_dect_active_control[] = L"dect_active_control";

}  // namespace

void DeviceData::GetToJson(JSON::Value& out) const {
  device::detail::WriteRecord(device_version, out[kvnm_data_device_version]);
  // Widening a float to double is exact but shows its rounding: 0.1f becomes about 0.1000000015.
  out[kvnm_speaker_gain] = static_cast<double>(speaker_gain);
  out[kvnm_mic_gain] = static_cast<double>(mic_gain);
  out[kvnm_headset_gain] = static_cast<double>(headset_gain);
  out[kvnm_headset_mic_gain] = static_cast<double>(headset_mic_gain);
  out[kvnm_dect_active_control] = dect_active_control;
  device::detail::WriteRecord(ScreensaverConfig, out[kvnm_screensaver_config]);
}

bool DeviceData::SetFromJson(const JSON::Value& in) {
  // Reads into the existing member, so its current content matters when the key is absent.
  device::detail::ReadNestedIfPresent(in, kvnm_data_device_version, device_version);
  speaker_gain = in.TryGet(kvnm_speaker_gain, 0.0f);
  mic_gain = in.TryGet(kvnm_mic_gain, 0.0f);
  headset_gain = in.TryGet(kvnm_headset_gain, 0.0f);
  headset_mic_gain = in.TryGet(kvnm_headset_mic_gain, 0.0f);
  device::detail::ReadNestedIfPresent(in, kvnm_screensaver_config, ScreensaverConfig);
  dect_active_control = in.TryGet(kvnm_dect_active_control, false);
  return true;
}

}  // namespace VelClient
