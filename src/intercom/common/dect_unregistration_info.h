#pragma once
// One DECT unit the server asks the device to unregister.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <string>

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct DectUnregistrationInfo {
  std::wstring UnitId;
  std::uint32_t ChannelNum = 0;

  // Writes "UnitId" and "ChannelNum" into `out`.
  void ToJson(JSON::Value& out) const;
  // Overwrites both members: a missing or mistyped "UnitId" is empty, a
  // "ChannelNum" that is not an integer from 0 to 4294967295 is 0. Always
  // true.
  bool FromJson(const JSON::Value& in);

  bool operator==(const DectUnregistrationInfo&) const = default;
};

}  // namespace VelmoraCommon
