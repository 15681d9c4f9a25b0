#include "intercom/state/cycle_control_mode.h"

#include <optional>

#include "intercom/cycle/cycle_control.h"
#include "intercom/state/intercom_state.h"

namespace VelmoraCommon {

namespace {

// The setters run even when the pair equals the current values: the
// dialog mode set last is the one that stays.
IntercomState Applied(const IntercomState& state, const std::optional<CycleStatePair>& next) {
  IntercomState copy = state;
  if (next) {
    copy.SetConnectionState(next->state);
    copy.SetDialogMode(next->dialogMode);
  }
  return copy;
}

CycleStatePair PairOf(const IntercomState& state) {
  return CycleStatePair{state.GetConnectionState(), state.GetDialogMode()};
}

}  // namespace

IntercomState CycleControlMode::On(IntercomStatePrimitiveEvent event) const {
  return Applied(state_, CycleControlStep(state_.GetOperationMode(), PairOf(state_), event));
}

IntercomState BeltpackCycleControlMode::On(IntercomStatePrimitiveEvent) const {
  return Applied(state_, BeltpackCycleControlStep(state_.GetOperationMode(), PairOf(state_)));
}

}  // namespace VelmoraCommon
