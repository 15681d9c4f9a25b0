/*
 * Moves the screen-saver settings between the plain record, a JSON object and a REST structure of
 * optionals. The two ways in differ: reading JSON overwrites all four members, while the REST
 * structure acts as a patch on the current values.
 */
#include "intercom/board/screensaver_config.h"

#include "base/json/json_value.h"

namespace VelmoraCommon {

void DeviceScreensaverConfig::GetToJson(JSON::Value& out) const {
  out.SetTypeObject();
  out[L"UseScreensaver"] = UseScreensaver;
  out[L"ScreensaverOnTimeS"] = ScreensaverOnTimeS;
  out[L"ScreensaverText"] = ScreensaverText;
  out[L"ForcedScreensaver"] = ForcedScreensaver;
}

bool DeviceScreensaverConfig::SetFromJson(const JSON::Value& in) {
  UseScreensaver = in.TryGet(L"UseScreensaver", false);
  // Written unsigned but read signed: a negative number keeps its bits.
  ScreensaverOnTimeS = static_cast<std::uint32_t>(in.TryGet(L"ScreensaverOnTimeS", 180));
  ScreensaverText = in.TryGet(L"ScreensaverText", std::wstring());
  ForcedScreensaver = in.TryGet(L"ForcedScreensaver", false);
  return true;
}

// Fills all four optionals, even with false or an empty text, so a later SetFrom with the result
// replaces a record completely.
void DeviceScreensaverConfig::CopyTo(RestApi::DeviceScreensaverConfig& out) const {
  out.UseScreensaver = UseScreensaver;
  out.ScreensaverOnTimeS = ScreensaverOnTimeS;
  out.ScreensaverText = ScreensaverText;
  out.ForcedScreensaver = ForcedScreensaver;
}

void DeviceScreensaverConfig::SetFrom(const RestApi::DeviceScreensaverConfig& in) {
  // The condition tests presence, not the value: a held false passes it and switches the setting
  // off.
  if (in.UseScreensaver) UseScreensaver = *in.UseScreensaver;
  if (in.ScreensaverOnTimeS) ScreensaverOnTimeS = *in.ScreensaverOnTimeS;
  if (in.ScreensaverText) ScreensaverText = *in.ScreensaverText;
  if (in.ForcedScreensaver) ForcedScreensaver = *in.ForcedScreensaver;
}

}  // namespace VelmoraCommon
