// The factory against the catalogue: which wire names it makes, of which
// class, and the helpers every message shares (numbered keys, pipe names,
// the core factory).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "messages/audio/audio_msgs.h"
#include "messages/connection/icom_connection_msgs.h"
#include "messages/connection/intercom_gui_action.h"
#include "messages/connection/off_partner_msgs.h"
#include "messages/core/core_factory.h"
#include "messages/core/link_state_msgs.h"
#include "messages/core/pipe_names.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/dect/dect_server_msgs.h"
#include "messages/dect/dect_unit_presence.h"
#include "messages/factory/json_msg_factory.h"
#include "messages/matrix/commutator_action.h"
#include "messages/matrix/matrix_msgs.h"
#include "messages/panel/panel_msgs.h"
#include "messages/partner/conversation_msgs.h"
#include "messages/partner/partner_msgs.h"
#include "messages/service/intercom_device_settings.h"
#include "messages/service/link_service_msgs.h"
#include "messages/service/user_authorization.h"
#include "messages/settings/device_messages.h"
#include "messages/sip/sip_msgs.h"
#include "messages/trunk/trunk_config.h"
#include "messages/trunk/trunk_proxy_connections.h"
#include "msg_test_util.h"

namespace {

using namespace Network::Velmora;
using Network::JsonMsg;

// Checks which class each of two message factories makes for a wire name, and then the small
// helpers that build numbered keys and pipe names. One table pairs each name with a cast test; the
// first two factory tests walk it, one for class and id, the other to compare its names with the
// factory's own list. Because that comparison runs both ways, a name added to the factory needs a
// row in the table too. Further tests send received text through the JSON layer and build messages
// in prefilled memory to expose members without a value. The factories hand out raw pointers,
// which the tests put into a unique_ptr to free them.
struct MadeName {
  const wchar_t* name;
  // Answers through dynamic_cast, so an object of a class derived from the expected one passes,
  // while one that is merely of its base class fails. A null pointer gives false.
  std::function<bool(JsonMsg*)> isItsClass;
};

template <class Msg>
MadeName Row(const wchar_t* name) {
  // The lambda captures nothing: the class is fixed by the template argument and then hidden
  // behind std::function, which lets rows of unrelated classes share one vector. The name is kept
  // as a bare pointer, so it must outlive the row, as a string literal does.
  return {name, [](JsonMsg* msg) { return dynamic_cast<Msg*>(msg) != nullptr; }};
}

// The catalogue's names the factory makes, each with its class.
const std::vector<MadeName>& MadeCatalogue() {
  // Built on the first call and then shared by reference, so the tests that walk it see the same
  // rows.
  static const std::vector<MadeName> rows = {
      Row<JsonMsgLogin>(L"login"),
      Row<JsonMsgSetup>(L"setup"),
      Row<JsonMsgConnect>(L"connect"),
      Row<Core::JsonMsgConnectState>(L"connections_state"),
      Row<Core::JsonMsgServerMode>(L"server_mode"),
      Row<JsonMsgUserAuthorization>(L"user-authorization"),
      Row<JsonMsgIntercomDeviceSettings>(L"intercom-device-settings"),
      Row<JsonMsgSetRtpEndpoint>(L"set-rtp-endpoint"),
      Row<JsonMsgReset>(L"reset"),
      Row<JsonMsgRestNotificationsReady>(L"rest-notifications-ready"),
      Row<JsonMsgDectUnitPresence>(L"dect-unit-presence"),
      Row<JsonMsgDectRegistrationMode>(L"dect-registration-mode-change"),
      Row<JsonMsgDectUnitButtonEvent>(L"dect-unit-call-state"),
      Row<JsonMsgDectPartnerInfoList>(L"dect-partner-info-list"),
      Row<JsonMsgDectAbonentOwnName>(L"dect-abonent-own-name"),
      Row<JsonMsgDectAbonentRoamingParam>(L"dect-abonent-roaming-parameters"),
      Row<JsonMsgDectUnregistration>(L"dect-unregistration"),
      Row<JsonMsgDeleteAllRegistrations>(L"delete-all-registration"),
      Row<JsonMsgDeleteRegistrationById>(L"delete-registration-by-id"),
      Row<JsonMsgButtonEvent>(L"btn"),
      Row<JsonMsgScreen>(L"screen"),
      Row<JsonMsgLed>(L"led"),
      Row<JsonMsgPartnerInfoList>(L"partner-info-list"),
      Row<JsonMsgAudioLogin>(L"audio-login"),
      Row<JsonMsgAudioConnect>(L"audio-connect"),
      Row<JsonMsgVuLogin>(L"vu-login"),
      Row<JsonMsgStatistics>(L"statistics"),
      Row<JsonMsgCommutatorAction>(L"commutator-action"),
      Row<JsonMsgTrunkConfig>(L"trunk-config"),
      Row<JsonMsgReqTrunkConfig>(L"req-trunk-config"),
      Row<JsonMsgTrunkProxyConnections>(L"trunk-prx-connections"),
      Row<JsonMsgTrunkProxyConnectionsUpdate>(L"trunk-prx-connections-update"),
      Row<JsonMsgReqTrunkProxyConnections>(L"req-trunk-prx-connections"),
      Row<JsonMsgReqConversationsList>(L"req-conversations-list"),
      Row<JsonMsgConversationsList>(L"conversations-list"),
      Row<JsonMsgConversationsListUpdate>(L"conversations-list-update"),
      Row<JsonMsgAggrPartnerInfoList>(L"aggr-partner-info-list"),
      Row<JsonMsgReqAggrPartnerInfoList>(L"req-aggr-partner-info-list"),
      Row<JsonMsgCreateIntercomConnection>(L"create-icom-connection"),
      Row<JsonMsgRemoveIntercomConnection>(L"remove-icom-connection"),
      Row<JsonMsgIntercomGuiAction>(L"intercom-gui-action"),
      Row<JsonMsgIntercomGuiActions>(L"intercom-gui-actions"),
      Row<JsonMsgOffPartnerRequest>(L"off-partner-request"),
      Row<JsonMsgOffPartnersRequest>(L"off-partners-request"),
      Row<JsonMsgSipStatusList>(L"sip-status-list"),
      Row<JsonMsgSipSessionInfoList>(L"sip-session-info-list"),
      Row<JsonMsgAbonentSipSessionInfo>(L"abonent-sip-session-info"),
      Row<JsonMsgReqAbonentSipSessionInfo>(L"req-abonent-sip-session-info"),
      Row<JsonMsgMakeSipCall>(L"make-sip-call"),
      Row<JsonMsgReqMakeSipCall>(L"req-make-sip-call"),
      Row<JsonMsgSendDTMF>(L"send-dtmf-req"),
      Row<JsonMsgSipAbonentHangup>(L"hangup-sip-calls"),
      Row<JsonMsgReqSipAbonentHangup>(L"req-hangup-sip-calls"),
      Row<JsonMsgSipError>(L"sip-error"),
      Row<JsonMsgSipAriConnectionState>(L"sip-ari-connection"),
      Row<JsonMsgSipAssistantCall>(L"sip-assistant-call"),
      Row<JsonMsgSipHybridOnAirState>(L"sip-hybrid-on-air-state"),
  };
  return rows;
}

// Names the catalogue knows but the factory does not make, names that
// differ only in case, and the empty name.
const std::vector<std::wstring> kNotMade = {
    L"admin-control-state",
    L"matrix-state",
    L"matrix-state-update",
    L"partner-signal-presence-state",
    L"self-signal-presence-state",
    L"turn-off-speaking-for-all-partners",
    L"Login",
    L"SETUP",
    L"",
    L"login ",
    L"error",  // an envelope message: made by the JSON layer, not by the catalogue
};

// Each id is compared with the one before it, starting from 0. The first message must therefore
// have an id other than 0, and two messages made in a row must differ.
TEST(JsonMsgFactory, MakesEachCatalogueNameAsItsClassWithAFreshId) {
  std::uint32_t lastId = 0;
  for (const MadeName& row : MadeCatalogue()) {
    // Narrows the name one character at a time, which keeps it readable because the wire names are
    // plain ASCII. The trace tells which row failed, since the checks below are the same for all
    // rows.
    SCOPED_TRACE(std::string(row.name, row.name + std::wcslen(row.name)));
    std::unique_ptr<JsonMsg> msg(_globalJsonMsgFactory.CreateJsonMsg(row.name));
    // Must be an ASSERT: the checks after it dereference the message.
    ASSERT_NE(msg, nullptr);
    EXPECT_TRUE(row.isItsClass(msg.get()));
    EXPECT_EQ(msg->name, row.name);
    EXPECT_NE(msg->msgId, lastId);
    lastId = msg->msgId;
  }
}

// Equal sets mean that no name is missing on either side. A set swallows repeats, so duplicates in
// the factory's list are caught separately, by the result of each insert. The second loop then
// asks for names that must give null; "Login" and "login " among them show that the lookup is
// exact in case and spacing.
TEST(JsonMsgFactory, MakesNothingBeyondTheCatalogue) {
  std::set<std::wstring> expected;
  for (const MadeName& row : MadeCatalogue()) expected.insert(row.name);
  std::set<std::wstring> made;
  for (std::wstring_view name : JsonMsgFactory::MadeNames()) {
    // The second member of the insert result is false when the name was already there, so a name
    // listed twice fails here although the set comparison below would still hold.
    EXPECT_TRUE(made.insert(std::wstring(name)).second) << "made twice";
  }
  EXPECT_EQ(made, expected);
  for (const std::wstring& name : kNotMade) {
    std::unique_ptr<JsonMsg> msg(_globalJsonMsgFactory.CreateJsonMsg(name));
    EXPECT_EQ(msg, nullptr) << std::string(name.begin(), name.end());
  }
}

// The road of a received message: the JSON layer asks the factory and reads
// the body; a name the factory does not make gives no message at all.
TEST(JsonMsgFactory, ReceivedTextBecomesTheDeviceFormOfItsMessage) {
  // With "max-chans" at 1 the list of domains is expected to have one element, and index 0 takes
  // its text from the key "sip-dom-0".
  JSON::Value setup = messages_test::Body(
      L"{\"msg\":\"setup\",\"sampling-rate\":48000,\"max-chans\":1,\"sip-dom-0\":\"example.org\"}");
  std::unique_ptr<JsonMsg> msg(JsonMsg::Create(setup, &_globalJsonMsgFactory, nullptr));
  // The cast gives null both when no message was made and when it has another class, so the one
  // ASSERT below covers both cases.
  auto* deviceSetup = dynamic_cast<JsonMsgSetup*>(msg.get());
  ASSERT_NE(deviceSetup, nullptr);
  EXPECT_EQ(deviceSetup->samplingRate, 48000u);
  // The size is asserted first because the next line indexes element 0.
  ASSERT_EQ(deviceSetup->sipDom.size(), 1u);
  EXPECT_EQ(deviceSetup->sipDom[0], L"example.org");

  // The class for this name exists and can be constructed directly; it is the factory's null that
  // makes Create return null as well.
  JSON::Value admin = messages_test::Body(L"{\"msg\":\"admin-control-state\",\"Enabled\":true}");
  EXPECT_EQ(JsonMsg::Create(admin, &_globalJsonMsgFactory, nullptr), nullptr);
}

// The body is compared as whole text, so a new setup must write exactly these six keys: no channel
// count and no numbered domain keys appear until there is something to write.
TEST(JsonMsgFactory, NewDeviceFormsStartEmpty) {
  std::unique_ptr<JsonMsg> setup(_globalJsonMsgFactory.CreateJsonMsg(L"setup"));
  EXPECT_EQ(messages_test::WrittenBody(*setup),
            L"{\"build-date\":\"\",\"build-ver\":\"\",\"errors\":\"\",\"fp-firmware\":\"\","
            L"\"hw-firmware\":\"\",\"sampling-rate\":0}");
  std::unique_ptr<JsonMsg> login(_globalJsonMsgFactory.CreateJsonMsg(L"login"));
  auto* deviceLogin = dynamic_cast<JsonMsgLogin*>(login.get());
  ASSERT_NE(deviceLogin, nullptr);
  // One check for three members: it fails as soon as one of them converts to true in a new login.
  EXPECT_FALSE(deviceLogin->trunkOperationMode || deviceLogin->trunkRole ||
               deviceLogin->deviceNxxClass);
}

// Made in memory full of one byte and then of another, a new message of
// every class writes the same body: its constructor leaves no member
// without a value for a sender to send.
template <class Msg>
std::wstring WrittenFromMemoryFilledWith(unsigned char fill) {
  // A plain byte array is aligned for bytes only; alignas makes it a valid place for the message
  // that is constructed in it.
  alignas(Msg) unsigned char storage[sizeof(Msg)];
  // The fill must come before the constructor. A 32-bit member that the constructor skips would
  // then show up as 0 for the fill 0x00 and as 16843009 (0x01010101) for 0x01, and the two bodies
  // would differ.
  std::memset(storage, fill, sizeof storage);
  // No parentheses after the class name, on purpose: with them, a class without a constructor of
  // its own would have its members zeroed first, and an unset member would go unnoticed.
  Msg* msg = new (storage) Msg;
  std::wstring body = messages_test::WrittenBody(*msg);
  // The object lives in a local array, so it cannot be deleted; the explicit destructor call
  // releases what its members own. The body was copied out before that.
  msg->~Msg();
  return body;
}

// The fold runs the check once for each class in the pack. std::type_identity carries only the
// type into the lambda, so no message is built outside the prepared memory.
template <class... Msg>
void ExpectNewMessagesIndependentOfTheirMemory() {
  auto check = [](auto made) {
    using M = typename decltype(made)::type;
    // The fills 0x00 and 0x01 are also the usual bytes of false and true, so a flag left unset
    // shows up as well as a number. The class's wire name is added to the failure text.
    EXPECT_EQ(WrittenFromMemoryFilledWith<M>(0x00), WrittenFromMemoryFilledWith<M>(0x01))
        << messages_test::Narrow(M::NameString);
  };
  (check(std::type_identity<Msg>{}), ...);
}

// The classes are listed by hand because the rows of the table have lost their types. A new
// message class must be added here to be covered, and that includes classes the factory does not
// make, such as JsonMsgAdminControlState.
TEST(JsonMsgFactory, NewMessagesWriteNothingTheirConstructorLeftUnset) {
  ExpectNewMessagesIndependentOfTheirMemory<
      JsonMsgLogin, JsonMsgSetup, JsonMsgConnect, Core::JsonMsgConnectState,
      Core::JsonMsgServerMode, JsonMsgUserAuthorization, JsonMsgIntercomDeviceSettings,
      JsonMsgSetRtpEndpoint, JsonMsgReset, JsonMsgRestNotificationsReady, JsonMsgAdminControlState,
      JsonMsgDectUnitPresence, JsonMsgDectRegistrationMode, JsonMsgDectUnitButtonEvent,
      JsonMsgDectPartnerInfoList, JsonMsgDectAbonentOwnName, JsonMsgDectAbonentRoamingParam,
      JsonMsgDectUnregistration, JsonMsgDeleteAllRegistrations, JsonMsgDeleteRegistrationById>();
  ExpectNewMessagesIndependentOfTheirMemory<
      JsonMsgButtonEvent, JsonMsgScreen, JsonMsgLed, JsonMsgPartnerInfoList, JsonMsgAudioLogin,
      JsonMsgAudioConnect, JsonMsgVuLogin, JsonMsgStatistics, JsonMsgMatrixState,
      JsonMsgMatrixStateUpdate, JsonMsgCommutatorAction, JsonMsgTrunkConfig, JsonMsgReqTrunkConfig,
      JsonMsgTrunkProxyConnections, JsonMsgTrunkProxyConnectionsUpdate,
      JsonMsgReqTrunkProxyConnections, JsonMsgReqConversationsList, JsonMsgConversationsList,
      JsonMsgConversationsListUpdate, JsonMsgAggrPartnerInfoList, JsonMsgReqAggrPartnerInfoList,
      JsonMsgPartnerSignalPresenceState, JsonMsgSelfSignalPresenceState>();
  ExpectNewMessagesIndependentOfTheirMemory<
      JsonMsgCreateIntercomConnection, JsonMsgRemoveIntercomConnection, JsonMsgIntercomGuiAction,
      JsonMsgIntercomGuiActions, JsonMsgTurnOffSpeakingForAllPartners, JsonMsgOffPartnerRequest,
      JsonMsgOffPartnersRequest, JsonMsgSipStatusList, JsonMsgSipSessionInfoList,
      JsonMsgAbonentSipSessionInfo, JsonMsgReqAbonentSipSessionInfo, JsonMsgMakeSipCall,
      JsonMsgReqMakeSipCall, JsonMsgSendDTMF, JsonMsgSipAbonentHangup, JsonMsgReqSipAbonentHangup,
      JsonMsgSipError, JsonMsgSipAriConnectionState, JsonMsgSipAssistantCall,
      JsonMsgSipHybridOnAirState>();
}

// The names login, connect and setup are checked both ways: the object is the core form and is not
// the device form. The first cast alone would also accept a device class derived from the core
// one. For "server_mode" both factories give the same class, so there is nothing to rule out.
TEST(CoreFactory, MakesTheCoreFormsOfFourNames) {
  auto& factory = Core::_velmoraCoreJsonMsgFactory;
  std::unique_ptr<JsonMsg> login(factory.CreateJsonMsg(L"login"));
  EXPECT_NE(dynamic_cast<Core::JsonMsgBasicLogin*>(login.get()), nullptr);
  EXPECT_EQ(dynamic_cast<JsonMsgLogin*>(login.get()), nullptr);
  std::unique_ptr<JsonMsg> connect(factory.CreateJsonMsg(L"connect"));
  EXPECT_NE(dynamic_cast<Core::JsonMsgBasicConnect*>(connect.get()), nullptr);
  EXPECT_EQ(dynamic_cast<JsonMsgConnect*>(connect.get()), nullptr);
  std::unique_ptr<JsonMsg> setup(factory.CreateJsonMsg(L"setup"));
  EXPECT_NE(dynamic_cast<Core::JsonMsgBasicSetup*>(setup.get()), nullptr);
  EXPECT_EQ(dynamic_cast<JsonMsgSetup*>(setup.get()), nullptr);
  std::unique_ptr<JsonMsg> mode(factory.CreateJsonMsg(L"server_mode"));
  EXPECT_NE(dynamic_cast<Core::JsonMsgServerMode*>(mode.get()), nullptr);
  // "connections_state" gives null here although the catalogue's factory makes it, so the two
  // factories cannot stand in for each other.
  for (const wchar_t* name : {L"connections_state", L"dect-unit-presence", L"Setup", L""}) {
    std::unique_ptr<JsonMsg> none(factory.CreateJsonMsg(name));
    EXPECT_EQ(none, nullptr);
  }
}

// Both helpers give the same form. Index 0 must still add a digit, and 4294967295, the largest
// 32-bit unsigned value, must come out whole and without a sign.
TEST(NumberedKeys, PrefixAndDecimalIndexWithoutLeadingZeros) {
  EXPECT_EQ(NameJ(L"sip-dom-", 3), L"sip-dom-3");
  EXPECT_EQ(Core::NameJHelper(L"chan-name-", 12), L"chan-name-12");
  EXPECT_EQ(NameJ(L"gain-in-", 0), L"gain-in-0");
  EXPECT_EQ(NameJ(L"x", 4294967295u), L"x4294967295");
}

// Only the client's sending pipe carries the redundancy role as a suffix. For the same link "x"
// the client sends on "x.to_tcp.B" and the server on "x.to_tcp", while both receive on
// "x.from_tcp".
TEST(PipeNames, ClientAndServerForms) {
  EXPECT_EQ(Network::GetClientSendPipeId(L"x", Redundancy::RedundancyRole::B), L"x.to_tcp.B");
  EXPECT_EQ(Network::GetClientSendPipeId(L"link", Redundancy::RedundancyRole::A), L"link.to_tcp.A");
  EXPECT_EQ(Network::GetClientRecvPipeId(L"x"), L"x.from_tcp");
  EXPECT_EQ(Network::GetServerSendPipeId(L"x"), L"x.to_tcp");
  EXPECT_EQ(Network::GetServerRecvPipeId(L"x"), L"x.from_tcp");
}

}  // namespace
