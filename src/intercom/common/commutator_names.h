#pragma once
// The commutator's vocabulary: how a tap is operated and which side of the
// commutator a slot is on.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class CommutatorTapControlMode : std::uint32_t { Auto = 0, Click = 1, Hold = 2 };

enum class CommutatorSlotType : std::uint32_t { Source = 0, Destination = 1 };

// Misses answer Click and the empty text.
extern const cmn::Bimap<CommutatorTapControlMode, std::wstring> CommutatorTapControlModeConv;
extern const cmn::EnumConvert<CommutatorSlotType> CommutatorSlotTypeConvertor;

// The empty text for a value outside the table.
const std::wstring& CommutatorSlotTypeToStr(CommutatorSlotType type);
// Source for a text outside the table.
CommutatorSlotType StrToCommutatorSlotType(const std::wstring& text);
std::optional<CommutatorSlotType> StrToCommutatorSlotTypeOpt(const std::wstring& text);
std::optional<CommutatorSlotType> StrOptToCommutatorSlotTypeOpt(
    const std::optional<std::wstring>& text);

// Destination for Source; Source for anything else.
CommutatorSlotType GetOppositeSlotType(CommutatorSlotType type);

}  // namespace VelmoraCommon
