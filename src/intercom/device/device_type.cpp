/*
 * Translates device kinds to and from their names through one two-way table, and sorts kinds into
 * groups. Conversions that return an optional give nothing for an absent text, while the others
 * settle on None. The group predicates do not use the table, so a new kind needs a row there and
 * also a decision in each predicate, which otherwise answers false.
 */
#include "intercom/device/device_type.h"

#include "intercom/internal/enum_text.h"

namespace Velmora::Core {

// A kind without a row here would be written as "None" and read back as None, losing what it was.
const cmn::Bimap<DeviceType, std::wstring> DEVICE_TYPE_CONV(
    {
        {DeviceType::None, L"None"},         {DeviceType::QN24, L"QN24"},
        {DeviceType::QN27, L"QN27"},         {DeviceType::Desktop, L"Desktop"},
        {DeviceType::QN21, L"QN21"},         {DeviceType::QN22, L"QN22"},
        {DeviceType::QN23, L"QN23"},         {DeviceType::QN23P, L"QN23P"},
        {DeviceType::QN25, L"QN25"},         {DeviceType::QN26, L"QN26"},
        {DeviceType::QN26M, L"QN26M"},       {DeviceType::QN26M2, L"QN26M2"},
        {DeviceType::QN28, L"QN28"},         {DeviceType::QN30, L"QN30"},
        {DeviceType::QN32, L"QN32"},         {DeviceType::QN36, L"QN36"},
        {DeviceType::QN36S, L"QN36S"},       {DeviceType::QN40, L"QN40"},
        {DeviceType::QN44, L"QN44"},         {DeviceType::QN60, L"QN60"},
        {DeviceType::QN60T, L"QN60T"},       {DeviceType::QN52, L"QN52"},
        {DeviceType::SipProxy, L"SipProxy"}, {DeviceType::Trunk, L"Trunk"},
        {DeviceType::Ingest, L"Ingest"},     {DeviceType::Virtual, L"Virtual"},
        {DeviceType::DECT, L"DECT"},         {DeviceType::PLEXOR, L"PLEXOR"},
    },
    DeviceType::None, L"None");

std::wstring DeviceTypeToStr(DeviceType type) { return DEVICE_TYPE_CONV.ToB(type); }

// The text "None" and an unknown text give the same answer here.
DeviceType StrToDeviceType(const std::wstring& text) { return DEVICE_TYPE_CONV.ToA(text); }

std::optional<DeviceType> StrToDeviceTypeOpt(const std::wstring& text) {
  return intercom::detail::FindInBimap(DEVICE_TYPE_CONV, text);
}

std::optional<DeviceType> StrOptToDeviceTypeOpt(const std::optional<std::wstring>& text) {
  if (!text) return std::nullopt;
  return StrToDeviceTypeOpt(*text);
}

// An absent text and an unknown one both end as None.
DeviceType StrOptToDeviceType(const std::optional<std::wstring>& text) {
  return StrOptToDeviceTypeOpt(text).value_or(DeviceType::None);
}

// Models are listed one by one because their numbers do not form a clean range: QN25 is 8 and QN28
// is 12, with the QN26 kinds at 9 to 11 between them.
bool IsDeviceTypeQnxx(DeviceType type) {
  switch (type) {
    case DeviceType::QN21:
    case DeviceType::QN22:
    case DeviceType::QN23:
    case DeviceType::QN23P:
    case DeviceType::QN25:
    case DeviceType::QN28:
    case DeviceType::QN30:
    case DeviceType::QN32:
    case DeviceType::QN36:
    case DeviceType::QN36S:
    case DeviceType::QN40:
    case DeviceType::QN44:
    case DeviceType::QN60:
    case DeviceType::QN60T:
    case DeviceType::QN52:
      return true;
    default:
      return false;
  }
}

bool IsIntercomDevice(DeviceType type) {
  switch (type) {
    case DeviceType::Desktop:
    case DeviceType::SipProxy:
    case DeviceType::Trunk:
      return true;
    // Must be caught before the default branch, as IsDeviceTypeQnxx answers true for QN52.
    case DeviceType::QN52:
      return false;
    default:
      // A model added to IsDeviceTypeQnxx becomes an intercom device as well, unless it gets its
      // own case above.
      return IsDeviceTypeQnxx(type);
  }
}

bool IsGatewayDevice(DeviceType type) {
  return type == DeviceType::QN24 || type == DeviceType::QN27;
}

// The groups do not cover every kind: None, the QN26 kinds, Ingest and PLEXOR fail all four
// predicates.
bool IsVirtualDevice(DeviceType type) {
  return type == DeviceType::Virtual || type == DeviceType::DECT;
}

}  // namespace Velmora::Core
