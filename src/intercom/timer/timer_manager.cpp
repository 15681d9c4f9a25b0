#include "intercom/timer/timer_manager.h"

#include "base/core/component_info.h"
#include "core/events/event_interfaces.h"
#include "intercom/rtp/rtp_factory.h"

namespace VelmoraCommon {

TimerManager::TimerManager(Sync::IEventListener& listener)
    : clock_(Network::RtpFactory::CreateSyncManager(ComponentInfo{}, true)), listener_(listener) {
  for (auto& tick : ticks_) tick = std::make_shared<Sync::TimerEvent>();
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

std::shared_ptr<Sync::TimerEvent> TimerManager::TakeReadyTick(Sync::TimerData const& data) {
  for (std::size_t tried = 0; tried < ticks_.size(); ++tried) {
    std::shared_ptr<Sync::TimerEvent> const& tick = ticks_[nextTick_];
    nextTick_ = nextTick_ + 1 == ticks_.size() ? 0 : nextTick_ + 1;
    // The probe's count step acquires: whatever the queue's side did with
    // the event before it let go comes before the refill.
    std::shared_ptr<Sync::TimerEvent> const probe = tick;
    if (probe.use_count() != 2) continue;
    tick->Refill(data);
    return tick;
  }
  return nullptr;
}

void TimerManager::OnSync(Network::ISyncSource*, long long time, int freq) {
  Sync::TimerData const data{static_cast<std::int64_t>(time), static_cast<std::int32_t>(freq)};
  std::shared_ptr<Sync::TimerEvent> tick = TakeReadyTick(data);
  if (!tick) tick = std::make_shared<Sync::TimerEvent>(data);  // the queue lags kReadyTicks behind
  listener_.OnEvent(tick);
}

}  // namespace VelmoraCommon
