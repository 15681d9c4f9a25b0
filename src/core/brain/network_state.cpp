/*
 * Turns the map of network interfaces into a JSON array and back, and lets the network controller
 * read and write that map as one value in a key store. The value's type id text doubles as its
 * key, so a store holds a single such state.
 */
#include "core/brain/network_state.h"

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/json_elements.h"
#include "core/storage/operation_info.h"

namespace Core {

namespace {

// Registered with the first use of the state's code, which every network
// controller made by the core brings in.
NetworkStateValue::AutoRegister NetworkStateReg;

}  // namespace

// The map's keys are not written separately; SetFromJson rebuilds each one from the record's own
// name.
void NetworkState::GetToJson(JSON::Value& out) const {
  out.SetTypeArray();
  unsigned index = 0;
  for (auto const& [name, interface] : interfaces) interface.GetToJson(out[index++]);
}

bool NetworkState::SetFromJson(JSON::Value const& in) {
  Storage::ReadEachElement(in, [this](JSON::Value const& element) {
    Network::NetInterface interface;
    if (!interface.SetFromJson(element)) return false;
    // The key is made before the interface is moved into the map.
    std::wstring name = text::UTF8_UTF16(interface.GetName());
    interfaces.insert_or_assign(std::move(name), std::move(interface));
    return true;
  });
  return true;
}

NetworkStateStore::NetworkStateStore(std::shared_ptr<Storage::IKeyStorage> store)
    : store_(std::move(store)) {}

NetworkStateStore::~NetworkStateStore() = default;

std::shared_ptr<NetworkInterfaceMap const> NetworkStateStore::Read() {
  auto const value = store_->GetValue<NetworkStateValue>(NetworkStateValue::TypeIdText());
  if (!value) return nullptr;
  // Points at the map but shares ownership of the whole value, so the map stays alive for the
  // reader even after the store has let go of the value.
  return std::shared_ptr<NetworkInterfaceMap const>(value, &value->interfaces);
}

void NetworkStateStore::Write(std::shared_ptr<NetworkInterfaceMap const> state,
                              std::wstring const& tag) {
  // A null state passes a null value on to the store. Otherwise the map is copied, so the stored
  // value does not share the caller's map.
  std::shared_ptr<NetworkStateValue> value;
  if (state) {
    value = std::make_shared<NetworkStateValue>();
    value->interfaces = *state;
  }
  store_->SetAnyTypeValue(NetworkStateValue::TypeIdText(), std::move(value),
                          tag.empty() ? std::make_shared<Storage::OperationInfo>()
                                      : Storage::OperationInfo::CreateSystem(tag));
}

}  // namespace Core
