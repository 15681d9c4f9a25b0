#pragma once
// The number an abonent called last, with the SIP device and abonent it
// went through.
// Thread contract: value type; one thread per object.

#include <string>

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct SipLastCalledNumber {
  std::wstring Number;
  std::wstring SipDeviceId;
  std::wstring SipAbonentId;

  // Writes the three texts into the object `out`; its other members stay.
  void GetToJson(JSON::Value& out) const;
  // A missing or mistyped key reads as the empty text. Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const SipLastCalledNumber&) const = default;
};

}  // namespace VelmoraCommon
