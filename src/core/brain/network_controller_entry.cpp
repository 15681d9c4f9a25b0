/*
 * Builds the network controller on top of a state store that reaches the core's stored values
 * through the proxy storage.
 */
#include "core/brain/network_controller_entry.h"

#include "core/brain/network_state.h"
#include "core/events/framework_events.h"

namespace Core {

NetworkControllerEntry::NetworkControllerEntry(BaseBrain& brain, unsigned int id)
    : Controller(brain, id, Sync::kCoreStartedEventId, Sync::kCoreStoppingEventId),
      controller_(brain, std::make_shared<NetworkStateStore>(brain.GetProxyStorage())) {}

NetworkControllerEntry::~NetworkControllerEntry() = default;

}  // namespace Core
