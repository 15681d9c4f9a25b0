#pragma once
// The events the network controller queues on the event core when the
// host's interfaces change; each carries a copy of the record, taken when
// the change was seen.
// Thread contract: any thread (immutable once built).

#include <cstdint>
#include <string>

#include "core/events/event.h"
#include "core/network/net_interface.h"

namespace Sync {

inline constexpr std::uint32_t kNetInterfaceEnumerationCompletedEventId = 110021;
inline constexpr std::uint32_t kNetInterfaceAddedEventId = 110022;
inline constexpr std::uint32_t kNetInterfaceRemovedEventId = 110023;
inline constexpr std::uint32_t kNetInterfaceStateChangedEventId = 110024;

}  // namespace Sync

namespace Network {

// The first enumeration of the interfaces has been stored.
class NetInterfaceEnumerationCompletedEvent
    : public Sync::EventBase<Sync::kNetInterfaceEnumerationCompletedEventId> {};

// An interface came or went. The text field is kept for receivers that
// expect it; the controller leaves it empty.
template <std::uint32_t Id>
class NetInterfaceChangeEvent : public Sync::EventBase<Id> {
 public:
  explicit NetInterfaceChangeEvent(NetInterface interface, std::wstring text = {})
      : text_(std::move(text)), interface_(std::move(interface)) {}
  std::wstring const& GetText() const { return text_; }
  NetInterface const& GetInterface() const { return interface_; }

 private:
  std::wstring const text_;
  NetInterface const interface_;
};

using NetInterfaceAddedEvent = NetInterfaceChangeEvent<Sync::kNetInterfaceAddedEventId>;
using NetInterfaceRemovedEvent = NetInterfaceChangeEvent<Sync::kNetInterfaceRemovedEventId>;

// An interface's operational state changed; the record is as the monitor
// reported it after the change.
class NetInterfaceStateChangedEvent
    : public Sync::EventBase<Sync::kNetInterfaceStateChangedEventId> {
 public:
  explicit NetInterfaceStateChangedEvent(NetInterface interface)
      : interface_(std::move(interface)) {}
  NetInterface const& GetInterface() const { return interface_; }

 private:
  NetInterface const interface_;
};

}  // namespace Network
