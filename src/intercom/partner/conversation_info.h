#pragma once
// One conversation of the own abonent: its connection to one partner (an
// abonent, a group, a SIP abonent or a telephone hybrid) with both intercom
// states, the partner's reachability, gains, call state, abilities, SIP
// details, indications and, for a group, its participants.
// Thread contract: value type; one thread per object.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intercom/abonent/abonent_info.h"
#include "intercom/abonent/intercom_slot.h"
#include "intercom/abonent/special_abilities.h"
#include "intercom/common/call_state.h"
#include "intercom/common/page_modes.h"
#include "intercom/common/sip_names.h"
#include "intercom/partner/group_participant_info.h"
#include "intercom/sip/sip_last_called_number.h"
#include "intercom/sip/sip_records.h"
#include "intercom/state/intercom_state.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

// Participant ids by unsigned character codes, the same on every host.
struct ParticipantIdLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

using GroupParticipantsMap = std::map<std::wstring, GroupParticipantInfo, ParticipantIdLess>;

struct ConversationInfo {
  std::wstring ConnectionId;
  IntercomAbonentInfo PartnerInfo;
  IntercomState SelfIntercomState;
  IntercomState PartnerIntercomState;
  IntercomNetworkStatus PartnerStatus = IntercomNetworkStatus::NetDisconnected;
  bool PartnerEnabled = false;
  std::optional<IntercomSlot> PageSlot;
  // Linear factors.
  float InGain = 1.0f;
  float OutGain = 1.0f;
  IntercomCallState SelfCallState = IntercomCallState::Initial;
  ConnectionSpecialAbilitiesPair SpecialAbilities;
  std::vector<SipNumberInfo> SipNumbers;
  std::optional<SipAbonentInfo> SipAbonent;
  std::optional<TelHybridOnAirState> TelHybridState;
  bool PartnerAutoMuteState = false;
  std::optional<EIncomingConnectionIndication> IncomingConnectionIndication;
  bool DoShowCallStateIndicator = true;
  EGroupVisualRepresentationType GroupVisualRepresentationType =
      EGroupVisualRepresentationType::None;
  // Kept by the device alone: no JSON form; it only takes part in ==.
  std::optional<std::wstring> LocalText;
  std::optional<SipLastCalledNumber> LastCalledNumber;
  bool CanEnterExtensionNumber = false;
  bool DoShowLastActiveAbonentInGroup = false;
  bool IsDynamicConnection = false;
  bool ConnectionAutoMuteEnabled = false;
  bool SelfAutoMuteState = false;
  bool IsSelfIgnoringConnection = false;
  bool IsPartnerIgnoringConnection = false;
  std::wstring DynamicConnectionCreatorId;
  bool MissedCallIndicationEnabled = true;
  bool IncomingCallIndicationEnabled = true;
  bool ActiveConnectionIndicationEnabled = true;
  std::optional<GroupParticipantsMap> GroupParticipantsInfos;

  // Every member back to its default, but a page slot that is there stays,
  // cleared.
  void Clear();
  // Clears `out` and writes the record: both intercom states also as the
  // plain "SelfState" and "PartnerState" texts, the special abilities as
  // "SelfSpecialAbilities" when a set is not empty, "SipNumbers" always,
  // the optionals only when present, the participants as an array of
  // {"Id", "Info"} in id order.
  void GetToJson(JSON::Value& out) const;
  // Missing or mistyped members take their defaults; "IncomingConnection-
  // Indication", "SipAbonent", "TelHybridState", "LastCalledNumber",
  // "GroupParticipantsInfos", "GroupVisualRepresentationType" and the
  // special abilities ("SpecialAbilities", else "SelfSpecialAbilities")
  // keep their values when missing. Without both intercom state objects
  // the states are built from "SelfState" and "PartnerState" under
  // OffListenDialog. False when a page slot or a nested SIP record does not
  // read (reading stops there) or an intercom state reader fails. Throws
  // JSON::Exception for an `in` that is no object, a "PartnerInfo" that is
  // no object, a participant without a state, or "GroupParticipantsInfos"
  // that is no array; the members read before keep their new values.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const ConversationInfo& other) const;
  // Partner, then the gains (a NaN first), the partner's network status,
  // the own intercom state, the connection id and the partner's intercom
  // state.
  bool operator<(const ConversationInfo& other) const;
};

}  // namespace VelmoraCommon
