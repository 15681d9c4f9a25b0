#pragma once
// How an abonent's intercom state is driven: by the classic mode table or by
// the cycle machines.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class IntercomStateControlMode : std::uint32_t { Classic = 0, Cycle = 1 };

extern const cmn::EnumConvert<IntercomStateControlMode> Cvt;

// The empty text for a value outside the table.
std::wstring IntercomStateControlModeToStr(IntercomStateControlMode mode);
std::wstring ToStr(IntercomStateControlMode mode);
// Classic for a text outside the table.
IntercomStateControlMode StrToIntercomStateControlMode(const std::wstring& text);
IntercomStateControlMode ToIntercomStateControlMode(const std::wstring& text);

}  // namespace VelmoraCommon
