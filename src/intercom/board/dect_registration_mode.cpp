/*
 * Converts DECT registration modes to and from text through a single table, with a fallback form
 * and optional forms for reading.
 */
#include "intercom/board/dect_registration_mode.h"

#include "intercom/internal/enum_text.h"

namespace VelmoraCommon {

const cmn::EnumConvert<DectRegistrationModeType> DectRegistrationModeTypeConvertor({
    {DectRegistrationModeType::Roaming, L"Roaming"},
    {DectRegistrationModeType::Direct, L"Direct"},
    {DectRegistrationModeType::Unknown, L"Unknown"},
});

std::wstring ToWstring(DectRegistrationModeType mode) {
  return DectRegistrationModeTypeConvertor.Name(mode);
}

// An unrecognised text does not become Unknown, which only the text "Unknown" yields. Use the
// optional forms where falling back to Roaming would hide a bad value.
DectRegistrationModeType StrToDectRegistrationModeType(const std::wstring& text) {
  return DectRegistrationModeTypeConvertor.Value(text);
}

std::optional<DectRegistrationModeType> StrToDectRegistrationModeTypeOpt(const std::wstring& text) {
  return DectRegistrationModeTypeConvertor.Find(text);
}

std::optional<DectRegistrationModeType> StrOptToDectRegistrationModeTypeOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(DectRegistrationModeTypeConvertor, text);
}

}  // namespace VelmoraCommon
