/*
 * Converts trunk roles and trunk operation modes to and from text, and derives the opposite role
 * and the id suffix of a side. The ToWstring overloads pick their table by the argument's type,
 * and the readers are named after the enum they return.
 */
#include "intercom/common/trunk_names.h"

#include "intercom/internal/enum_text.h"

namespace VelmoraCommon {

const cmn::EnumConvert<TrunkRole> TrunkRoleEnumConvertor({
    {TrunkRole::Master, L"Master"},
    {TrunkRole::Partner, L"Partner"},
    {TrunkRole::Unknown, L"Unknown"},
});

const cmn::EnumConvert<TrunkOperationMode> TrunkOperationModeEnumConvertor({
    {TrunkOperationMode::Conference, L"Conference"},
    {TrunkOperationMode::Proxy, L"Proxy"},
});

const std::wstring& ToWstring(TrunkRole role) { return TrunkRoleEnumConvertor.Name(role); }

// Unknown comes only from its own text "Unknown"; an unrecognised text gives Master, so use
// ToTrunkRoleOpt to notice a miss.
TrunkRole ToTrunkRole(const std::wstring& text) { return TrunkRoleEnumConvertor.Value(text); }

std::optional<TrunkRole> ToTrunkRoleOpt(const std::wstring& text) {
  return TrunkRoleEnumConvertor.Find(text);
}

std::optional<TrunkRole> OptToTrunkRoleOpt(const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(TrunkRoleEnumConvertor, text);
}

// Applied twice it gives Master and Partner back, but Unknown becomes Master and then Partner.
TrunkRole GetTrunkOppositeRole(TrunkRole role) {
  return role == TrunkRole::Master ? TrunkRole::Partner : TrunkRole::Master;
}

std::wstring GetTrunkSideSuffix(TrunkRole role) {
  switch (role) {
    case TrunkRole::Master:
      return L"X";
    case TrunkRole::Partner:
      return L"Y";
    default:
      return std::wstring();
  }
}

// The cut characters are not checked: "T1-X" gives "T1", and a second call on that gives the empty
// text. Call it just once per id.
std::wstring GetTrunkIdWithoutSuffix(const std::wstring& id) {
  return id.size() < 2 ? id : id.substr(0, id.size() - 2);
}

const std::wstring& ToWstring(TrunkOperationMode mode) {
  return TrunkOperationModeEnumConvertor.Name(mode);
}

TrunkOperationMode ToTrunkOperationMode(const std::wstring& text) {
  return TrunkOperationModeEnumConvertor.Value(text);
}

// Leaves the fallback to the caller, where ToTrunkOperationMode settles on Conference.
std::optional<TrunkOperationMode> ToTrunkOperationModeOpt(const std::wstring& text) {
  return TrunkOperationModeEnumConvertor.Find(text);
}

std::optional<TrunkOperationMode> OptToTrunkOperationModeOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(TrunkOperationModeEnumConvertor, text);
}

}  // namespace VelmoraCommon
