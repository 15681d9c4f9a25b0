#pragma once
// The factory of the RTP channel managers and of the media clock. Each
// function returns a new object that the caller owns (an exception from a
// constructor passes on). The clock is made here; the channel managers
// belong to the RTP transport, which installs their creators: until it
// does, asking for one gives null. Tests install fakes the same way.
// Thread contract: any thread. A creator runs on the asking thread, without
// the factory's lock, so it may use the factory itself.

#include <functional>
#include <memory>

#include "base/core/component_info.h"
#include "core/timers/sync_source.h"

namespace Network {

class INetManager;
class IRtpManager;
class IRtpAudioManager;

class RtpFactory {
 public:
  using RtpManagerCreator =
      std::function<std::shared_ptr<IRtpManager>(const ComponentInfo&, INetManager&)>;
  using RtpAudioManagerCreator =
      std::function<std::shared_ptr<IRtpAudioManager>(const ComponentInfo&, INetManager&)>;
  using SyncManagerCreator =
      std::function<std::shared_ptr<ISyncManager>(const ComponentInfo&, bool)>;

  RtpFactory() = delete;

  static std::shared_ptr<IRtpManager> CreateRtpManager(const ComponentInfo& info, INetManager& net);
  static std::shared_ptr<IRtpAudioManager> CreateRtpAudioManager(const ComponentInfo& info,
                                                                 INetManager& net);
  // A media clock, not started and without a rate, named by the component
  // ("SyncManager" when the name is empty); `statistics` switches on the
  // per-minute timing records of its ticks.
  static std::shared_ptr<ISyncManager> CreateSyncManager(const ComponentInfo& info,
                                                         bool statistics);

  // Each installs a creator and returns the one it replaces; an empty
  // function removes the channel managers' creators and brings back the
  // built-in media clock.
  static RtpManagerCreator SetRtpManagerCreator(RtpManagerCreator creator);
  static RtpAudioManagerCreator SetRtpAudioManagerCreator(RtpAudioManagerCreator creator);
  static SyncManagerCreator SetSyncManagerCreator(SyncManagerCreator creator);
};

}  // namespace Network
