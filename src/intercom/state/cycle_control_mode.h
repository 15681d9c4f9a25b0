#pragma once
// The cycle machines applied to an intercom state: a key press moves the
// state one step along its operation mode's cycle, on a device with a
// listen and a speak key per connection, or on a beltpack with one key.
// The step is applied to a copy through the state's own setters, which
// still validate it against the operation mode.
// Thread contract: value types made on the stack for one step; the
// beltpack step may log.

#include "intercom/common/connection_states.h"

namespace VelmoraCommon {

class IntercomState;

class CycleControlMode {
 public:
  explicit CycleControlMode(const IntercomState& state) : state_(state) {}
  // The state after the key; a copy of it unchanged where the mode has no
  // cycle or the event is neither key.
  IntercomState On(IntercomStatePrimitiveEvent event) const;

 private:
  const IntercomState& state_;
};

class BeltpackCycleControlMode {
 public:
  explicit BeltpackCycleControlMode(const IntercomState& state) : state_(state) {}
  // The next state of the mode's cycle, whatever the event; a state outside
  // the cycle is logged and kept.
  IntercomState On(IntercomStatePrimitiveEvent event) const;

 private:
  const IntercomState& state_;
};

}  // namespace VelmoraCommon
