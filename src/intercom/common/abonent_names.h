#pragma once
// The abonent vocabulary: the special abilities a connection grants, how a
// group is shown, whether a partner is reachable and controllable, and how
// an abonent's cell was placed on a panel.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

// Value 0 is named by the empty text.
enum class EConnectionSpecialAbility : std::uint32_t {
  None = 0,
  EditInGain = 1,
  EditOutGain = 2,
  CallPreDefinedNumber = 3,
  OnAir = 4,
  OffAir = 5,
  HangUp = 6,
  CallAnyNumber = 7,
  AllowingOffPartner = 8,
  DialAdditionalNumber = 9,
  SetSpeakControlMode = 10,
};

enum class EGroupVisualRepresentationType : std::uint32_t {
  None = 0,
  Group = 1,
  MultiabonentReferenced = 2,
  HasReplicationMaster = 3,
  SelfReplicationMaster = 4,
};

enum class IntercomNetworkStatus : std::uint32_t { NetDisconnected = 0, NetConnected = 1 };

// Note the order: the partner without control is 1.
enum class IntercomPartnerCaps : std::uint32_t { WithControl = 0, WithoutControl = 1 };

enum class IntercomAbonentCellTypes : std::uint32_t { Regular = 0, Enforced = 1, PreAssigned = 2 };

extern const cmn::EnumConvert<EConnectionSpecialAbility> CONVERTER;
extern const cmn::EnumConvert<EGroupVisualRepresentationType> GROUP_VISUAL_REPR_TYPE_CONV;
extern const cmn::EnumConvert<IntercomNetworkStatus> IntercomNetworkStatusConvertor;
extern const cmn::EnumConvert<IntercomPartnerCaps> IntercomPartnerCapsConvertor;
extern const cmn::EnumConvert<IntercomAbonentCellTypes> IntercomAbonentCellTypesConvertor;

// Every writer gives the empty text for a value outside its table.
std::wstring EConnectionSpecialAbilityToStr(EConnectionSpecialAbility ability);
// Nothing for a text outside the table; the empty text is None.
std::optional<EConnectionSpecialAbility> StrToEConnectionSpecialAbility(const std::wstring& text);

const std::wstring& GroupVisualRepresentationType2Str(EGroupVisualRepresentationType type);
std::optional<EGroupVisualRepresentationType> Str2GroupVisualRepresentationType(
    const std::wstring& text);

const std::wstring& IntercomNetworkStatusToStr(IntercomNetworkStatus status);
// NetDisconnected for a text outside the table.
IntercomNetworkStatus StrToIntercomNetworkStatus(const std::wstring_view& text);

const std::wstring& IntercomPartnerCapsToStr(IntercomPartnerCaps caps);
// WithControl for a text outside the table.
IntercomPartnerCaps StrToIntercomPartnerCaps(const std::wstring& text);

const std::wstring& IntercomAbonentCellTypeToStr(IntercomAbonentCellTypes type);
// Regular for a text outside the table.
IntercomAbonentCellTypes StrToIntercomAbonentCellType(const std::wstring& text);

}  // namespace VelmoraCommon
