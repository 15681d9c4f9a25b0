#pragma once
// What the event core offers servers that run as a redundant pair beyond
// the stored records: the control command event and the source of the
// state of the two links to the peer.
//
// Thread contract: the event: any thread (immutable once built). The link
// state provider: the core's queue thread.

#include <cstdint>

#include "core/events/event.h"
#include "core/events/framework_events.h"
#include "core/storage/redundancy_enums.h"

namespace Redundancy {

// A redundancy control command. Its values belong to the server that
// handles the event; the core only carries them.
enum class RedundancyControlCmd : std::uint32_t {};

class ServerControlOperationStateEvent : public Sync::Event {
 public:
  explicit ServerControlOperationStateEvent(RedundancyControlCmd command)
      : Sync::Event(Sync::kRedundancyControlEventId), command_(command) {}
  RedundancyControlCmd GetCommand() const { return command_; }

 private:
  RedundancyControlCmd const command_;
};

// Answers the connection state of the main and the reserve link.
class IRedundancyLinkStateProvider {
 public:
  virtual ~IRedundancyLinkStateProvider() = default;
  virtual RedundancyConnectionState GetMainLinkState() const = 0;
  virtual RedundancyConnectionState GetReserveLinkState() const = 0;
};

}  // namespace Redundancy
