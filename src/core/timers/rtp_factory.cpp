/*
 * Builds the SyncManager behind the ISyncManager interface, so callers need not know the concrete
 * class.
 */
#include "core/timers/rtp_factory.h"

#include "core/timers/sync_manager.h"

namespace Network::RtpFactory {

std::shared_ptr<ISyncManager> CreateSyncManager(ComponentInfo const& info, bool statistics) {
  return std::make_shared<SyncManager>(info, statistics);
}

}  // namespace Network::RtpFactory
