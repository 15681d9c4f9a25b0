/*
 * Records what a controller writes and what a core dispatches as plain values that a test can
 * compare. Writes and events are appended under a mutex and read back as copies, so a test can
 * look while other threads still add. An EventLog hears only what is dispatched after its
 * construction, and its handlers hold its address, so it must outlive their use.
 */
#pragma once
// A network state kept in memory with every write in order, and a record of
// the interface events the core dispatched, for the network controller's
// tests.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/text.h"
#include "core/brain/base_brain.h"
#include "core/network/net_controller.h"
#include "core/network/net_interface_events.h"

namespace core_test {

using Core::NetworkInterfaceMap;

// The network state kept in memory, with every write in order.
class MemoryStore : public Core::INetworkStateStore {
 public:
  struct Write {
    bool deleted = false;
    std::wstring tag;
  };

  // Null before the first write and after a deletion. A later Write swaps the pointer, so a map
  // already handed out stays as it was.
  std::shared_ptr<NetworkInterfaceMap const> Read() override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void Write(std::shared_ptr<NetworkInterfaceMap const> state, std::wstring const& tag) override {
    std::lock_guard lock(mutex_);
    // Must precede the move below, which empties the pointer and would make every write look like
    // a deletion.
    writes_.push_back({state == nullptr, tag});
    state_ = std::move(state);
  }

  // "struct" is needed because the method Write hides the type of that name.
  std::vector<struct Write> Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::vector<std::wstring> Tags() const {
    std::vector<std::wstring> tags;
    // Writes() takes the lock; holding it here too would lock a non-recursive mutex twice.
    for (auto const& write : Writes()) tags.push_back(write.tag);
    return tags;
  }
  std::shared_ptr<NetworkInterfaceMap const> State() {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<NetworkInterfaceMap const> state_;
  std::vector<struct Write> writes_;
};

// The interface events the core dispatched, as "id name/index".
class EventLog {
 public:
  explicit EventLog(Core::BaseBrain& brain) {
    // Relies on consecutive ids, both ends included.
    for (unsigned id = Sync::kNetInterfaceEnumerationCompletedEventId;
         id <= Sync::kNetInterfaceStateChangedEventId; ++id)
      brain.AddEventHandler(id, [this](Sync::Event const& event) { Note(event); });
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Gives "110022 d1/5 Down" for an interface event, but the bare id "110021" when the enumeration
  // completes.
  void Note(Sync::Event const& event) {
    std::string line = std::to_string(event.GetEventId());
    Network::NetInterface const* interface = nullptr;
    if (auto const* added = dynamic_cast<Network::NetInterfaceAddedEvent const*>(&event)) {
      interface = &added->GetInterface();
      EXPECT_TRUE(added->GetText().empty());
    } else if (auto const* removed =
                   dynamic_cast<Network::NetInterfaceRemovedEvent const*>(&event)) {
      interface = &removed->GetInterface();
    } else if (auto const* changed =
                   dynamic_cast<Network::NetInterfaceStateChangedEvent const*>(&event)) {
      interface = &changed->GetInterface();
    } else {
      EXPECT_NE(dynamic_cast<Network::NetInterfaceEnumerationCompletedEvent const*>(&event),
                nullptr);
    }
    if (interface)
      line += " " + interface->GetName() + "/" + std::to_string(interface->GetIndex()) + " " +
              text::UTF16_UTF8(Network::InterfaceState2Str(interface->GetState()));
    std::lock_guard lock(mutex_);
    events_.push_back(line);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace core_test
