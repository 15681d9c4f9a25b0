/*
 * Carries a device's optional capabilities to and from JSON, leaving out the unknown ones.
 */
#include "intercom/device/device_capabilities.h"

#include <string>

#include "base/json/json_value.h"

namespace Velmora::Core {

void VelDeviceCapabilities::GetToJson(JSON::Value& out) const {
  if (RtpOverTcp) out[L"rtp-over-tcp"] = *RtpOverTcp;
  if (Service) out[L"service-type"] = ServiceTypeToStr(*Service);
}

bool VelDeviceCapabilities::SetFromJson(const JSON::Value& in) {
  RtpOverTcp = in.TryGetOpt<bool>(L"rtp-over-tcp");
  // Keeps the old value when no text is there, so reading into a used object can merge.
  if (auto text = in.TryGetOpt<std::wstring>(L"service-type")) Service = StrToServiceType(*text);
  return true;
}

}  // namespace Velmora::Core
