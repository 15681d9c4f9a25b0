#pragma once
// How a DECT unit registers with the base boards.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class DectRegistrationModeType : std::uint32_t { Roaming = 0, Direct = 1, Unknown = 2 };

extern const cmn::EnumConvert<DectRegistrationModeType> DectRegistrationModeTypeConvertor;

// The empty text for a value outside the table.
std::wstring ToWstring(DectRegistrationModeType mode);
// Roaming for a text outside the table.
DectRegistrationModeType StrToDectRegistrationModeType(const std::wstring& text);
std::optional<DectRegistrationModeType> StrToDectRegistrationModeTypeOpt(const std::wstring& text);
std::optional<DectRegistrationModeType> StrOptToDectRegistrationModeTypeOpt(
    const std::optional<std::wstring>& text);

}  // namespace VelmoraCommon
