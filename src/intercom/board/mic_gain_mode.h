#pragma once
// How the microphone board applies a new gain.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class Qn24MicBoardGainAdjustingMode : std::uint32_t {
  ImmediateGainUpdate = 0,
  ZeroCrossingGainUpdate = 1,
};

extern const cmn::EnumConvert<Qn24MicBoardGainAdjustingMode> Qn24MicBoardGainAdjustingModeConvertor;

// The empty text for a value outside the table.
std::wstring ToWstring(Qn24MicBoardGainAdjustingMode mode);
// ImmediateGainUpdate for a text outside the table.
Qn24MicBoardGainAdjustingMode StrToQn24MicBoardGainAdjustingMode(const std::wstring& text);

}  // namespace VelmoraCommon
