#pragma once
// Whether a connection links an abonent with one partner or with a group.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class IntercomConnectionType : std::uint32_t { PartnerConnection = 0, GroupConnection = 1 };

extern const cmn::EnumConvert<IntercomConnectionType> IntercomConnectionTypeConvertor;

// The empty text for a value outside the table.
const std::wstring& IntercomConnectionTypeToStr(IntercomConnectionType type);
// PartnerConnection for a text outside the table.
IntercomConnectionType StrToIntercomConnectionType(const std::wstring& text);
std::optional<IntercomConnectionType> StrOptToIntercomConnectionTypeOpt(
    const std::optional<std::wstring>& text);

}  // namespace VelmoraCommon
