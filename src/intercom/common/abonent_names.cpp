/*
 * Gives five enums of the abonent vocabulary their text forms, each through one constant table
 * that serves both directions. Writers look a name up by value. Readers come in two kinds: those
 * built on Find return an optional and leave a miss to the caller, while those built on Value turn
 * a miss into an ordinary enum value. The tables are globals, so initialisers of globals in other
 * source files should not depend on them being ready.
 */
#include "intercom/common/abonent_names.h"

namespace VelmoraCommon {

// None is written as the empty text, which is also what a value outside the table gives, so the
// written form cannot tell the two apart.
const cmn::EnumConvert<EConnectionSpecialAbility> CONVERTER({
    {EConnectionSpecialAbility::None, L""},
    {EConnectionSpecialAbility::EditInGain, L"EditInGain"},
    {EConnectionSpecialAbility::EditOutGain, L"EditOutGain"},
    {EConnectionSpecialAbility::CallPreDefinedNumber, L"CallPreDefinedNumber"},
    {EConnectionSpecialAbility::OnAir, L"OnAir"},
    {EConnectionSpecialAbility::OffAir, L"OffAir"},
    {EConnectionSpecialAbility::HangUp, L"HangUp"},
    {EConnectionSpecialAbility::CallAnyNumber, L"CallAnyNumber"},
    {EConnectionSpecialAbility::AllowingOffPartner, L"AllowingOffPartner"},
    {EConnectionSpecialAbility::DialAdditionalNumber, L"DialAdditionalNumber"},
    {EConnectionSpecialAbility::SetSpeakControlMode, L"SetSpeakControlMode"},
});

// None has a visible name here, so an empty text is a miss in this table, unlike in the one above.
const cmn::EnumConvert<EGroupVisualRepresentationType> GROUP_VISUAL_REPR_TYPE_CONV({
    {EGroupVisualRepresentationType::None, L"None"},
    {EGroupVisualRepresentationType::Group, L"Group"},
    {EGroupVisualRepresentationType::MultiabonentReferenced, L"MultiabonentReferenced"},
    {EGroupVisualRepresentationType::HasReplicationMaster, L"HasReplicationMaster"},
    {EGroupVisualRepresentationType::SelfReplicationMaster, L"SelfReplicationMaster"},
});

const cmn::EnumConvert<IntercomNetworkStatus> IntercomNetworkStatusConvertor({
    {IntercomNetworkStatus::NetDisconnected, L"NetDisconnected"},
    {IntercomNetworkStatus::NetConnected, L"NetConnected"},
});

const cmn::EnumConvert<IntercomPartnerCaps> IntercomPartnerCapsConvertor({
    {IntercomPartnerCaps::WithControl, L"WithControl"},
    {IntercomPartnerCaps::WithoutControl, L"WithoutControl"},
});

const cmn::EnumConvert<IntercomAbonentCellTypes> IntercomAbonentCellTypesConvertor({
    {IntercomAbonentCellTypes::Regular, L"Regular"},
    {IntercomAbonentCellTypes::Enforced, L"Enforced"},
    {IntercomAbonentCellTypes::PreAssigned, L"PreAssigned"},
});

// Returns a copy, whereas the other writers in this file return a reference.
std::wstring EConnectionSpecialAbilityToStr(EConnectionSpecialAbility ability) {
  return CONVERTER.Name(ability);
}

std::optional<EConnectionSpecialAbility> StrToEConnectionSpecialAbility(const std::wstring& text) {
  return CONVERTER.Find(text);
}

const std::wstring& GroupVisualRepresentationType2Str(EGroupVisualRepresentationType type) {
  return GROUP_VISUAL_REPR_TYPE_CONV.Name(type);
}

// The text "None" gives an optional that holds None, while an unknown text gives an empty
// optional; test for presence before comparing values.
std::optional<EGroupVisualRepresentationType> Str2GroupVisualRepresentationType(
    const std::wstring& text) {
  return GROUP_VISUAL_REPR_TYPE_CONV.Find(text);
}

const std::wstring& IntercomNetworkStatusToStr(IntercomNetworkStatus status) {
  return IntercomNetworkStatusConvertor.Name(status);
}

// A misspelt status looks the same as a real "NetDisconnected"; query the table with Find if the
// difference matters.
IntercomNetworkStatus StrToIntercomNetworkStatus(const std::wstring_view& text) {
  return IntercomNetworkStatusConvertor.Value(text);
}

const std::wstring& IntercomPartnerCapsToStr(IntercomPartnerCaps caps) {
  return IntercomPartnerCapsConvertor.Name(caps);
}

// A miss comes out as a partner with control, so a caller that must not assume control has to
// check the text first.
IntercomPartnerCaps StrToIntercomPartnerCaps(const std::wstring& text) {
  return IntercomPartnerCapsConvertor.Value(text);
}

const std::wstring& IntercomAbonentCellTypeToStr(IntercomAbonentCellTypes type) {
  return IntercomAbonentCellTypesConvertor.Name(type);
}

IntercomAbonentCellTypes StrToIntercomAbonentCellType(const std::wstring& text) {
  return IntercomAbonentCellTypesConvertor.Value(text);
}

}  // namespace VelmoraCommon
