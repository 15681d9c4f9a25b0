#pragma once
// The root of the panel's controls. Controls are members of their windows:
// they draw themselves into the shared screen image when asked (setters
// only store), and never send anything to the panel; the window sends the
// area it changed.
//
// Thread contract: owner thread (the event-queue thread), like the screen.

namespace VelClient {

class BaseControl {
 public:
  virtual ~BaseControl() = default;
};

}  // namespace VelClient
