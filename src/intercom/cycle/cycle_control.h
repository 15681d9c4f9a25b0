#pragma once
// The cycle machines of the "Cycle" state-control mode: each key press moves
// a connection one step along a cycle that depends on its operation mode.
// A device with a listen and a speak key per connection steps by the key;
// a beltpack, with one key, takes the next state of the mode's cycle.
//
// These give the pair the intercom state is to take; the state applies it
// through its own setters (connection state first, then dialog mode), which
// still validate it against the operation mode.
// Thread contract: any thread (pure functions; the beltpack step may log).

#include <optional>

#include "intercom/common/connection_states.h"

namespace VelmoraCommon {

// A connection state with the dialog mode that qualifies a Dialog.
struct CycleStatePair {
  IntercomConnectionState state = IntercomConnectionState::Off;
  IntercomDialogMode dialogMode = IntercomDialogMode::ListeningDialog;

  bool operator==(const CycleStatePair&) const = default;
};

// Two keys. Nothing when the press leaves the state untouched: modes
// without a cycle (Any, Vox, the forced modes, unknown values) and events
// other than the two keys. Otherwise the pair to set, which is `current`
// itself when the mode's cycle has no step from it for that key: the
// setters still run, so the state may still move to what the mode allows.
std::optional<CycleStatePair> CycleControlStep(IntercomOperationMode mode, CycleStatePair current,
                                               IntercomStatePrimitiveEvent event);

// One key. Nothing when the state stays as it is: modes without a cycle,
// a step that leads back to `current`, and a current state that is not in
// the mode's cycle, which is logged as an "ASSERT(" record.
std::optional<CycleStatePair> BeltpackCycleControlStep(IntercomOperationMode mode,
                                                       CycleStatePair current);

}  // namespace VelmoraCommon
