#pragma once
// The device's periodic tick: a private media clock whose every tick the
// timer manager turns into event 7, carrying the clock's position and rate,
// and hands to an event listener (the brain's event queue). The clock's
// thread is a realtime one: the tick events are made with the manager and
// refilled once the listener's side has let them go, so a tick allocates
// nothing while the queue takes each within kReadyTicks ticks (a tick that
// finds every event still held gets one made for it alone).
//
// Thread contract: construction, Init, Start, Stop and destruction: the
// owner thread. The listener's OnEvent is called on the clock's own thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/core/err_info.h"
#include "core/events/event.h"
#include "core/timers/sync_source.h"

namespace Sync {

class IEventListener;

// The payload of the tick: the clock position `time` in units of 1/`freq`
// second.
struct TimerData {
  std::int64_t time = 0;
  std::int32_t freq = 0;
};

inline constexpr std::uint32_t kTimerEventId = 7;

// The tick event. Unlike other events it is used again: its maker refills
// it only while it alone holds it, so that it stays unchanged from its
// post until every handler has let it go.
class TimerEvent final : public EventBase<kTimerEventId> {
 public:
  TimerEvent() = default;
  explicit TimerEvent(TimerData const& data) : data_(data) {}

  TimerData const& GetData() const { return data_; }
  // Only for its maker, while no one else holds the event.
  void Refill(TimerData const& data) { data_ = data; }

 private:
  TimerData data_;
};

}  // namespace Sync

namespace VelmoraCommon {

class TimerManager final : public Network::ISyncTarget {
 public:
  // The units of time a tick carries per second.
  static constexpr int kClockRate = 10000;

  // A new media clock from the RTP factory, with statistics, not started,
  // this manager its only target. The listener must outlive the manager.
  explicit TimerManager(Sync::IEventListener& listener);
  // Ends the ticks, waiting for one that is being delivered, before the
  // manager leaves the clock.
  ~TimerManager() override;

  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // A tick every `step` units of 100 us (1000: every 100 ms); the clock's
  // refusal is returned as it is.
  [[nodiscard]] ErrInfo Init(int step);
  // Starts the clock's thread; a clock that refuses is left stopped and its
  // failure returned.
  [[nodiscard]] ErrInfo Start();
  // Ends the ticks; returns once a tick being delivered has ended. Harmless
  // when stopped.
  void Stop();
  bool IsStarted() const;

  // The clock's tick: event 7 to the listener.
  void OnSync(Network::ISyncSource* source, long long time, int freq) override;

  // Tick events made with the manager: as many ticks as the listener's
  // side may lag behind without a tick allocating.
  static constexpr std::size_t kReadyTicks = 8;

 private:
  // A ready event that no one else holds, refilled; null when none is.
  std::shared_ptr<Sync::TimerEvent> TakeReadyTick(Sync::TimerData const& data);

  std::shared_ptr<Network::ISyncManager> clock_;
  Sync::IEventListener& listener_;
  // Only the clock's thread takes them.
  std::array<std::shared_ptr<Sync::TimerEvent>, kReadyTicks> ticks_;
  std::size_t nextTick_ = 0;
};

}  // namespace VelmoraCommon
