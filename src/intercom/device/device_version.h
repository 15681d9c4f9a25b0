#pragma once
// The versions a device reports: its build, the programmable logic's
// firmware ("major.minor") and the front panel's firmware.
// Thread contract: value type; one thread per object.

#include <string>

namespace JSON {
class Value;
}

namespace Velmora::Core {

// Type id of the stored form of this record.
inline constexpr wchar_t DeviceVersionTypeId[] = L"DeviceVersion";

struct DeviceVersion {
  std::wstring BuildVersion;
  std::wstring BuildDate;
  std::wstring HwFirmware;
  std::wstring FpFirmware;

  // Adds every key to `out`.
  void GetToJson(JSON::Value& out) const;
  // A missing or non-text key reads as the empty text; always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const DeviceVersion&) const = default;

  // Only the digits '0' to '9' (the empty text passes).
  static bool NumberCheck(const std::wstring& text);
  // Whether firmware version `a` ("major.minor") is strictly higher than
  // `b`. An empty `a` is never higher and an empty `b` is lower than any
  // other `a`; a text that is not two decimal numbers around one dot, or
  // versions 9 characters long or more together, compare as not higher.
  static bool CompareHardwareFirmwareVersionIsHigher(const std::wstring& a, const std::wstring& b);
};

}  // namespace Velmora::Core
