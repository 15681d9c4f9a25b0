#pragma once
// Where VU-level data go: a switch, two addresses and a port.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <string>

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct VuParams {
  bool Enabled = false;
  std::wstring Ip;
  std::wstring Ip2;
  std::uint32_t Port = 0;

  // Clears `out` first; the port is written unsigned.
  void GetToJson(JSON::Value& out) const;
  // The port is read as a signed 32-bit integer (0 when it is none). A
  // missing or mistyped key gives false, the empty text or 0. Always true.
  bool SetFromJson(const JSON::Value& in);

  // No address and no port (the switch and the second address aside).
  bool IsEmpty() const { return Ip.empty() && Port == 0; }
};

}  // namespace VelmoraCommon
