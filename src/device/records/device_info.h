#pragma once
// The device's identity, kept across restarts under "DeviceInfo": its
// intercom id, its audio channel count, its RTP sync protocol version, its
// login to the servers and the versions it was last started with.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <string>

#include "intercom/device/device_type.h"
#include "intercom/device/device_version.h"

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t DeviceInfoTypeId[] = L"DeviceInfo";

struct DeviceInfo {
  // Empty: the device has no identity yet.
  std::wstring unique_unit_id;
  std::uint32_t max_rtp_num_chans = 17;
  std::uint32_t rtp_sync_protocol_ver = 1;
  std::wstring login;
  std::wstring password;
  Velmora::Core::DeviceVersion device_version;

  void GetToJson(JSON::Value& out) const;
  // Missing or unreadable keys read "", 17 and 1 ("max_rtp_num_chans" is
  // read as a signed 32-bit number and keeps its bits); a "device_version"
  // that is missing or no object keeps the versions. Always true.
  bool SetFromJson(const JSON::Value& in);

  // The device has an identity.
  bool IsValid() const;
  // A new intercom id, then the channel count of the device type.
  void InitForNewDevice(Velmora::Core::DeviceType type);
  // 17 channels for a QN24, 8 for a QN27; other types keep the count.
  void UpdateNumChannels(Velmora::Core::DeviceType type);
};

}  // namespace VelClient
