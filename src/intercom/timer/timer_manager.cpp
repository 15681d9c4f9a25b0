#include "intercom/timer/timer_manager.h"

#include "base/core/component_info.h"
#include "core/events/event_interfaces.h"
#include "intercom/rtp/rtp_factory.h"

namespace VelmoraCommon {

TimerManager::TimerManager(Sync::IEventListener& listener)
    : clock_(Network::RtpFactory::CreateSyncManager(ComponentInfo{}, true)), listener_(listener) {
  clock_->AddTarget(this);
}

TimerManager::~TimerManager() {
  // The clock's targets may only change while it is stopped: leaving a
  // running clock would race with the tick that is reading them.
  Stop();
  // Not being a target any more is all that is wanted here.
  clock_->DelTarget(this).Silent();
}

ErrInfo TimerManager::Init(int step) {
  ErrInfo result = clock_->SetSyncFreq(kClockRate, step);
  if (!result) return result;
  return ErrInfo(__func__, __FILE__, __LINE__);
}

ErrInfo TimerManager::Start() {
  ErrInfo result = clock_->Start();
  if (!result) {
    // A clock that got halfway must not tick on; its own stop result adds
    // nothing to the failure reported.
    clock_->Stop().Silent();
    return result;
  }
  return ErrInfo(__func__, __FILE__, __LINE__);
}

void TimerManager::Stop() {
  // Stopping a stopped clock is not worth reporting to anyone.
  clock_->Stop().Silent();
}

bool TimerManager::IsStarted() const { return clock_->IsStarted(); }

void TimerManager::OnSync(Network::ISyncSource*, long long time, int freq) {
  listener_.OnEvent(std::make_shared<Sync::TimerEvent>(
      Sync::TimerData{static_cast<std::int64_t>(time), static_cast<std::int32_t>(freq)}));
}

}  // namespace VelmoraCommon
