/*
 * Maps the two gain modes to names and back through one constant table that both functions query.
 */
#include "intercom/board/mic_gain_mode.h"

namespace VelmoraCommon {

// These names go into the board configuration's JSON; after renaming a row, texts stored under the
// former name read as ImmediateGainUpdate.
const cmn::EnumConvert<Qn24MicBoardGainAdjustingMode> Qn24MicBoardGainAdjustingModeConvertor({
    {Qn24MicBoardGainAdjustingMode::ImmediateGainUpdate, L"ImmediateGainUpdate"},
    {Qn24MicBoardGainAdjustingMode::ZeroCrossingGainUpdate, L"ZeroCrossingGainUpdate"},
});

std::wstring ToWstring(Qn24MicBoardGainAdjustingMode mode) {
  return Qn24MicBoardGainAdjustingModeConvertor.Name(mode);
}

Qn24MicBoardGainAdjustingMode StrToQn24MicBoardGainAdjustingMode(const std::wstring& text) {
  return Qn24MicBoardGainAdjustingModeConvertor.Value(text);
}

}  // namespace VelmoraCommon
