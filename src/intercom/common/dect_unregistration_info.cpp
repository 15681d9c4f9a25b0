#include "intercom/common/dect_unregistration_info.h"

#include "base/json/json_value.h"

namespace VelmoraCommon {

void DectUnregistrationInfo::ToJson(JSON::Value& out) const {
  out[L"UnitId"] = UnitId;
  out[L"ChannelNum"] = ChannelNum;
}

bool DectUnregistrationInfo::FromJson(const JSON::Value& in) {
  UnitId = in.TryGet(L"UnitId", std::wstring());
  // The reader's unsigned conversion refuses negative numbers and numbers
  // past 32 bits on every host, so nothing wraps into a channel.
  ChannelNum = in.TryGet<unsigned int>(L"ChannelNum", 0);
  return true;
}

}  // namespace VelmoraCommon
