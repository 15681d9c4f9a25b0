// The core's redundancy operations over the stored records.

#include "core/brain/base_brain.h"
#include "core/storage/operation_info.h"

namespace Core {

using Redundancy::ServerOperationStateValue;
using Redundancy::ServerRedundancyConfigValue;

// test(stored) says whether the stored configuration is to change; change
// applies the change to the new value. True only when no configuration was
// stored before.
template <class Test, class Change>
bool BaseBrain::ChangeRedundancyConfig(Test const& test, Change const& change, wchar_t const* tag,
                                       ServerRedundancyConfigValue::ConstPtr* answer) {
  // With no record stored, test is not asked: a default record is made, changed and stored, and
  // the result is true. With a record stored, the result is false whether or not the record
  // changes, so it tells a caller about creation and not about change.
  std::wstring const& key = Redundancy::GetRedundancyConfigStorageKey();
  auto const stored = directStore_->GetValue<ServerRedundancyConfigValue>(key);
  std::shared_ptr<ServerRedundancyConfigValue> updated;
  bool created = false;
  if (stored) {
    // Nothing to change means no write. The caller then gets the stored object itself.
    if (!test(*stored)) {
      if (answer) *answer = stored;
      return false;
    }
    // The change goes into a clone, because the stored object may be held by others who read it
    // earlier.
    updated = stored->Clone();
  }
  // Reached with no stored record, or with a clone that came back null. Only the first case counts
  // as created.
  if (!updated) {
    updated = std::make_shared<ServerRedundancyConfigValue>();
    created = stored == nullptr;
  }
  // The change must come before SetValue, which hands this same object to the store. From then on
  // it is shared and is not modified here again.
  change(*updated);
  directStore_->SetValue(key, updated, Storage::OperationInfo::CreateSystem(tag));
  if (answer) *answer = updated;
  return created;
}

// A read that can write: the test refuses a change, so an existing record comes back as it is,
// while on an empty store the first call stores a default record and returns that one.
ServerRedundancyConfigValue::ConstPtr BaseBrain::GetRedundancyConfig() {
  ServerRedundancyConfigValue::ConstPtr answer;
  ChangeRedundancyConfig([](Redundancy::ServerRedundancyConfig const&) { return false; },
                         [](Redundancy::ServerRedundancyConfig&) {},
                         L"Set.GetConfig.Server.Redundancy.Config", &answer);
  return answer;
}

// The whole record is compared first, so setting an equal configuration over a stored one writes
// nothing.
bool BaseBrain::SetWholeRedundancyStruct(Redundancy::ServerRedundancyConfig const& config) {
  return ChangeRedundancyConfig(
      [&](Redundancy::ServerRedundancyConfig const& stored) { return !(stored == config); },
      [&](Redundancy::ServerRedundancyConfig& next) { next = config; },
      L"Set.Whole.Server.Redundancy.Config");
}

// Changes the mode in the clone and keeps its role, addresses and port. On an empty store those
// other fields have their defaults.
bool BaseBrain::SetServerRunningMode(Redundancy::ServerRunningMode mode) {
  return ChangeRedundancyConfig(
      [&](Redundancy::ServerRedundancyConfig const& stored) { return stored.mode != mode; },
      [&](Redundancy::ServerRedundancyConfig& next) { next.mode = mode; },
      L"Set.Mode.Server.Redundancy.Config");
}

bool BaseBrain::SetServerRedundancyRole(Redundancy::RedundancyRole role) {
  return ChangeRedundancyConfig(
      [&](Redundancy::ServerRedundancyConfig const& stored) { return stored.role != role; },
      [&](Redundancy::ServerRedundancyConfig& next) { next.role = role; },
      L"Set.Role.Server.Redundancy.Config");
}

// A null address or a zero port leaves that field as stored. An empty string is not null, so it
// does replace an address. With only b1 and port 5000 given, addrB1 and port are compared, and if
// either differs both are written in one SetValue.
bool BaseBrain::SetRedundancyPeerLink(wchar_t const* a0, wchar_t const* a1, wchar_t const* b0,
                                      wchar_t const* b1, unsigned int port) {
  using Address = std::wstring Redundancy::ServerRedundancyConfig::*;
  struct Field {
    wchar_t const* text;
    Address address;
  };
  // One table of text and member pointer serves both the test and the change, so the two cannot
  // disagree on which field a text belongs to.
  Field const fields[] = {{a0, &Redundancy::ServerRedundancyConfig::addrA0},
                          {a1, &Redundancy::ServerRedundancyConfig::addrA1},
                          {b0, &Redundancy::ServerRedundancyConfig::addrB0},
                          {b1, &Redundancy::ServerRedundancyConfig::addrB1}};
  return ChangeRedundancyConfig(
      [&](Redundancy::ServerRedundancyConfig const& stored) {
        for (Field const& field : fields)
          if (field.text != nullptr && stored.*field.address != field.text) return true;
        // A call with four nulls and port 0 finds no difference and leaves a stored record
        // untouched.
        return port != 0 && stored.port != port;
      },
      [&](Redundancy::ServerRedundancyConfig& next) {
        for (Field const& field : fields)
          if (field.text != nullptr) next.*field.address = field.text;
        if (port != 0) next.port = port;
      },
      L"Set.IPaddrPort.Server.Redundancy.Config");
}

// The first read on an empty store creates the record, so the caller gets a state and not null.
ServerOperationStateValue::ConstPtr BaseBrain::GetServerOperationState() {
  std::wstring const& key = Redundancy::GetServerOperationStateStorageKey();
  if (auto stored = directStore_->GetValue<ServerOperationStateValue>(key)) return stored;
  auto const state = std::make_shared<ServerOperationStateValue>();
  state->ClearConfig();
  directStore_->SetValue(
      key, state, Storage::OperationInfo::CreateSystem(L"CreateDefaultServerOperationState"));
  return state;
}

// Reads through the proxy store and creates nothing, unlike the getters above. Standalone is
// Active without a look at the operation state; in Redundancy mode that state decides, and a
// missing record means Inactive.
Redundancy::ServicesControl BaseBrain::GetServicesControlState() const {
  auto const config = proxyStore_->GetValue<ServerRedundancyConfigValue>(
      Redundancy::GetRedundancyConfigStorageKey());
  if (!config) return Redundancy::ServicesControl::Inactive;
  switch (config->mode) {
    case Redundancy::ServerRunningMode::Standalone:
      return Redundancy::ServicesControl::Active;
    case Redundancy::ServerRunningMode::Redundancy: {
      auto const state = proxyStore_->GetValue<ServerOperationStateValue>(
          Redundancy::GetServerOperationStateStorageKey());
      return state ? state->GetServicesControlStateInRedundancyMode()
                   : Redundancy::ServicesControl::Inactive;
    }
    // A mode value outside the two handled ones falls back to Inactive.
    default:
      return Redundancy::ServicesControl::Inactive;
  }
}

Redundancy::RedundancyConnectionState BaseBrain::GetRedundancyMainLinkState() const {
  AssertBrainQueueThread();
  // With no provider set the link counts as disconnected, so a caller needs no check of its own.
  return linkStateProvider_ ? linkStateProvider_->GetMainLinkState()
                            : Redundancy::RedundancyConnectionState::StateDisconnected;
}

Redundancy::RedundancyConnectionState BaseBrain::GetRedundancyReserveLinkState() const {
  AssertBrainQueueThread();
  return linkStateProvider_ ? linkStateProvider_->GetReserveLinkState()
                            : Redundancy::RedundancyConnectionState::StateDisconnected;
}

// Posts the command without waiting for a handler, and no result comes back.
void BaseBrain::SendRedundancyControlCommand(Redundancy::RedundancyControlCmd command) {
  FireAsyncEvent(std::make_shared<Redundancy::ServerControlOperationStateEvent>(command));
}

}  // namespace Core
