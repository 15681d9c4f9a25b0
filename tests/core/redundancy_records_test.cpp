// The redundancy vocabulary: enumeration texts both ways, and the two stored
// records with their defaults, JSON forms, comparisons and helpers.

#include "core/storage/redundancy_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json/json_value.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"

namespace {

using namespace Redundancy;

// A text that does not parse fails the test but does not stop it; the caller goes on with whatever
// out holds.
JSON::Value Json(std::wstring const& text) {
  JSON::Value out;
  EXPECT_TRUE(JSON::Value::Parse(text, out)) << text.size();
  return out;
}

// Makes an enumeration value from any number, also one without an enumerator, to reach the
// fallback texts.
template <class E>
E As(unsigned int value) {
  return static_cast<E>(value);
}

// Each enumeration has its own fallback in each direction, so they are checked one by one. An
// unnamed number gives "Invalid", except for the role, which gives "A", and the connection state,
// which gives "UnknownConnState".
TEST(RedundancyEnums, TextsBothWaysWithTheirRulesForTheUnknown) {
  EXPECT_EQ(ServerOpState2Str(ServerRunningState::Selection), L"Selection");
  EXPECT_EQ(ServerOpState2Str(As<ServerRunningState>(5)), L"Invalid");
  EXPECT_EQ(Str2ServerOpState(L"Standby"), ServerRunningState::Standby);
  EXPECT_EQ(Str2ServerOpState(L""), ServerRunningState::Failure);
  EXPECT_EQ(Str2ServerOpState(L"Unknown"), ServerRunningState::Failure);
  EXPECT_EQ(Str2ServerOpState(L"stopped"), ServerRunningState::Failure);

  EXPECT_EQ(ServicesControl2Str(ServicesControl::Active), L"Active");
  EXPECT_EQ(ServicesControl2Str(As<ServicesControl>(3)), L"Invalid");
  EXPECT_EQ(Str2ServicesControl(L"Standby"), ServicesControl::Standby);
  EXPECT_EQ(Str2ServicesControl(L"Offline"), ServicesControl::Inactive);

  EXPECT_EQ(RedundancyRole2Str(RedundancyRole::B), L"B");
  EXPECT_EQ(RedundancyRole2Str(As<RedundancyRole>(7)), L"A");
  EXPECT_EQ(Str2RedundancyRole(L"B"), RedundancyRole::B);
  // The match is case-sensitive: "b" is not "B" and falls back to A.
  EXPECT_EQ(Str2RedundancyRole(L"b"), RedundancyRole::A);
  EXPECT_EQ(Str2RedundancyRoleOpt(L"A"), RedundancyRole::A);
  EXPECT_EQ(Str2RedundancyRoleOpt(L"B"), RedundancyRole::B);
  // Here the caller can tell a bad text from a real "A", which the plain version above hides.
  EXPECT_EQ(Str2RedundancyRoleOpt(L"b"), std::nullopt);

  EXPECT_EQ(ServerOpMode2Str(ServerRunningMode::Redundancy), L"Redundancy");
  EXPECT_EQ(ServerOpMode2Str(As<ServerRunningMode>(3)), L"Invalid");
  EXPECT_EQ(Str2ServerOpMode(L"Standalone"), ServerRunningMode::Standalone);
  // "Active" is a text of another enumeration; as a mode it is unknown and gives Offline.
  EXPECT_EQ(Str2ServerOpMode(L"Active"), ServerRunningMode::Offline);

  EXPECT_EQ(RedundancyConnState2Str(RedundancyConnectionState::WaitConnect), L"WaitConnect");
  EXPECT_EQ(RedundancyConnState2Str(As<RedundancyConnectionState>(4)), L"UnknownConnState");
  EXPECT_EQ(Str2RedundancyConnState(L"StateConnected"), RedundancyConnectionState::StateConnected);
  EXPECT_EQ(Str2RedundancyConnState(L""), RedundancyConnectionState::StateDisconnected);
}

TEST(ServerRedundancyConfig, DefaultsRoundTripAndReadingEmptyGivesTheReadersDefaults) {
  ServerRedundancyConfig const defaults;
  JSON::Value json;
  defaults.GetToJson(json);
  // The whole text is compared, so renaming a member, changing its order or storing an enumeration
  // as a number breaks this check.
  EXPECT_EQ(json.GetString(),
            LR"({"OperationMode":"Standalone","RedundancyIpAddrA0":"127.0.0.1",)"
            LR"("RedundancyIpAddrA1":"127.0.0.3","RedundancyIpAddrB0":"127.0.0.2",)"
            LR"("RedundancyIpAddrB1":"127.0.0.4","RedundancyRole":"A",)"
            LR"("RedundancySecureTCP":true,"RedundancyServerPort":15355})");
  ServerRedundancyConfig back;
  back.addrA0 = L"changed";
  back.secureTcp = false;
  EXPECT_TRUE(back.SetFromJson(json));
  EXPECT_EQ(back, defaults);
  // Equality leaves secureTcp out, so the comparison above would pass even if the flag were still
  // false.
  EXPECT_TRUE(back.secureTcp);

  // An empty object does not leave the constructed defaults in place: the addresses become empty
  // and the mode goes from Standalone to Offline, while port, TLS flag and role come out the same.
  ServerRedundancyConfig empty;
  EXPECT_TRUE(empty.SetFromJson(Json(L"{}")));
  EXPECT_EQ(empty.addrA0, L"");
  EXPECT_EQ(empty.addrB1, L"");
  EXPECT_EQ(empty.port, 15355u);
  EXPECT_TRUE(empty.secureTcp);
  EXPECT_EQ(empty.role, RedundancyRole::A);
  EXPECT_EQ(empty.mode, ServerRunningMode::Offline);

  // Malformed members read as if missing; only true and false are bools.
  ServerRedundancyConfig odd;
  // Starts from false so the outcome tells: taking the number 1 as true, or falling back to true,
  // would both turn the flag on. It keeps the value it had.
  odd.secureTcp = false;
  EXPECT_TRUE(odd.SetFromJson(
      Json(LR"({"RedundancyIpAddrA0":5,"RedundancyServerPort":"80","RedundancySecureTCP":1,)"
           LR"("RedundancyRole":"B","OperationMode":"Redundancy"})")));
  EXPECT_EQ(odd.addrA0, L"");
  // The text "80" is not converted to a number, so the port is 15355 and not 80.
  EXPECT_EQ(odd.port, 15355u);
  EXPECT_FALSE(odd.secureTcp);
  EXPECT_EQ(odd.role, RedundancyRole::B);
  EXPECT_EQ(odd.mode, ServerRunningMode::Redundancy);
  EXPECT_TRUE(odd.SetFromJson(Json(LR"({"RedundancySecureTCP":true,"RedundancyServerPort":1})")));
  EXPECT_TRUE(odd.secureTcp);
  EXPECT_EQ(odd.port, 1u);
}

TEST(ServerRedundancyConfig, ComparisonIgnoresTlsAndLinkAddressesFollowTheRole) {
  ServerRedundancyConfig a, b;
  b.secureTcp = false;
  // The two differ in the TLS flag alone and still compare equal, so == cannot be used to notice a
  // change of that flag.
  EXPECT_EQ(a, b);
  b.port = 1;
  EXPECT_FALSE(a == b);

  EXPECT_EQ(a.GetRedundancyLinkAddress(0), L"127.0.0.1");
  EXPECT_EQ(a.GetRedundancyLinkAddress(1), L"127.0.0.3");
  // Links are numbered 0 and 1; number 2 gives an empty address.
  EXPECT_EQ(a.GetRedundancyLinkAddress(2), L"");
  a.role = RedundancyRole::B;
  EXPECT_EQ(a.GetRedundancyLinkAddress(0), L"127.0.0.2");
  EXPECT_EQ(a.GetRedundancyLinkAddress(1), L"127.0.0.4");
}

TEST(ServerOperationState, ServicesControlFollowsTheConfigurationAndTheState) {
  ServerOperationState state;
  EXPECT_EQ(state.GetServicesControlStateInRedundancyMode(), ServicesControl::Inactive);
  // Being Active is not enough: without a configuration id the services stay Inactive.
  state.runningState = ServerRunningState::Active;
  EXPECT_EQ(state.GetServicesControlStateInRedundancyMode(), ServicesControl::Inactive);

  state.InitConfig();
  EXPECT_EQ(state.runningState, ServerRunningState::Stopped);
  EXPECT_EQ(state.generation, 1u);
  // A default-constructed UUIDdata stands for no configuration, so a fresh configuration must
  // differ from it.
  EXPECT_NE(state.configGuid, Random::UUIDdata());
  state.runningState = ServerRunningState::Active;
  EXPECT_EQ(state.GetServicesControlStateInRedundancyMode(), ServicesControl::Active);
  state.runningState = ServerRunningState::Standby;
  EXPECT_EQ(state.GetServicesControlStateInRedundancyMode(), ServicesControl::Standby);
  // Even with a configuration, Selection runs no services; of the states tried here, just Active
  // and Standby map to their own counterparts.
  state.runningState = ServerRunningState::Selection;
  EXPECT_EQ(state.GetServicesControlStateInRedundancyMode(), ServicesControl::Inactive);

  Random::UUIDdata const first = state.configGuid;
  state.runningState = ServerRunningState::Active;
  // Gives a new configuration id but leaves the running state alone, where InitConfig would reset
  // it to Stopped.
  state.InitConfigKeepState();
  EXPECT_EQ(state.runningState, ServerRunningState::Active);
  EXPECT_NE(state.configGuid, first);

  state.ClearConfigKeepState();
  EXPECT_EQ(state.runningState, ServerRunningState::Active);
  EXPECT_EQ(state.generation, 0u);
  // The state still says Active, but the cleared configuration alone turns the services Inactive.
  EXPECT_EQ(state.GetServicesControlStateInRedundancyMode(), ServicesControl::Inactive);
  // Configured again first, so that ClearConfig has something to undo; afterwards the record
  // equals a new one.
  state.InitConfig();
  state.ClearConfig();
  EXPECT_EQ(state, ServerOperationState());
}

TEST(ServerOperationState, JsonFormRoundTripsAndMissingMembersTakeTheirFallbacks) {
  ServerOperationState state;
  state.InitConfig();
  // Larger than 4294967295, so a generation cut to 32 bits on the way would not compare equal.
  state.generation = 12345678901ull;
  state.runningState = ServerRunningState::Standby;
  JSON::Value json;
  state.GetToJson(json);
  // GetString gives the JSON text of the member, so the quotes belong to the expected value.
  EXPECT_EQ(json[L"ConfigGUID"].GetString(), L"\"" + state.configGuid.ToString() + L"\"");
  ServerOperationState back;
  EXPECT_TRUE(back.SetFromJson(json));
  EXPECT_EQ(back, state);

  ServerOperationState partial;
  // Fills in an id and the Stopped state first, to show that missing members overwrite what was
  // there: the state becomes Failure and the id is cleared.
  partial.InitConfig();
  EXPECT_TRUE(partial.SetFromJson(Json(LR"({"Generation":5})")));
  EXPECT_EQ(partial.runningState, ServerRunningState::Failure);
  EXPECT_EQ(partial.generation, 5u);
  EXPECT_EQ(partial.configGuid, Random::UUIDdata()) << "a missing id is no configuration";

  // An id that reads only in part is no configuration either.
  ServerOperationState cut;
  // The id begins with valid digits, but a partial one is dropped whole rather than half filled. A
  // generation that is no number reads as 0.
  EXPECT_TRUE(cut.SetFromJson(Json(LR"({"ConfigGUID":"0123ABCD-0000","Generation":"x"})")));
  EXPECT_EQ(cut.configGuid, Random::UUIDdata());
  EXPECT_EQ(cut.generation, 0u);
}

TEST(RedundancyRecords, StoredFormsRebuildThroughTheRegisteredBuilders) {
  auto store = Storage::CreateKeyStorage();
  auto state = std::make_shared<ServerOperationStateValue>();
  state->InitConfig();
  store->SetValue(GetServerOperationStateStorageKey(), state,
                  Storage::OperationInfo::CreateSystem(L"Test"));
  auto const stored = store->GetValue<ServerOperationStateValue>(L"ServerOperationState");
  ASSERT_NE(stored, nullptr);
  std::string const text = stored->Serialize(&GetServerOperationStateStorageKey());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // stops before the id, which differs from one configuration to the next.
  EXPECT_EQ(text.rfind(R"({"key":"ServerOperationState","type":"ServerOperationState",)"
                       R"("value":{"ConfigGUID":")",
                       0),
            0u)
      << text;

  std::wstring key;
  // The caller owns the new object, hence the unique_ptr. The key comes back through the second
  // argument.
  std::unique_ptr<Storage::ValueBase> rebuilt(
      Storage::ValueBase::CreateNewValueFromString(text, &key));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(key, L"ServerOperationState");
  // The reference cast throws if the builder made another type. Casting on to the plain record
  // compares its contents.
  EXPECT_EQ(static_cast<ServerOperationState&>(dynamic_cast<ServerOperationStateValue&>(*rebuilt)),
            *stored);

  std::unique_ptr<Storage::ValueBase> config(Storage::ValueBase::CreateNewValueFromString(
      R"({"key":"ServerRedundancyConfig","type":"ServerRedundancyConfig","value":{}})", &key));
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(key, GetRedundancyConfigStorageKey());
  // Offline comes from reading the empty object; a value merely constructed would say Standalone.
  // So the builder also ran the JSON reader.
  EXPECT_EQ(dynamic_cast<ServerRedundancyConfigValue&>(*config).mode, ServerRunningMode::Offline);
}

}  // namespace
