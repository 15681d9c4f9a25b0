/*
 * Builds the table of record kinds that the tests loop over, each entry turning one C++ record
 * type into plain JSON-in, JSON-out functions. Small helpers fill sample records and are reused
 * wherever a record nests another, so one change to a helper reaches several entries. BuildCatalog
 * wraps each sample through Plain or Kind, which hide the record type behind closures, and then
 * adds extra reader rules to the entry just pushed. RecordCatalog runs that work once, on first
 * use, and hands out the same constant list afterwards.
 */
#include "record_catalog.h"

#include "intercom/abonent/abonent_info.h"
#include "intercom/abonent/abonent_ref.h"
#include "intercom/abonent/aggr_partner_info.h"
#include "intercom/abonent/intercom_slot.h"
#include "intercom/abonent/special_abilities.h"
#include "intercom/board/device_board_info.h"
#include "intercom/board/mic_board_config.h"
#include "intercom/matrix/commutator_records.h"
#include "intercom/matrix/matrix_records.h"
#include "intercom/partner/conversation_info.h"
#include "intercom/partner/dect_partner_info.h"
#include "intercom/partner/group_participant_info.h"
#include "intercom/partner/trunk_proxy_abonent_info.h"
#include "intercom/settings/custom_attribute.h"
#include "intercom/settings/filter_data.h"
#include "intercom/settings/level_indicators.h"
#include "intercom/settings/log_share_params.h"
#include "intercom/settings/redundancy_state.h"
#include "intercom/settings/vu_params.h"
#include "intercom/sip/abonent_sip_info.h"
#include "intercom/sip/sip_last_called_number.h"
#include "intercom/sip/sip_records.h"
#include "intercom/sip/sip_transport_info.h"
#include "intercom/state/intercom_state.h"

namespace intercom_test {

namespace {

using namespace VelmoraCommon;
using Velmora::Core::DeviceType;
using Velmora::Core::SystemName;

// Erases the record type R: the closures keep their own copies of the sample, writer and reader,
// so they stay valid after the locals in BuildCatalog are gone. R must be copyable and
// default-constructible, and `write` takes the record first and the JSON value second.
template <class R, class Write, class Read>
RecordKind Kind(std::string name, R filled, Write write, Read read, bool throwsForNonObject,
                std::vector<std::string> others = {}) {
  RecordKind kind;
  kind.name = std::move(name);
  // Writes a new JSON value on each call instead of keeping one, so a caller may alter the result
  // without touching later samples.
  kind.sample = [filled, write] {
    JSON::Value v;
    write(filled, v);
    return v;
  };
  // The record is a copy in both modes, and the captured sample is const inside this closure, so
  // no read can change what the next call starts from. Starting from the sample shows which
  // members a reader leaves alone when the input lacks them; starting from R() shows them at their
  // defaults.
  kind.readAndWrite = [filled, write, read](const JSON::Value& in, bool intoSample) {
    R record = intoSample ? filled : R();
    read(record, in);
    JSON::Value out;
    write(record, out);
    return out;
  };
  kind.throwsForNonObject = throwsForNonObject;
  kind.otherExceptions = std::move(others);
  return kind;
}

// A record with the usual GetToJson and SetFromJson.
template <class R>
RecordKind Plain(std::string name, R filled, bool throwsForNonObject,
                 std::vector<std::string> others = {}) {
  // The two lambdas adapt the member functions to the argument order Kind expects. A type whose
  // functions have other names has to go through Kind directly, as CommutatorTapState does.
  return Kind(
      std::move(name), std::move(filled), [](const R& r, JSON::Value& v) { r.GetToJson(v); },
      [](R& r, const JSON::Value& v) { r.SetFromJson(v); }, throwsForNonObject, std::move(others));
}

IntercomAbonentRef Ref(IntercomAbonentTypes type, const wchar_t* id) {
  IntercomAbonentRef ref;
  ref.Type = type;
  ref.Id = id;
  return ref;
}

// Nested in the conversation, matrix, DECT and trunk proxy samples too. The name mixes Cyrillic
// letters with double quotes, so those entries also exercise escaping and non-ASCII text.
IntercomAbonentInfo AbonentInfo() {
  IntercomAbonentInfo info;
  info.Ref = Ref(IntercomAbonentTypes::Group, L"g-7");
  info.Name = L"Режиссёр \"A\"";
  info.CellType = IntercomAbonentCellTypes::PreAssigned;
  info.Caps = IntercomPartnerCaps::WithControl;
  info.DevType = DeviceType::QN26M;
  info.SipStatus = SipStatus::Online;
  info.DesktopSystemName = SystemName::Linux;
  return info;
}

// The id goes in through the constructor and the rest by assignment. Used both as an entry of its
// own and inside the session sample.
SipAbonentStatus AbonentStatus() {
  SipAbonentStatus status(L"ab-1");
  status.Active = true;
  status.Status = SipStatus::Conversation;
  status.ErrorStr = L"486 Busy";
  status.StartTime = L"2024-05-01T10:00:00";
  status.EndTime = L"2024-05-01T10:05:00";
  return status;
}

// The account id 3 matches the one in CallStatus, which keeps the session sample consistent.
SipAccountStatus AccountStatus() {
  SipAccountStatus status;
  status.AccountId = 3;
  status.AccountUri = L"sip:desk@example.org";
  status.RegStatus = L"200 OK";
  status.Configured = true;
  status.LastReason = L"registered";
  return status;
}

SipCallStatus CallStatus() {
  SipCallStatus status;
  status.CallId = 12;
  status.AccountId = 3;
  status.RemoteUri = L"sip:100@example.org";
  status.CallerId = L"100";
  status.DisplayName = L"Studio";
  status.CallState = SipCallState::CONFIRMED;
  status.Direction = L"out";
  return status;
}

// The operation mode and connection state are parameters so that two states within one record can
// differ; the other six settings are the same for all callers. The state is built from a filled
// IntercomStateData in one go.
IntercomState State(IntercomOperationMode mode, IntercomConnectionState state) {
  IntercomStateData data;
  data.OperationMode = mode;
  data.ConnectState = state;
  data.TapMode = IntercomTapMode::TapIn;
  data.VoxMode = IntercomVoxMode::ListenSpeak;
  data.Role = IntercomRole::InGroupMaster;
  data.SpeakControlMode = IntercomSpeakControlMode::Hold;
  data.StateControlMode = IntercomStateControlMode::Cycle;
  data.DialogMode = IntercomDialogMode::TappingDialog;
  return IntercomState(data);
}

// The name serves as id and, with a prefix, as display name: L"m1" gives the id "m1" and the
// display name "Участник m1".
GroupParticipantInfo Participant(const wchar_t* name, IntercomConnectionState state) {
  GroupParticipantInfo p;
  p.Id = name;
  // The prefix has to be a std::wstring, because two wide character pointers cannot be joined with
  // +.
  p.DisplayName = std::wstring(L"Участник ") + name;
  p.DeviceType = DeviceType::QN52;
  p.Enabled = true;
  p.NetworkState = IntercomNetworkStatus::NetConnected;
  p.IcomState = State(IntercomOperationMode::Any, state);
  // 0.5 and -2.25 are sums of powers of two, so a float holds them exactly and rounding plays no
  // part in their text.
  p.InGain = 0.5f;
  p.OutGain = -2.25f;
  p.HasSignal = true;
  return p;
}

// Self and partner values are kept apart on purpose: the two intercom states use OffTapDialog with
// Tap and Vox with Speak, and the gains are 0.75 and 1.5. A reader or writer that mixed up the
// sides would change the text.
ConversationInfo Conversation() {
  ConversationInfo c;
  c.ConnectionId = L"conn-7";
  c.PartnerInfo = AbonentInfo();
  c.SelfIntercomState = State(IntercomOperationMode::OffTapDialog, IntercomConnectionState::Tap);
  c.PartnerIntercomState = State(IntercomOperationMode::Vox, IntercomConnectionState::Speak);
  c.PartnerStatus = IntercomNetworkStatus::NetConnected;
  c.PartnerEnabled = true;
  c.PageSlot = IntercomSlot(std::vector<std::uint32_t>{2, 9});
  c.InGain = 0.75f;
  c.OutGain = 1.5f;
  c.SelfCallState = IntercomCallState::OutgoingCall;
  // The two ability sets differ in content and in size, one against two, so exchanging them is
  // visible in the written form.
  c.SpecialAbilities = {ConnectionSpecialAbilities{EConnectionSpecialAbility::OnAir},
                        ConnectionSpecialAbilities{EConnectionSpecialAbility::HangUp,
                                                   EConnectionSpecialAbility::EditOutGain}};
  SipNumberInfo number;
  number.Number = L"+7 495 000-00-01";
  number.IsDefault = true;
  // A filled number is followed by one holding defaults, so the list also covers an element in
  // which nothing was set.
  c.SipNumbers = {number, SipNumberInfo()};
  c.SipAbonent = SipAbonentInfo{L"gw", L"sip-2", L"Front desk", SipStatus::Conversation};
  c.TelHybridState = TelHybridOnAirState::OffAir;
  c.PartnerAutoMuteState = true;
  c.IncomingConnectionIndication = EIncomingConnectionIndication::Off;
  // A sample flag proves something only when it differs from its default. Choose the value of a
  // flag added here by that rule, not by setting everything to true.
  c.DoShowCallStateIndicator = false;
  c.GroupVisualRepresentationType = EGroupVisualRepresentationType::SelfReplicationMaster;
  c.LastCalledNumber = SipLastCalledNumber{L"2002", L"gw", L"sip-2"};
  c.CanEnterExtensionNumber = true;
  c.DoShowLastActiveAbonentInGroup = true;
  c.IsDynamicConnection = true;
  c.ConnectionAutoMuteEnabled = true;
  c.SelfAutoMuteState = true;
  c.IsSelfIgnoringConnection = true;
  c.IsPartnerIgnoringConnection = true;
  c.DynamicConnectionCreatorId = L"creator";
  c.MissedCallIndicationEnabled = false;
  c.IncomingCallIndicationEnabled = false;
  c.ActiveConnectionIndicationEnabled = false;
  // The map is optional and must exist before the next statements dereference it. The keys go in
  // as m2, then m1, so insertion order and key order differ in this sample.
  c.GroupParticipantsInfos.emplace();
  (*c.GroupParticipantsInfos)[L"m2"] = Participant(L"m2", IntercomConnectionState::Dialog);
  (*c.GroupParticipantsInfos)[L"m1"] = Participant(L"m1", IntercomConnectionState::Tap);
  return c;
}

// Each push copies the local record into the closures, so changing the local later does not affect
// the entry. Statements using all.back() must directly follow the push they belong to. Names have
// to be unique: the python test derives file names from them and counts the files, so a repeated
// name would put two forms in one file and upset the count.
std::vector<RecordKind> BuildCatalog() {
  std::vector<RecordKind> all;

  // The flag describes how the reader meets a value that is no object at all. False means
  // kNotAnObject is not its answer to that.
  all.push_back(Plain("IntercomAbonentRef", Ref(IntercomAbonentTypes::Group, L"grp"), false));

  AbonentSipStatusInfo sipStatusInfo;
  sipStatusInfo.SelfIndex = 4;
  sipStatusInfo.Self = Ref(IntercomAbonentTypes::Group, L"g1");
  sipStatusInfo.SipStatus = SipStatus::Connecting;
  all.push_back(Plain("AbonentSipStatusInfo", sipStatusInfo, true));

  // The three nested status records are entered below with false while this one has true: the flag
  // speaks for the outer reader alone.
  SipAbonentSessionInfo session;
  session.Self = Ref(IntercomAbonentTypes::Abonent, L"a1");
  session.LastAbonentStatus = AbonentStatus();
  session.LastCallStatus = CallStatus();
  session.LastAccountStatus = AccountStatus();
  all.push_back(Plain("SipAbonentSessionInfo", session, true));

  // The numbers are unsorted and include both ends of the unsigned 32-bit range. Passing
  // 4294967295 through a signed 32-bit integer would turn it into -1, and sorting the list or
  // dropping the zero would change the text as well.
  IntercomSlot slot(std::vector<std::uint32_t>{7, 0, 4294967295u});
  all.push_back(Plain("IntercomSlot", slot, false));

  SipNumberInfo number;
  number.Number = L"+7 495 000-00-00";
  number.IsDefault = true;
  all.push_back(Plain("SipNumberInfo", number, false));
  all.push_back(Plain("SipAbonentStatus", AbonentStatus(), false));
  all.push_back(Plain("SipAccountStatus", AccountStatus(), false));
  all.push_back(Plain("SipCallStatus", CallStatus(), false));

  // Two more exception texts are allowed here because bad numbers can raise them: one names a
  // value of another type, the other a value too large for int32_t, whose maximum is 2147483647.
  SipTransportInfo transport;
  transport.InternalKey = L"tcp-main";
  transport.InternalId = 2;
  transport.UserName = L"gateway";
  transport.Port = 5070;
  transport.PortRange = 100;
  transport.BindAddress = L"10.0.0.5";
  transport.PublicAddress = L"203.0.113.5";
  transport.Type = SipTransportType::TLS6;
  transport.InternalInfo = L"bound";
  all.push_back(
      Plain("SipTransportInfo", transport, true,
            {"access 'int' value for object with another type", "overflow 'int32_t' value"}));
  // The writer gives no such member, so the sample alone would never bring it before the reader.
  // 6000 differs from the sample's Port of 5070 and PortRange of 100, so the three cannot be
  // confused.
  all.back().readOnlyMembers[L"PortRangeStart"] = 6000;

  SipLastCalledNumber lastCalled;
  lastCalled.Number = L"2001";
  lastCalled.SipDeviceId = L"gw-1";
  lastCalled.SipAbonentId = L"sip-ab-3";
  all.push_back(Plain("SipLastCalledNumber", lastCalled, false));

  // The two settings are independent: a value that is no object does not raise kNotAnObject, yet a
  // wrongly typed text member inside an object may raise the listed wstring message.
  AggrPartnerInfo aggr;
  aggr.Self = Ref(IntercomAbonentTypes::Group, L"partner");
  aggr.PartnerAggrState = IntercomConnectionState::Dialog;
  aggr.PartnerAggrNetStatus = IntercomNetworkStatus::NetConnected;
  all.push_back(
      Plain("AggrPartnerInfo", aggr, false, {"access 'wstring' value for non-string object"}));

  all.push_back(Plain("IntercomAbonentInfo", AbonentInfo(), true));

  SipAbonentInfo sipAbonent;
  sipAbonent.DeviceId = L"gw";
  sipAbonent.AbonentId = L"sip-1";
  sipAbonent.Title = L"Reception";
  sipAbonent.Status = SipStatus::SipRegError;
  all.push_back(Plain("SipAbonentInfo", sipAbonent, false));

  // The pair is written by free functions, so Plain cannot serve it. Mind their argument order:
  // ToJson takes the JSON value first, FromJson takes the pair first.
  ConnectionSpecialAbilitiesPair abilities = {
      ConnectionSpecialAbilities{EConnectionSpecialAbility::EditInGain,
                                 EConnectionSpecialAbility::OnAir},
      ConnectionSpecialAbilities{EConnectionSpecialAbility::SetSpeakControlMode}};
  all.push_back(Kind(
      "ConnectionSpecialAbilitiesPair", abilities,
      [](const ConnectionSpecialAbilitiesPair& a, JSON::Value& v) { ToJson(v, a); },
      [](ConnectionSpecialAbilitiesPair& a, const JSON::Value& v) { FromJson(a, v); }, false));

  MatrixAbonentInfo matrixAbonent;
  // Assigns just the base part of the record. The cast is needed because a plain
  // IntercomAbonentInfo is not a MatrixAbonentInfo; the matrix members are filled separately
  // below.
  static_cast<IntercomAbonentInfo&>(matrixAbonent) = AbonentInfo();
  matrixAbonent.NetworkStatus = IntercomNetworkStatus::NetConnected;
  matrixAbonent.Enabled = true;
  // The two commutators have different states and levels, so a mix-up of their entries would show.
  matrixAbonent.TappingCommutators[L"c1"] = CommutatorTapState{IntercomConnectionState::Tap, 0.5f};
  matrixAbonent.TappingCommutators[L"c2"] = CommutatorTapState{IntercomConnectionState::Listen, 2};
  all.push_back(Plain("MatrixAbonentInfo", matrixAbonent, true));

  // Filled before both uses: it is an entry itself and is copied into the existing-connection pair
  // further down.
  MatrixConnectionInfo connectionInfo;
  connectionInfo.IsBlocked = true;
  connectionInfo.UserCreated = L"operator";
  all.push_back(Plain("MatrixConnectionInfo", connectionInfo, false));

  MatrixConnectionAbonentsPair pair;
  pair.First = L"a";
  pair.Second = L"b";
  all.push_back(Plain("MatrixConnectionAbonentsPair", pair, false));

  MatrixExistingConnectionAbonentsPair existing;
  existing.First = L"a";
  existing.Second = L"b";
  existing.ConnectionInfo = connectionInfo;
  all.push_back(Plain("MatrixExistingConnectionAbonentsPair", existing, true));

  MatrixDeletedConnectionAbonentsPair deleted;
  deleted.First = L"x";
  deleted.Second = L"y";
  all.push_back(Plain("MatrixDeletedConnectionAbonentsPair", deleted, false));

  // 2147483647 is the largest value that also fits a signed 32-bit integer; one more would need
  // the unsigned range.
  all.push_back(Plain("QnxxPageInfo", QnxxPageInfo{2147483647u, L"Main"}, false));
  // The factory makes the whole row, so the Destination argument has to be enough to set it apart
  // from a new record. The round-trip test fails for a sample whose text equals that of a record
  // read from leastInput.
  all.push_back(Plain("CommutatorAbonentsRowState",
                      CommutatorAbonentsRowState::CreateDefault(CommutatorSlotType::Destination),
                      true));

  // NewSlot and RemovedSlot take the two ends of the unsigned 32-bit range, 4294967295 and 0.
  CommutatorAbonentSlotState slotState;
  slotState.SlotType = CommutatorSlotType::Destination;
  slotState.AbonentId = L"ab";
  slotState.NewSlot = 4294967295u;
  slotState.RemovedSlot = 0;
  all.push_back(Plain("CommutatorAbonentSlotState", slotState, false));

  // This type names its functions ToJson and FromJson, hence Kind with its own lambdas.
  all.push_back(Kind(
      "CommutatorTapState", CommutatorTapState{IntercomConnectionState::Speak, -3.25f},
      [](const CommutatorTapState& s, JSON::Value& v) { s.ToJson(v); },
      [](CommutatorTapState& s, const JSON::Value& v) { s.FromJson(v); }, false));

  // 0.7 has no exact float, unlike the neighbouring values, so this entry also checks that a
  // rounded number reads back to the same text.
  all.push_back(Plain("FilterData", FilterData{4, 120.0f, 2.0f, 0.7f, 0.5f}, false));

  DeviceBoardInfo board;
  board.Serial = L"SN-42";
  board.Type = Qn24BoardType::DECT;
  board.Presence = true;
  board.FirmwareVersion = L"1.2.3";
  // Digits with a leading zero, kept as text; a form written as a number would lose that zero.
  board.RFPI = L"0123456789";
  board.DectRegMode = DectRegistrationModeType::Direct;
  all.push_back(Plain("DeviceBoardInfo", board, false));

  // Four different paths, so exchanging the servers or the log kinds changes the text.
  ServerLogShareParams logShare;
  logShare.Server1OperationLogPath = L"/a/op";
  logShare.Server2OperationLogPath = L"/b/op";
  logShare.Server1AudioLogPath = L"/a/audio";
  logShare.Server2AudioLogPath = L"/b/audio";
  all.push_back(Plain("ServerLogShareParams", logShare, false));

  all.push_back(Plain("ClientRedundancyState",
                      ClientRedundancyState{1, Redundancy::ServicesControl::Standby, 1}, false));
  all.push_back(Plain("ServerLevelIndicatorsConfig",
                      ServerLevelIndicatorsConfig{LevelIndicatorType::Squares, 6, -40}, false));
  // The values are positional. The two addresses have the same type, so swapping them would still
  // compile.
  all.push_back(Plain("VuParams", VuParams{true, L"10.1.1.1", L"10.2.2.2", 30000}, false));

  CustomAttribute attribute;
  attribute.Id = L"location";
  attribute.EnableFilter = true;
  attribute.EnableForDevices = true;
  attribute.EnableForAbonents = true;
  attribute.EnableForGroups = true;
  attribute.Titles[Language::en] = L"Location";
  attribute.Titles[Language::ru] = L"Место";
  all.push_back(Plain("CustomAttribute", attribute, true));

  // Combines a negative gain with the largest unsigned 32-bit number in the list, covering signed
  // and unsigned numbers in one record.
  Qn24MicBoardSpecificConfig mic;
  mic.Gain = -3;
  mic.GainAdjustingMode = Qn24MicBoardGainAdjustingMode::ZeroCrossingGainUpdate;
  mic.GpoList = {1, 3, 4294967295u};
  all.push_back(Plain("Qn24MicBoardSpecificConfig", mic, false));

  all.push_back(Plain("IntercomState",
                      State(IntercomOperationMode::IndependentTapDialog, IntercomConnectionState::Dialog),
                      false));

  // Shared by the next two entries, since a conversation contains participants and can meet the
  // same errors while reading them.
  const std::vector<std::string> participantExceptions = {
      "key not found in object{} for item access", "access item in empty object{}"};
  all.push_back(Plain("GroupParticipantInfo", Participant(L"p", IntercomConnectionState::Listen),
                      true, participantExceptions));
  // For this reader an empty object is not enough. The least input becomes an object whose
  // IcomState is an empty object; the tests that read leastInput expect no exception from it.
  all.back().leastInput[L"IcomState"] = JSON::Object();

  // A copy, so the array message added next applies to conversations and not to the participant
  // entry above.
  std::vector<std::string> conversationExceptions = participantExceptions;
  conversationExceptions.push_back("access array[] size for non-array object");
  all.push_back(Plain("ConversationInfo", Conversation(), true, conversationExceptions));
  all.back().objectMembers = {L"PartnerInfo"};
  // The sample has a value for this member of the record, but the writer does not emit this key.
  // The form recorded here has one ability in the first set and none in the second, which differs
  // from the sample's sets.
  ToJson(all.back().readOnlyMembers[L"SpecialAbilities"],
         ConnectionSpecialAbilitiesPair{
             ConnectionSpecialAbilities{EConnectionSpecialAbility::CallAnyNumber}, {}});

  DectPartnerInfo dect;
  dect.PartnerInfo = AbonentInfo();
  dect.SelfIntercomState = State(IntercomOperationMode::ListenTapDialog, IntercomConnectionState::Tap);
  dect.PartnerIntercomState = State(IntercomOperationMode::Any, IntercomConnectionState::Speak);
  dect.NetworkState = IntercomNetworkStatus::NetConnected;
  // The flag is false although PartnerInfo is listed below: a non-object in place of the whole
  // record and a non-object in place of that member are treated differently.
  all.push_back(Plain("DectPartnerInfo", dect, false));
  all.back().objectMembers = {L"PartnerInfo"};

  TrunkProxyAbonentInfo proxy;
  proxy.Info = AbonentInfo();
  proxy.IcomState = State(IntercomOperationMode::ForcedDialog, IntercomConnectionState::Dialog);
  proxy.NetStatus = IntercomNetworkStatus::NetConnected;
  proxy.IsIgnoringConnection = true;
  all.push_back(Kind(
      "TrunkProxyAbonentInfo", proxy, [](const TrunkProxyAbonentInfo& t, JSON::Value& v) { t.ToJson(v); },
      [](TrunkProxyAbonentInfo& t, const JSON::Value& v) { t.FromJson(v); }, true));
  // This is the key in the JSON form, which must match the text the writer uses.
  all.back().objectMembers = {L"Info"};
  return all;
}

}  // namespace

// The local static is built on the first call, and the language makes that safe with several
// threads. The reference stays valid until the program ends, so callers may keep references to
// entries.
const std::vector<RecordKind>& RecordCatalog() {
  static const std::vector<RecordKind> catalog = BuildCatalog();
  return catalog;
}

}  // namespace intercom_test
