#pragma once
// The stored mirror of the host's network interfaces, "NetworkState": the
// interfaces by name, written to disk as an array of interface records. The
// network controller keeps it up to date through NetworkStateStore, which
// reads and writes the value in a key store (the core's proxy store, since
// the controller works on a thread of its own).
//
//   auto store = std::make_shared<Core::NetworkStateStore>(proxyStore);
//   Core::NetController controller(brain, store);
//
// Thread contract: NetworkState: any thread (a plain record, one writer at
// a time). NetworkStateStore: as its key store (any thread for the proxy).

#include <memory>
#include <string>

#include "core/network/net_controller.h"
#include "core/storage/storage_value.h"

namespace JSON {
class Value;
}
namespace Storage {
class IKeyStorage;
}

namespace Core {

struct NetworkState {
  NetworkInterfaceMap interfaces;

  // An array of interface records in the map's order.
  void GetToJson(JSON::Value& out) const;
  // Enters each element that reads as an interface under its name,
  // replacing an entry of that name; other elements are skipped and the
  // map is not emptied first. Always true.
  bool SetFromJson(JSON::Value const& in);
};

inline constexpr wchar_t NetworkStateTypeId[] = L"NetworkState";
using NetworkStateValue = Storage::Value<NetworkState, &NetworkStateTypeId, true>;

// The network controller's state kept as the value "NetworkState" (under
// its type id) in a key store.
class NetworkStateStore : public INetworkStateStore {
 public:
  explicit NetworkStateStore(std::shared_ptr<Storage::IKeyStorage> store);
  ~NetworkStateStore() override;

  // The stored interfaces, shared with the stored value (no copy).
  std::shared_ptr<NetworkInterfaceMap const> Read() override;
  void Write(std::shared_ptr<NetworkInterfaceMap const> state, std::wstring const& tag) override;

 private:
  std::shared_ptr<Storage::IKeyStorage> const store_;
};

}  // namespace Core
