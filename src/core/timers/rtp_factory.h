#pragma once
// The factory of the media clock. Each function returns a new object that
// the caller owns; the RTP managers' factory functions join this namespace
// where their classes live.
// Thread contract: any thread.

#include <memory>

#include "base/core/component_info.h"
#include "core/timers/sync_source.h"

namespace Network::RtpFactory {

// A media clock, not started and without a rate, named by the component
// ("SyncManager" when the name is empty); statistics switches on the
// per-minute timing records of its ticks.
std::shared_ptr<ISyncManager> CreateSyncManager(ComponentInfo const& info, bool statistics);

}  // namespace Network::RtpFactory
