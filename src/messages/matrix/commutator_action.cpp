/*
 * Describes the body of the "commutator-action" message as tables that tie JSON keys to members,
 * and writes and reads it through the shared body helpers. The message's table refers to the two
 * small records, whose own tables name their keys. The records add a check that both of their keys
 * are there, and its place before or after the reading decides what a refused record is left
 * holding.
 */
#include "messages/matrix/commutator_action.h"

#include <tuple>

#include "messages/common/body_lists.h"
#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using CommutatorAction = JsonMsgCommutatorAction;
using VelmoraCommon::CommutatorAbonentSlotState;
using VelmoraCommon::CommutatorAbonentsRowState;
using VelmoraCommon::IntercomAbonentRef;

// These keys serve both the field tables and the HasBoth checks, so the key that is read and the
// key that is tested stay the same.
constexpr wchar_t kvnm_Source[] = L"Source";
constexpr wchar_t kvnm_Destination[] = L"Destination";
constexpr wchar_t kvnm_Ref[] = L"Ref";
constexpr wchar_t kvnm_State[] = L"State";

// The order of the underlying std::pair carries the meaning: first is the source and second the
// destination. Exchanging the two members here would reverse the direction in writing and reading
// alike.
constexpr auto kPairFields = std::tuple{
    body::Reference<AbonentRefPair>{kvnm_Source, &AbonentRefPair::first},
    body::Reference<AbonentRefPair>{kvnm_Destination, &AbonentRefPair::second},
};

constexpr auto kTappedFields = std::tuple{
    body::Record<TappedAbonentInfo, IntercomAbonentRef>{kvnm_Ref, &TappedAbonentInfo::ref},
    body::Record<TappedAbonentInfo, VelmoraCommon::CommutatorTapState>{kvnm_State,
                                                                       &TappedAbonentInfo::state},
};

// Every part optional: absent unless its key is there.
constexpr auto kCommutatorActionFields = std::tuple{
    body::OptList<CommutatorAction, CommutatorAbonentsRowState>{
        L"AbonentsRowStates", &CommutatorAction::abonentsRowStates, true},
    body::OptList<CommutatorAction, CommutatorAbonentSlotState>{
        L"AbonentSlotStates", &CommutatorAction::abonentSlotStates, true},
    body::OptRecord<CommutatorAction, AbonentRefPair>{L"ConnectedAbonents",
                                                      &CommutatorAction::connectedAbonents},
    body::OptList<CommutatorAction, AbonentRefPair>{
        L"DisconnectedAbonents", &CommutatorAction::disconnectedAbonents, true, true},
    body::OptList<CommutatorAction, AbonentRefPair>{L"BlockedAbonents",
                                                    &CommutatorAction::blockedAbonents, true, true},
    body::OptRecord<CommutatorAction, TappedAbonentInfo>{
        L"TappedAbonentInfo", &CommutatorAction::tappedAbonentInfo, false, true},
};

// Tests only that the keys are there. A value of the wrong kind still counts as present and is
// left to the field's own reader.
bool HasBoth(const JSON::Value& in, const wchar_t* first, const wchar_t* second) {
  return body::Member(in, first) != nullptr && body::Member(in, second) != nullptr;
}

}  // namespace

void AbonentRefPair::GetToJson(JSON::Value& out) const {
  body::WriteFields(*this, kPairFields, out);
}

// The fields are read before the keys are checked, so a false result can leave a half-filled pair:
// with "Source" alone, first is read, second is cleared and the result is false. The connected
// pair relies on this, as it is kept even when incomplete, whereas a pair list ends at such an
// element.
bool AbonentRefPair::SetFromJson(const JSON::Value& in) {
  body::ReadFields(*this, kPairFields, in);
  return HasBoth(in, kvnm_Source, kvnm_Destination);
}

void TappedAbonentInfo::GetToJson(JSON::Value& out) const {
  body::WriteFields(*this, kTappedFields, out);
}

// The check comes first here, unlike in AbonentRefPair, because a refused record must keep its
// former contents.
bool TappedAbonentInfo::SetFromJson(const JSON::Value& in) {
  if (!HasBoth(in, kvnm_Ref, kvnm_State)) return false;
  body::ReadFields(*this, kTappedFields, in);
  return true;
}

const std::wstring JsonMsgCommutatorAction::NameString = L"commutator-action";

ErrInfo JsonMsgCommutatorAction::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kCommutatorActionFields, out);
}

// The results of the records' readers do not become errors of the message; they only decide which
// parts are present and where a list ends.
ErrInfo JsonMsgCommutatorAction::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kCommutatorActionFields, in);
}

}  // namespace Network::Velmora
