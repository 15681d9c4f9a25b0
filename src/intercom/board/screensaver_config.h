#pragma once
// The front panel's screen-saver settings, and the same settings as the
// REST interface carries them, each optional.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <optional>
#include <string>

namespace JSON {
class Value;
}

namespace RestApi {

struct DeviceScreensaverConfig {
  std::optional<bool> UseScreensaver;
  std::optional<std::uint32_t> ScreensaverOnTimeS;
  std::optional<std::wstring> ScreensaverText;
  std::optional<bool> ForcedScreensaver;

  bool operator==(const DeviceScreensaverConfig&) const = default;
};

}  // namespace RestApi

namespace VelmoraCommon {

struct DeviceScreensaverConfig {
  bool UseScreensaver = true;
  std::uint32_t ScreensaverOnTimeS = 180;
  std::wstring ScreensaverText = L"Люмен";
  bool ForcedScreensaver = false;

  // Makes `out` an object and writes the four keys.
  void GetToJson(JSON::Value& out) const;
  // A missing or mistyped key reads as false, 180 s, the empty text and
  // false (not the constructed values). Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const DeviceScreensaverConfig&) const = default;

  void CopyTo(RestApi::DeviceScreensaverConfig& out) const;
  // Takes only the members `in` holds.
  void SetFrom(const RestApi::DeviceScreensaverConfig& in);
};

}  // namespace VelmoraCommon
