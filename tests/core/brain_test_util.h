#pragma once
// A started-or-not event core for tests, with the statistic in reach.

#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"

namespace core_test {

class TestBrain : public Core::BaseBrain {
 public:
  using Core::BaseBrain::controllers_;
  using Core::BaseBrain::EventQueue;
  DurStatistic& Statistic() { return EventTimeStatistic(); }
};

// Waits until everything queued before it has been dispatched.
inline bool Barrier(Core::BaseBrain& brain) {
  return brain.DoVoidFuncSync([] {});
}

}  // namespace core_test
