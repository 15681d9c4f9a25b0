/*
 * Hands out RTP managers and media clocks through replaceable creator functions kept in one
 * process-wide record. A Create call copies the current creator under the lock and runs the copy
 * after releasing it; a Set call swaps the new one in and hands back the old, which a test can
 * later reinstall. A request that overlaps a replacement may still run the old creator, so
 * anything it captured by reference must outlive that call.
 */
#include "intercom/rtp/rtp_factory.h"

#include <utility>

#include "base/thread/annotated_mutex.h"
#include "core/timers/sync_manager.h"

namespace Network {

namespace {

struct Creators {
  os::Mutex mutex;
  RtpFactory::RtpManagerCreator rtpManager GUARDED_BY(mutex);
  RtpFactory::RtpAudioManagerCreator rtpAudioManager GUARDED_BY(mutex);
  RtpFactory::SyncManagerCreator syncManager GUARDED_BY(mutex);
};

// Built on first use, so that creators installed during static start-up of
// other libraries find it; never destroyed, so that one removed during
// static shutdown does too.
Creators& Installed() {
  // Initialisation of a local static is thread-safe, so concurrent first callers share one record.
  static Creators* const creators = new Creators;
  return *creators;
}

template <class Creator>
Creator Swap(Creator Creators::*field, Creator creator) {
  Creators& all = Installed();
  os::MutexLock lock(all.mutex);
  all.mutex.AssertHeld();
  // After the swap the parameter holds the previous creator, which moves out to the caller; its
  // captures are therefore not destroyed under the lock.
  std::swap(all.*field, creator);
  return creator;
}

template <class Creator>
Creator Current(Creator Creators::*field) {
  Creators& all = Installed();
  os::MutexLock lock(all.mutex);
  all.mutex.AssertHeld();
  // The result is a copy made while the lock is still held, so a later Swap cannot change it
  // during its call.
  return all.*field;
}

}  // namespace

std::shared_ptr<IRtpManager> RtpFactory::CreateRtpManager(const ComponentInfo& info,
                                                          INetManager& net) {
  const RtpManagerCreator creator = Current(&Creators::rtpManager);
  // Calling an empty std::function would throw std::bad_function_call, so an uninstalled creator
  // is tested for first.
  return creator ? creator(info, net) : nullptr;
}

std::shared_ptr<IRtpAudioManager> RtpFactory::CreateRtpAudioManager(const ComponentInfo& info,
                                                                    INetManager& net) {
  const RtpAudioManagerCreator creator = Current(&Creators::rtpAudioManager);
  return creator ? creator(info, net) : nullptr;
}

std::shared_ptr<ISyncManager> RtpFactory::CreateSyncManager(const ComponentInfo& info,
                                                            bool statistics) {
  const SyncManagerCreator creator = Current(&Creators::syncManager);
  if (creator) return creator(info, statistics);
  // Reached only when no creator is installed; a null from an installed one is returned as it is.
  return std::make_shared<SyncManager>(info, statistics);
}

RtpFactory::RtpManagerCreator RtpFactory::SetRtpManagerCreator(RtpManagerCreator creator) {
  return Swap(&Creators::rtpManager, std::move(creator));
}

RtpFactory::RtpAudioManagerCreator RtpFactory::SetRtpAudioManagerCreator(
    RtpAudioManagerCreator creator) {
  return Swap(&Creators::rtpAudioManager, std::move(creator));
}

RtpFactory::SyncManagerCreator RtpFactory::SetSyncManagerCreator(SyncManagerCreator creator) {
  return Swap(&Creators::syncManager, std::move(creator));
}

}  // namespace Network
