#include "core/brain/base_brain.h"

#include "base/time/hrt.h"
#include "core/events/framework_events.h"

namespace Core {

BaseBrain::BaseBrain() = default;

BaseBrain::~BaseBrain() { DestroyEventQueue(); }

ErrInfo BaseBrain::Init() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  EventTimeStatistic().Init(1, 1000.0 / static_cast<double>(hrt::GetClockFreq()));
  EventQueue().AddListener(this);
  AddEventHandler(Sync::kDoVoidFuncEventId,
                  [this](Sync::Event const& event) { RunFunctionEvent(event); });
  return err;
}

void BaseBrain::Deinit() {
  DropEventHandlers();
  while (!controllers_.empty()) controllers_.erase(controllers_.begin());
}

ErrInfo BaseBrain::Start() {
  ErrInfo err = EventQueue().Start();
  if (!err.IsOk()) return err;
  FireAsyncEvent(Sync::kCoreStartedEventId);
  return err;
}

void BaseBrain::Stop() {
  EventQueue().Stop(true);
  FireSyncEvent(Sync::kCoreStoppingEventId);
}

}  // namespace Core
