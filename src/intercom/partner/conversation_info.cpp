/*
 * Turns a conversation record into JSON and back, and gives it an equality and an order. GetToJson
 * starts from an emptied object and leaves out optional members that hold no value. SetFromJson
 * accepts an older form of the two connection states and treats a missing key in one of two ways:
 * some members return to a default, others keep what the object already held. The helpers in the
 * unnamed namespace carry the lists and participants both ways and supply comparisons for the
 * operators.
 */
#include "intercom/partner/conversation_info.h"

#include <cmath>

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::CompareWide;
using intercom::detail::EmptyText;
using intercom::detail::FloatOr;
using intercom::detail::MemberAt;
using intercom::detail::TextOr;

namespace {

const std::wstring& Text(const JSON::Value& in, std::wstring_view key) {
  return TextOr(in, key, EmptyText());
}

// An order of gains that holds for every float: a NaN before every number,
// -0 and 0 alike.
int CompareGain(float a, float b) {
  const bool nanA = std::isnan(a);
  const bool nanB = std::isnan(b);
  // With plain < a NaN would tie with every number, so 1 and 2 would both tie with NaN while 1 <
  // 2, and sorting needs ties to be transitive. Here two NaNs tie only with each other.
  if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? -1 : 1);
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Position counts: the same numbers in another order are a different list.
bool SameSipNumbers(const std::vector<SipNumberInfo>& a, const std::vector<SipNumberInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Number != b[i].Number || a[i].IsDefault != b[i].IsDefault) return false;
  return true;
}

// The older form: a connection state alone, under OffListenDialog.
void ReadPlainState(IntercomState& state, const JSON::Value& in, std::wstring_view key) {
  // The fallback is the text of Off, so a missing key takes the same path through the converter as
  // a stored text.
  static const std::wstring off = IntercomConnectionStateToStr(IntercomConnectionState::Off);
  IntercomStateData data;
  data.ConnectState = StrToIntercomConnectionState(TextOr(in, key, off));
  data.OperationMode = IntercomOperationMode::OffListenDialog;
  state.SetFromIntercomStateData(data);
}

// Needs no clearing of its own because GetToJson has emptied the whole record. An empty list is
// still written, as an empty array.
void WriteSipNumbers(JSON::Value& out, const std::vector<SipNumberInfo>& numbers) {
  out.SetTypeArray();
  for (std::size_t i = 0; i < numbers.size(); ++i)
    numbers[i].GetToJson(out[static_cast<unsigned long long>(i)]);
}

void ReadSipNumbers(std::vector<SipNumberInfo>& numbers, const JSON::Value* in) {
  numbers.clear();
  // The old numbers are already gone here, so a missing or mistyped key means an empty list.
  if (in == nullptr || in->Type() != JSON::ObjectType_Array) return;
  const unsigned long long size = in->ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    SipNumberInfo number;
    // The element's result is not looked at, so the list gets one entry for each array element.
    number.SetFromJson((*in)[i]);
    numbers.push_back(std::move(number));
  }
}

// The map becomes an array of objects with "Id" and "Info", the shape that ReadParticipants takes
// apart, so identifiers are stored as values and not as keys.
void WriteParticipants(JSON::Value& out, const GroupParticipantsMap& participants) {
  out.SetTypeArray();
  unsigned long long i = 0;
  for (const auto& [id, participant] : participants) {
    JSON::Value& entry = out[i++];
    entry[L"Id"] = id;
    participant.GetToJson(entry[L"Info"]);
  }
}

// Throws for a value that is no array; an element without a text "Id" and
// an object "Info" is skipped, and a repeated id keeps its first entry.
void ReadParticipants(GroupParticipantsMap& participants, const JSON::Value& in) {
  const unsigned long long size = in.ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    const JSON::Value& element = in[i];
    const JSON::Value* id = MemberAt(element, L"Id");
    const JSON::Value* info = MemberAt(element, L"Info");
    if (id == nullptr || id->Type() != JSON::ObjectType_String) continue;
    if (info == nullptr || info->Type() != JSON::ObjectType_Object) continue;
    GroupParticipantInfo participant;
    participant.SetFromJson(*info);
    participants.emplace(static_cast<const std::wstring&>(*id), std::move(participant));
  }
}

}  // namespace

// Strict, as an ordered map needs: equal ids give false both ways. The order is by character and
// not by number, so "10" comes before "9", and "12" before "123".
bool ParticipantIdLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return CompareWide(a, b) < 0;
}

void ConversationInfo::Clear() {
  // Noted before the assignment below resets every member. A record that had a page slot ends with
  // a cleared one, and a record without one stays without.
  const bool hadPageSlot = PageSlot.has_value();
  *this = ConversationInfo();
  if (hadPageSlot) PageSlot.emplace().Clear();
}

void ConversationInfo::GetToJson(JSON::Value& out) const {
  // Keys skipped below for empty optionals must not survive from an earlier write, since a reader
  // would take them as present.
  out.Clear();
  PartnerInfo.GetToJson(out[L"PartnerInfo"]);
  out[L"PartnerStatus"] = IntercomNetworkStatusToStr(PartnerStatus);
  out[L"PartnerEnabled"] = PartnerEnabled;
  out[L"InGain"] = static_cast<double>(InGain);
  out[L"OutGain"] = static_cast<double>(OutGain);
  if (PageSlot) PageSlot->GetToJson(out[L"PageSlot"]);
  if (IncomingConnectionIndication)
    out[L"IncomingConnectionIndication"] =
        IncomingConnectionIndicationToStr(*IncomingConnectionIndication);
  SelfIntercomState.GetToJson(out[L"SelfIntercomState"]);
  PartnerIntercomState.GetToJson(out[L"PartnerIntercomState"]);
  // The older plain form of the two states, written beside the full one; SetFromJson uses it only
  // when a full state is missing.
  out[L"SelfState"] = IntercomConnectionStateToStr(SelfIntercomState.GetConnectionState());
  out[L"PartnerState"] = IntercomConnectionStateToStr(PartnerIntercomState.GetConnectionState());
  out[L"SelfCallState"] = IntercomCallStateToStr(SelfCallState);
  if (!SpecialAbilities[0].empty() || !SpecialAbilities[1].empty())
    ToJson(out[L"SelfSpecialAbilities"], SpecialAbilities);
  WriteSipNumbers(out[L"SipNumbers"], SipNumbers);
  out[L"ConnectionId"] = ConnectionId;
  if (SipAbonent) SipAbonent->GetToJson(out[L"SipAbonent"]);
  if (TelHybridState) out[L"TelHybridState"] = TelHybridOnAirState2Str(*TelHybridState);
  out[L"PartnerAutoMuteState"] = PartnerAutoMuteState;
  out[L"DoShowCallStateIndicator"] = DoShowCallStateIndicator;
  out[L"GroupVisualRepresentationType"] =
      GroupVisualRepresentationType2Str(GroupVisualRepresentationType);
  if (LastCalledNumber) LastCalledNumber->GetToJson(out[L"LastCalledNumber"]);
  out[L"CanEnterExtensionNumber"] = CanEnterExtensionNumber;
  out[L"DoShowLastActiveAbonentInGroup"] = DoShowLastActiveAbonentInGroup;
  out[L"IsDynamicConnection"] = IsDynamicConnection;
  out[L"DynamicConnectionCreatorId"] = DynamicConnectionCreatorId;
  out[L"ConnectionAutoMuteEnabled"] = ConnectionAutoMuteEnabled;
  out[L"SelfAutoMuteState"] = SelfAutoMuteState;
  out[L"IsSelfIgnoringConnection"] = IsSelfIgnoringConnection;
  out[L"IsPartnerIgnoringConnection"] = IsPartnerIgnoringConnection;
  out[L"MissedCallIndicationEnabled"] = MissedCallIndicationEnabled;
  out[L"IncomingCallIndicationEnabled"] = IncomingCallIndicationEnabled;
  out[L"ActiveConnectionIndicationEnabled"] = ActiveConnectionIndicationEnabled;
  if (GroupParticipantsInfos)
    WriteParticipants(out[L"GroupParticipantsInfos"], *GroupParticipantsInfos);
}

// A missing key keeps the old IncomingConnectionIndication, SpecialAbilities, SipAbonent,
// TelHybridState, LastCalledNumber and GroupParticipantsInfos; read into a fresh object when
// nothing may be left over. A false from the page slot, the SIP abonent or the last called number
// ends the read at once, with the earlier members new and the later ones old.
bool ConversationInfo::SetFromJson(const JSON::Value& in) {
  static const std::wstring disconnected =
      IntercomNetworkStatusToStr(IntercomNetworkStatus::NetDisconnected);
  static const std::wstring initial = IntercomCallStateToStr(IntercomCallState::Initial);
  static const std::wstring offAir = TelHybridOnAirState2Str(TelHybridOnAirState::OffAir);

  // Done before the lookup that can throw, so after a throw the partner is no longer the old one
  // while the members below are unchanged.
  PartnerInfo.Clear();
  // Throws for an `in` that is no object, and the partner's reader for a
  // partner that is no object.
  if (const JSON::Value* partner = in.Find(L"PartnerInfo")) PartnerInfo.SetFromJson(*partner);
  PartnerStatus = StrToIntercomNetworkStatus(TextOr(in, L"PartnerStatus", disconnected));
  PartnerEnabled = in.TryGet(L"PartnerEnabled", false);
  // A missing gain reads as 1, and so does one beyond the float range: 1e39 becomes an infinity,
  // which FloatOr rejects.
  InGain = FloatOr(in, L"InGain", 1.0f);
  OutGain = FloatOr(in, L"OutGain", 1.0f);

  if (const JSON::Value* slot = MemberAt(in, L"PageSlot")) {
    // The slot is created anew before it is read, so no part of an old slot mixes with the new
    // one, even when the read fails.
    if (!PageSlot.emplace().SetFromJson(*slot)) return false;
  } else {
    PageSlot.reset();
  }
  if (const JSON::Value* indication = MemberAt(in, L"IncomingConnectionIndication");
      indication != nullptr && indication->Type() == JSON::ObjectType_String)
    IncomingConnectionIndication = StrToIncomingConnectionIndication(*indication);
  DoShowCallStateIndicator = in.TryGet(L"DoShowCallStateIndicator", true);

  // Unlike the early returns, a failed intercom state is only remembered, and the remaining
  // members are still read.
  bool result = true;
  const JSON::Value* self = MemberAt(in, L"SelfIntercomState");
  const JSON::Value* partner = MemberAt(in, L"PartnerIntercomState");
  // The full form counts only when both states are there. With just one of them, that one is
  // ignored and both come from the plain texts.
  if (self != nullptr && partner != nullptr) {
    // Both are read whatever the first gives.
    const bool selfRead = SelfIntercomState.SetFromJson(*self);
    const bool partnerRead = PartnerIntercomState.SetFromJson(*partner);
    result = selfRead && partnerRead;
  } else {
    ReadPlainState(SelfIntercomState, in, L"SelfState");
    ReadPlainState(PartnerIntercomState, in, L"PartnerState");
  }
  SelfCallState = StrToIntercomCallState(TextOr(in, L"SelfCallState", initial));

  // The writer names the abilities "SelfSpecialAbilities": a record read
  // back from its own form keeps them.
  if (const JSON::Value* abilities = MemberAt(in, L"SpecialAbilities"))
    FromJson(SpecialAbilities, *abilities);
  else if (const JSON::Value* written = MemberAt(in, L"SelfSpecialAbilities"))
    FromJson(SpecialAbilities, *written);

  ReadSipNumbers(SipNumbers, MemberAt(in, L"SipNumbers"));
  ConnectionId = Text(in, L"ConnectionId");
  if (const JSON::Value* sip = MemberAt(in, L"SipAbonent")) {
    // Read into a local first, so a failure leaves the old SipAbonent whole.
    SipAbonentInfo read;
    if (!read.SetFromJson(*sip)) return false;
    SipAbonent = std::move(read);
  }
  // The key's presence is tested apart from its type: a value that is no text reads as OffAir,
  // while a missing key changes nothing.
  if (MemberAt(in, L"TelHybridState") != nullptr)
    TelHybridState = Str2TelHybridOnAirState(TextOr(in, L"TelHybridState", offAir));
  PartnerAutoMuteState = in.TryGet(L"PartnerAutoMuteState", false);
  // A missing key falls back to the current value's own text, which keeps the value as long as
  // that text reads back. A text the converter does not know gives None.
  GroupVisualRepresentationType =
      Str2GroupVisualRepresentationType(
          TextOr(in, L"GroupVisualRepresentationType",
                 GroupVisualRepresentationType2Str(GroupVisualRepresentationType)))
          .value_or(EGroupVisualRepresentationType::None);
  if (const JSON::Value* last = MemberAt(in, L"LastCalledNumber")) {
    SipLastCalledNumber read;
    if (!read.SetFromJson(*last)) return false;
    LastCalledNumber = std::move(read);
  }
  CanEnterExtensionNumber = in.TryGet(L"CanEnterExtensionNumber", false);
  DoShowLastActiveAbonentInGroup = in.TryGet(L"DoShowLastActiveAbonentInGroup", false);
  IsDynamicConnection = in.TryGet(L"IsDynamicConnection", false);
  DynamicConnectionCreatorId = Text(in, L"DynamicConnectionCreatorId");
  ConnectionAutoMuteEnabled = in.TryGet(L"ConnectionAutoMuteEnabled", false);
  SelfAutoMuteState = in.TryGet(L"SelfAutoMuteState", false);
  IsSelfIgnoringConnection = in.TryGet(L"IsSelfIgnoringConnection", false);
  IsPartnerIgnoringConnection = in.TryGet(L"IsPartnerIgnoringConnection", false);
  // These three default to true, unlike the flags before them, so a record without the keys has
  // its indications switched on.
  MissedCallIndicationEnabled = in.TryGet(L"MissedCallIndicationEnabled", true);
  IncomingCallIndicationEnabled = in.TryGet(L"IncomingCallIndicationEnabled", true);
  ActiveConnectionIndicationEnabled = in.TryGet(L"ActiveConnectionIndicationEnabled", true);
  if (const JSON::Value* participants = MemberAt(in, L"GroupParticipantsInfos")) {
    // Drops the old participants before the new ones are read. A value that is no array then
    // throws out of SetFromJson and leaves an empty map, with the members above already replaced.
    GroupParticipantsInfos.emplace();
    ReadParticipants(*GroupParticipantsInfos, *participants);
  }
  return result;
}

// LocalText counts here although neither JSON method touches it, so a record read back from its
// own JSON matches only if LocalText agrees as well. The gains use plain ==, by which a NaN
// differs even from itself.
bool ConversationInfo::operator==(const ConversationInfo& o) const {
  return PartnerInfo == o.PartnerInfo && PartnerStatus == o.PartnerStatus &&
         PartnerEnabled == o.PartnerEnabled && PageSlot == o.PageSlot &&
         IncomingConnectionIndication == o.IncomingConnectionIndication && InGain == o.InGain &&
         OutGain == o.OutGain && SelfIntercomState == o.SelfIntercomState &&
         PartnerIntercomState == o.PartnerIntercomState && SelfCallState == o.SelfCallState &&
         DoShowCallStateIndicator == o.DoShowCallStateIndicator &&
         SpecialAbilities == o.SpecialAbilities && SameSipNumbers(SipNumbers, o.SipNumbers) &&
         ConnectionId == o.ConnectionId && SipAbonent == o.SipAbonent &&
         TelHybridState == o.TelHybridState && PartnerAutoMuteState == o.PartnerAutoMuteState &&
         GroupVisualRepresentationType == o.GroupVisualRepresentationType &&
         LocalText == o.LocalText && LastCalledNumber == o.LastCalledNumber &&
         CanEnterExtensionNumber == o.CanEnterExtensionNumber &&
         DoShowLastActiveAbonentInGroup == o.DoShowLastActiveAbonentInGroup &&
         IsDynamicConnection == o.IsDynamicConnection &&
         ConnectionAutoMuteEnabled == o.ConnectionAutoMuteEnabled &&
         SelfAutoMuteState == o.SelfAutoMuteState &&
         IsSelfIgnoringConnection == o.IsSelfIgnoringConnection &&
         IsPartnerIgnoringConnection == o.IsPartnerIgnoringConnection &&
         DynamicConnectionCreatorId == o.DynamicConnectionCreatorId &&
         MissedCallIndicationEnabled == o.MissedCallIndicationEnabled &&
         IncomingCallIndicationEnabled == o.IncomingCallIndicationEnabled &&
         ActiveConnectionIndicationEnabled == o.ActiveConnectionIndicationEnabled &&
         GroupParticipantsInfos == o.GroupParticipantsInfos;
}

// Compares member by member and lets the first difference decide. Only some members take part: two
// records that differ just in SipNumbers are unequal under ==, yet neither is less, so an ordered
// set would take them for duplicates.
bool ConversationInfo::operator<(const ConversationInfo& o) const {
  if (PartnerInfo < o.PartnerInfo) return true;
  if (!(PartnerInfo == o.PartnerInfo)) return false;
  // An InGain of 0.5 against 1 gives -1 and so true; a result of 0 passes the decision on to the
  // next member.
  if (const int c = CompareGain(InGain, o.InGain); c != 0) return c < 0;
  if (const int c = CompareGain(OutGain, o.OutGain); c != 0) return c < 0;
  if (PartnerStatus != o.PartnerStatus) return PartnerStatus < o.PartnerStatus;
  // Asked in both directions, so that a tie under < is what lets the later members decide.
  if (SelfIntercomState < o.SelfIntercomState) return true;
  if (o.SelfIntercomState < SelfIntercomState) return false;
  if (const int c = CompareWide(ConnectionId, o.ConnectionId); c != 0) return c < 0;
  // The last member needs no second test: a tie gives false, which keeps the order strict.
  return PartnerIntercomState < o.PartnerIntercomState;
}

}  // namespace VelmoraCommon
