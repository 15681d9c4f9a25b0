/*
 * Moves the two redundancy records to and from JSON and answers questions drawn from them. Writing
 * clears the target and sets every member; reading takes each member separately and replaces what
 * it can't use, so one bad member doesn't stop the rest. In the operation state, configGuid
 * decides whether a configuration exists, and the Init and Clear methods change it together with
 * generation.
 */
#include "core/storage/redundancy_records.h"

#include "base/json/json_value.h"

namespace Redundancy {

// The builders of both records, in place before main runs.
ServerRedundancyConfigValue::AutoRegister ServerRedundancyConfigReg;
ServerOperationStateValue::AutoRegister ServerOperationStateReg;

namespace {

// Must stay equal to the port initializer in ServerRedundancyConfig, or a record read without a
// port would differ from a fresh one.
constexpr std::uint32_t kDefaultPort = 15355;

// A missing key gives an empty text, which the enumeration readers then turn into their own
// fallbacks.
std::wstring Text(JSON::Value const& in, wchar_t const* key) {
  return in.TryGet<std::wstring>(key, std::wstring());
}

// Only the literals true and false: a number or null is no bool here.
bool ReadBool(JSON::Value const& in, wchar_t const* key, bool fallback) {
  JSON::Value const* member = in.FindEx(key).second;
  // The type is tested before the text, so the string "true" in quotes is not taken for the
  // literal.
  if (member == nullptr || member->Type() != JSON::ObjectType_Literal) return fallback;
  std::wstring const text = member->GetString();
  return text == L"true" ? true : text == L"false" ? false : fallback;
}

}  // namespace

void ServerRedundancyConfig::GetToJson(JSON::Value& out) const {
  out.Clear();
  out[L"RedundancyIpAddrA0"] = addrA0;
  out[L"RedundancyIpAddrA1"] = addrA1;
  out[L"RedundancyIpAddrB0"] = addrB0;
  out[L"RedundancyIpAddrB1"] = addrB1;
  out[L"RedundancyServerPort"] = port;
  out[L"RedundancySecureTCP"] = secureTcp;
  out[L"RedundancyRole"] = RedundancyRole2Str(role);
  out[L"OperationMode"] = ServerOpMode2Str(mode);
}

// An empty object does not restore the initializers: read into a fresh record, it leaves the
// addresses empty and the mode Offline instead of Standalone, with port 15355 and secureTcp still
// true.
bool ServerRedundancyConfig::SetFromJson(JSON::Value const& in) {
  addrA0 = Text(in, L"RedundancyIpAddrA0");
  addrA1 = Text(in, L"RedundancyIpAddrA1");
  addrB0 = Text(in, L"RedundancyIpAddrB0");
  addrB1 = Text(in, L"RedundancyIpAddrB1");
  port = in.TryGet<std::uint32_t>(L"RedundancyServerPort", kDefaultPort);
  // The current member is the fallback, so the result depends on what the record held before the
  // call.
  secureTcp = ReadBool(in, L"RedundancySecureTCP", secureTcp);
  role = Str2RedundancyRole(Text(in, L"RedundancyRole"));
  mode = Str2ServerOpMode(Text(in, L"OperationMode"));
  return true;
}

bool ServerRedundancyConfig::operator==(ServerRedundancyConfig const& other) const {
  return addrA0 == other.addrA0 && addrA1 == other.addrA1 && addrB0 == other.addrB0 &&
         addrB1 == other.addrB1 && port == other.port && role == other.role && mode == other.mode;
}

// The role picks the server and the link picks the address: with the initial addresses, role B and
// link 1 give 127.0.0.4.
std::wstring ServerRedundancyConfig::GetRedundancyLinkAddress(unsigned int link) const {
  bool const b = role == RedundancyRole::B;
  if (link == 0) return b ? addrB0 : addrA0;
  if (link == 1) return b ? addrB1 : addrA1;
  return std::wstring();
}

void ServerOperationState::InitConfig() {
  runningState = ServerRunningState::Stopped;
  InitConfigKeepState();
}

// Leaves runningState alone, for a server that gets a new configuration without changing state.
// Each call makes another id, so two calls give two different configurations.
void ServerOperationState::InitConfigKeepState() {
  generation = 1;
  configGuid.Generate();
}

void ServerOperationState::ClearConfig() {
  runningState = ServerRunningState::Stopped;
  ClearConfigKeepState();
}

void ServerOperationState::ClearConfigKeepState() {
  configGuid = Random::UUIDdata();
  generation = 0;
}

bool ServerOperationState::operator==(ServerOperationState const& other) const {
  return runningState == other.runningState && configGuid == other.configGuid &&
         generation == other.generation;
}

ServicesControl ServerOperationState::GetServicesControlStateInRedundancyMode() const {
  // Tested first, so a record that says Active but has a zero configGuid still gives Inactive.
  if (configGuid == Random::UUIDdata()) return ServicesControl::Inactive;
  if (runningState == ServerRunningState::Standby) return ServicesControl::Standby;
  if (runningState == ServerRunningState::Active) return ServicesControl::Active;
  return ServicesControl::Inactive;
}

void ServerOperationState::GetToJson(JSON::Value& out) const {
  out.Clear();
  out[L"RunningState"] = ServerOpState2Str(runningState);
  out[L"ConfigGUID"] = configGuid.ToString();
  // The cast fixes the type to the one SetFromJson asks for, as uint64_t is a different integer
  // type on some platforms.
  out[L"Generation"] = static_cast<unsigned long long>(generation);
}

bool ServerOperationState::SetFromJson(JSON::Value const& in) {
  runningState = Str2ServerOpState(Text(in, L"RunningState"));
  generation = in.TryGet<unsigned long long>(L"Generation", 0);
  // A text that reads only in part would make a configuration id out of
  // the bytes it had: no configuration is the safe reading.
  Random::UUIDdata read;
  std::wstring const guid = Text(in, L"ConfigGUID");
  configGuid = read.ReadGUID(guid.c_str(), nullptr) ? read : Random::UUIDdata();
  return true;
}

// Stored records are found by this text, so changing it would leave existing ones unread under the
// old key.
std::wstring const& GetRedundancyConfigStorageKey() {
  static std::wstring const key = L"ServerRedundancyConfig";
  return key;
}

std::wstring const& GetServerOperationStateStorageKey() {
  static std::wstring const key = L"ServerOperationState";
  return key;
}

}  // namespace Redundancy
