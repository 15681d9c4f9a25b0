#pragma once
// The roaming thresholds and time-outs of one DECT unit; they travel as JSON
// from the server and, one byte each, to the unit through the front panel.
// Thread contract: value type; one thread per object.

#include <cstdint>

namespace JSON {
class Value;
}

namespace VelmoraCommon {

class DectRoamingParamType {
 public:
  // Clears `out` and writes the 18 parameters in order as unsigned numbers.
  void GetToJson(JSON::Value& out) const;
  // Reads each parameter as a signed 32-bit integer; a missing or mistyped
  // one becomes 0 (not its initial value). Always true.
  bool SetFromJson(const JSON::Value& in);

  // The 18 parameters, not the count.
  bool operator==(const DectRoamingParamType& other) const;

  std::uint32_t GetNumOfParam() const { return NumOfParam; }
  // Writes the low byte of each of `param`'s parameters to out[0..17] and
  // true, or nothing and false when `len` is below 18 (whatever the count
  // field says).
  bool CopyParamToArr(unsigned char* out, unsigned int len,
                      const DectRoamingParamType& param) const;

  std::uint32_t RssiThrTxPowerOn = 96;
  std::uint32_t RssiForConnect = 95;
  std::uint32_t RssiForTimeSlot = 35;
  std::uint32_t RssiMinForSearch = 70;
  std::uint32_t ThrNonSyncForSearch = 2;
  std::uint32_t AcrcThrForSearch = 2;
  std::uint32_t XcrcThrForSearch = 2;
  std::uint32_t ZThrForSearch = 2;
  std::uint32_t ThrNonSyncForReconnect = 10;
  std::uint32_t AcrcThrForReconnect = 10;
  std::uint32_t XcrcThrForReconnect = 10;
  std::uint32_t RssiValDiffForConnect = 5;
  std::uint32_t CtrlOptions = 1;
  std::uint32_t CtrlOfThreshold = 0;
  std::uint32_t TimeoutAfterSuccess = 5;
  std::uint32_t TimeoutAfterFailure = 5;
  std::uint32_t ThrUnackForSearch = 10;
  std::uint32_t ThrUnackForReconnect = 10;
  std::uint32_t NumOfParam = 18;
};

}  // namespace VelmoraCommon
