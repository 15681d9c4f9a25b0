/*
 * Converts the device's identity to and from JSON, creates an identity for a new device and sets
 * the channel count by device type. An empty unit id marks a device without identity: reading
 * leaves it empty when the key is missing, IsValid then returns false, and InitForNewDevice fills
 * it.
 */
#include "device/records/device_info.h"

#include "base/json/json_value.h"
#include "device/internal/record_json.h"
#include "intercom/settings/intercom_ids.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_unique_unit_id[] = L"unique_unit_id";
constexpr wchar_t kvnm_max_rtp_num_chans[] = L"max_rtp_num_chans";
constexpr wchar_t kvnm_rtp_sync_protocol_ver[] = L"rtp_sync_protocol_ver";
constexpr wchar_t kvnm_login[] = L"login";
constexpr wchar_t kvnm_password[] = L"password";
constexpr wchar_t kvnm_info_device_version[] = L"device_version";

}  // namespace

void DeviceInfo::GetToJson(JSON::Value& out) const {
  out[kvnm_unique_unit_id] = unique_unit_id;
  out[kvnm_max_rtp_num_chans] = max_rtp_num_chans;
  out[kvnm_login] = login;
  out[kvnm_password] = password;
  out[kvnm_rtp_sync_protocol_ver] = rtp_sync_protocol_ver;
  device::detail::WriteRecord(device_version, out[kvnm_info_device_version]);
}

bool DeviceInfo::SetFromJson(const JSON::Value& in) {
  unique_unit_id = device::detail::TextOr(in, kvnm_unique_unit_id, L"");
  // The stored count is taken as it is; reading does not compare it with a device type, which only
  // UpdateNumChannels does.
  max_rtp_num_chans = static_cast<std::uint32_t>(in.TryGet(kvnm_max_rtp_num_chans, 17));
  rtp_sync_protocol_ver = in.TryGet(kvnm_rtp_sync_protocol_ver, 1u);
  login = device::detail::TextOr(in, kvnm_login, L"");
  password = device::detail::TextOr(in, kvnm_password, L"");
  device::detail::ReadNestedIfPresent(in, kvnm_info_device_version, device_version);
  return true;
}

bool DeviceInfo::IsValid() const { return !unique_unit_id.empty(); }

// Replaces an existing id as well, so a caller wanting to keep an identity checks IsValid first.
// Login, password and versions are not touched.
void DeviceInfo::InitForNewDevice(Velmora::Core::DeviceType type) {
  VelmoraCommon::GenerateNewIntercomId(unique_unit_id);
  UpdateNumChannels(type);
}

void DeviceInfo::UpdateNumChannels(Velmora::Core::DeviceType type) {
  if (type == Velmora::Core::DeviceType::QN24) max_rtp_num_chans = 17;
  if (type == Velmora::Core::DeviceType::QN27) max_rtp_num_chans = 8;
}

}  // namespace VelClient
