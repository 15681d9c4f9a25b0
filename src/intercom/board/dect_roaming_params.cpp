/*
 * Writes, reads, compares and packs the roaming parameters by walking one table of keys and member
 * pointers. Since the four methods share it, its order fixes the byte positions as well as the
 * order of writing to JSON.
 */
#include "intercom/board/dect_roaming_params.h"

#include <array>

#include "base/json/json_value.h"

namespace VelmoraCommon {

namespace {

// Ties a JSON key to the field it stands for. A parameter without a row is left out of all four
// methods, and an array size larger than the number of rows would compile but leave entries with
// null pointers.
struct Param {
  const wchar_t* key;
  std::uint32_t DectRoamingParamType::*field;
};

using R = DectRoamingParamType;

// The order of the JSON form and of the bytes sent to the unit.
constexpr std::array<Param, 18> kParams{{
    {L"RssiThrTxPowerOn", &R::RssiThrTxPowerOn},
    {L"RssiForConnect", &R::RssiForConnect},
    {L"RssiForTimeSlot", &R::RssiForTimeSlot},
    {L"RssiMinForSearch", &R::RssiMinForSearch},
    {L"ThrNonSyncForSearch", &R::ThrNonSyncForSearch},
    {L"AcrcThrForSearch", &R::AcrcThrForSearch},
    {L"XcrcThrForSearch", &R::XcrcThrForSearch},
    {L"ZThrForSearch", &R::ZThrForSearch},
    {L"ThrNonSyncForReconnect", &R::ThrNonSyncForReconnect},
    {L"AcrcThrForReconnect", &R::AcrcThrForReconnect},
    {L"XcrcThrForReconnect", &R::XcrcThrForReconnect},
    {L"RssiValDiffForConnect", &R::RssiValDiffForConnect},
    {L"CtrlOptions", &R::CtrlOptions},
    {L"CtrlOfThreshold", &R::CtrlOfThreshold},
    {L"TimeoutAfterSuccess", &R::TimeoutAfterSuccess},
    {L"TimeoutAfterFailure", &R::TimeoutAfterFailure},
    {L"ThrUnackForSearch", &R::ThrUnackForSearch},
    {L"ThrUnackForReconnect", &R::ThrUnackForReconnect},
}};

}  // namespace

void DectRoamingParamType::GetToJson(JSON::Value& out) const {
  out.Clear();
  for (const Param& p : kParams) out[p.key] = this->*p.field;
}

bool DectRoamingParamType::SetFromJson(const JSON::Value& in) {
  // The fallback is the integer 0, so the result is a signed number converted to unsigned: -1 is
  // stored as 4294967295.
  for (const Param& p : kParams) this->*p.field = static_cast<std::uint32_t>(in.TryGet(p.key, 0));
  return true;
}

bool DectRoamingParamType::operator==(const DectRoamingParamType& other) const {
  for (const Param& p : kParams) {
    if (this->*p.field != other.*p.field) return false;
  }
  return true;
}

bool DectRoamingParamType::CopyParamToArr(unsigned char* out, unsigned int len,
                                          const DectRoamingParamType& param) const {
  // Checked against the bytes written: the count is a public field that
  // anyone may have changed.
  if (len < kParams.size()) return false;
  // The values come from `param`, not from this object. Masking keeps the low eight bits, so 96 is
  // sent as 96 but 300 as 44.
  for (std::size_t i = 0; i < kParams.size(); ++i) {
    out[i] = static_cast<unsigned char>(param.*kParams[i].field & 0xFFu);
  }
  return true;
}

}  // namespace VelmoraCommon
