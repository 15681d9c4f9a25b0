// The factory against the catalogue: which wire names it makes, of which
// class, and the helpers every message shares (numbered keys, pipe names,
// the core factory).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "messages/core/core_factory.h"
#include "messages/core/link_state_msgs.h"
#include "messages/core/pipe_names.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/dect/dect_server_msgs.h"
#include "messages/dect/dect_unit_presence.h"
#include "messages/factory/json_msg_factory.h"
#include "messages/service/intercom_device_settings.h"
#include "messages/service/link_service_msgs.h"
#include "messages/service/user_authorization.h"
#include "messages/settings/device_messages.h"
#include "msg_test_util.h"

namespace {

using namespace Network::Velmora;
using Network::JsonMsg;

struct MadeName {
  const wchar_t* name;
  std::function<bool(JsonMsg*)> isItsClass;
};

template <class Msg>
MadeName Row(const wchar_t* name) {
  return {name, [](JsonMsg* msg) { return dynamic_cast<Msg*>(msg) != nullptr; }};
}

// The catalogue's names the factory makes, each with its class.
const std::vector<MadeName>& MadeCatalogue() {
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

TEST(JsonMsgFactory, MakesEachCatalogueNameAsItsClassWithAFreshId) {
  std::uint32_t lastId = 0;
  for (const MadeName& row : MadeCatalogue()) {
    SCOPED_TRACE(std::string(row.name, row.name + std::wcslen(row.name)));
    std::unique_ptr<JsonMsg> msg(_globalJsonMsgFactory.CreateJsonMsg(row.name));
    ASSERT_NE(msg, nullptr);
    EXPECT_TRUE(row.isItsClass(msg.get()));
    EXPECT_EQ(msg->name, row.name);
    EXPECT_NE(msg->msgId, lastId);
    lastId = msg->msgId;
  }
}

TEST(JsonMsgFactory, MakesNothingBeyondTheCatalogue) {
  std::set<std::wstring> expected;
  for (const MadeName& row : MadeCatalogue()) expected.insert(row.name);
  std::set<std::wstring> made;
  for (std::wstring_view name : JsonMsgFactory::MadeNames()) {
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
  JSON::Value setup = messages_test::Body(
      L"{\"msg\":\"setup\",\"sampling-rate\":48000,\"max-chans\":1,\"sip-dom-0\":\"example.org\"}");
  std::unique_ptr<JsonMsg> msg(JsonMsg::Create(setup, &_globalJsonMsgFactory, nullptr));
  auto* deviceSetup = dynamic_cast<JsonMsgSetup*>(msg.get());
  ASSERT_NE(deviceSetup, nullptr);
  EXPECT_EQ(deviceSetup->samplingRate, 48000u);
  ASSERT_EQ(deviceSetup->sipDom.size(), 1u);
  EXPECT_EQ(deviceSetup->sipDom[0], L"example.org");

  JSON::Value admin = messages_test::Body(L"{\"msg\":\"admin-control-state\",\"Enabled\":true}");
  EXPECT_EQ(JsonMsg::Create(admin, &_globalJsonMsgFactory, nullptr), nullptr);
}

TEST(JsonMsgFactory, NewDeviceFormsStartEmpty) {
  std::unique_ptr<JsonMsg> setup(_globalJsonMsgFactory.CreateJsonMsg(L"setup"));
  EXPECT_EQ(messages_test::WrittenBody(*setup),
            L"{\"build-date\":\"\",\"build-ver\":\"\",\"errors\":\"\",\"fp-firmware\":\"\","
            L"\"hw-firmware\":\"\",\"sampling-rate\":0}");
  std::unique_ptr<JsonMsg> login(_globalJsonMsgFactory.CreateJsonMsg(L"login"));
  auto* deviceLogin = dynamic_cast<JsonMsgLogin*>(login.get());
  ASSERT_NE(deviceLogin, nullptr);
  EXPECT_FALSE(deviceLogin->trunkOperationMode || deviceLogin->trunkRole ||
               deviceLogin->deviceNxxClass);
}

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
  for (const wchar_t* name : {L"connections_state", L"dect-unit-presence", L"Setup", L""}) {
    std::unique_ptr<JsonMsg> none(factory.CreateJsonMsg(name));
    EXPECT_EQ(none, nullptr);
  }
}

TEST(NumberedKeys, PrefixAndDecimalIndexWithoutLeadingZeros) {
  EXPECT_EQ(NameJ(L"sip-dom-", 3), L"sip-dom-3");
  EXPECT_EQ(Core::NameJHelper(L"chan-name-", 12), L"chan-name-12");
  EXPECT_EQ(NameJ(L"gain-in-", 0), L"gain-in-0");
  EXPECT_EQ(NameJ(L"x", 4294967295u), L"x4294967295");
}

TEST(PipeNames, ClientAndServerForms) {
  EXPECT_EQ(Network::GetClientSendPipeId(L"x", Redundancy::RedundancyRole::B), L"x.to_tcp.B");
  EXPECT_EQ(Network::GetClientSendPipeId(L"link", Redundancy::RedundancyRole::A), L"link.to_tcp.A");
  EXPECT_EQ(Network::GetClientRecvPipeId(L"x"), L"x.from_tcp");
  EXPECT_EQ(Network::GetServerSendPipeId(L"x"), L"x.to_tcp");
  EXPECT_EQ(Network::GetServerRecvPipeId(L"x"), L"x.from_tcp");
}

}  // namespace
