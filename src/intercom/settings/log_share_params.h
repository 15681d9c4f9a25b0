#pragma once
// Where the two servers share their operation and audio logs.
// Thread contract: value type; one thread per object.

#include <string>

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct ServerLogShareParams {
  std::wstring Server1OperationLogPath;
  std::wstring Server2OperationLogPath;
  std::wstring Server1AudioLogPath;
  std::wstring Server2AudioLogPath;

  void GetToJson(JSON::Value& out) const;
  // Takes each path present as a text; the others keep their value. Always
  // true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelmoraCommon
