/*
 * Names the tap control modes and the two sides of the commutator, and flips a slot to the other
 * side. Slot texts can be read with a fallback or as an optional, all from the same table.
 */
#include "intercom/common/commutator_names.h"

#include "intercom/internal/enum_text.h"

namespace VelmoraCommon {

// The last two arguments are the answers for a miss, so an unknown text gives Click and not Auto,
// the zero value.
const cmn::Bimap<CommutatorTapControlMode, std::wstring> CommutatorTapControlModeConv(
    {
        {CommutatorTapControlMode::Auto, L"Auto"},
        {CommutatorTapControlMode::Click, L"Click"},
        {CommutatorTapControlMode::Hold, L"Hold"},
    },
    CommutatorTapControlMode::Click, L"");

const cmn::EnumConvert<CommutatorSlotType> CommutatorSlotTypeConvertor({
    {CommutatorSlotType::Source, L"Source"},
    {CommutatorSlotType::Destination, L"Destination"},
});

const std::wstring& CommutatorSlotTypeToStr(CommutatorSlotType type) {
  return CommutatorSlotTypeConvertor.Name(type);
}

CommutatorSlotType StrToCommutatorSlotType(const std::wstring& text) {
  return CommutatorSlotTypeConvertor.Value(text);
}

// Use this form when an unknown text must not pass for Source.
std::optional<CommutatorSlotType> StrToCommutatorSlotTypeOpt(const std::wstring& text) {
  return CommutatorSlotTypeConvertor.Find(text);
}

std::optional<CommutatorSlotType> StrOptToCommutatorSlotTypeOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(CommutatorSlotTypeConvertor, text);
}

CommutatorSlotType GetOppositeSlotType(CommutatorSlotType type) {
  // Flipping twice restores the two named sides only; a number such as 5 becomes Source and then
  // Destination.
  return type == CommutatorSlotType::Source ? CommutatorSlotType::Destination
                                            : CommutatorSlotType::Source;
}

}  // namespace VelmoraCommon
