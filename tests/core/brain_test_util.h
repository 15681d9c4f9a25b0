#pragma once
// A started-or-not event core for tests, with the statistic in reach. Its
// storage lives in a fresh temporary folder of its own.

#include <memory>
#include <string>

#include "base/text/text.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"
#include "support/temp_dir.h"

namespace core_test {

// Made before the core, so that the core can keep its storage there.
struct TestStorageRoot {
  test_support::TempDir root;

  // A root the info names is kept.
  Core::BaseBrainInfo Info(Core::BaseBrainInfo info = {}) const {
    if (info.storageRootFolder.empty()) info.storageRootFolder = text::UTF8_UTF16(root.path());
    return info;
  }
};

// Without ticks unless the info asks for them, so that no new-second event
// slips in among the events a test counts.
inline Core::BaseBrainInfo WithoutTicks() {
  Core::BaseBrainInfo info;
  info.suppressTicks = true;
  return info;
}

class TestBrain : private TestStorageRoot, public Core::BaseBrain {
 public:
  TestBrain() : Core::BaseBrain(Info(WithoutTicks())) {}
  explicit TestBrain(Core::BaseBrainInfo const& info) : Core::BaseBrain(Info(info)) {}

  using Core::BaseBrain::controllers_;
  using Core::BaseBrain::EventQueue;
  using Core::BaseBrain::GetWatchDog;
  using Core::BaseBrain::Statistics;
  using Core::BaseBrain::UseTickSources;
  DurStatistic& Statistic() { return EventTimeStatistic(); }
  std::string RootPath() const { return text::UTF16_UTF8(GetInfo().storageRootFolder); }
};

// Waits until everything queued before it has been dispatched.
inline bool Barrier(Core::BaseBrain& brain) {
  return brain.DoVoidFuncSync([] {});
}

}  // namespace core_test
