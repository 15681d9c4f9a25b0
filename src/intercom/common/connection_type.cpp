/*
 * Pairs the connection types with their texts in one table, and the converters read it in both
 * directions, so a type added to the enum has no text until it gets a row here.
 */
#include "intercom/common/connection_type.h"

#include "intercom/internal/enum_text.h"

namespace VelmoraCommon {

const cmn::EnumConvert<IntercomConnectionType> IntercomConnectionTypeConvertor({
    {IntercomConnectionType::PartnerConnection, L"PartnerConnection"},
    {IntercomConnectionType::GroupConnection, L"GroupConnection"},
});

const std::wstring& IntercomConnectionTypeToStr(IntercomConnectionType type) {
  return IntercomConnectionTypeConvertor.Name(type);
}

IntercomConnectionType StrToIntercomConnectionType(const std::wstring& text) {
  return IntercomConnectionTypeConvertor.Value(text);
}

// Its result can be empty, so a caller need not take PartnerConnection for a miss.
std::optional<IntercomConnectionType> StrOptToIntercomConnectionTypeOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(IntercomConnectionTypeConvertor, text);
}

}  // namespace VelmoraCommon
