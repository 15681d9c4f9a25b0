/*
 * A one-item menu whose confirmed question runs the shutdown callable handed in at construction,
 * by default one that calls SelfShutdown and drops its result.
 */
#include "panel/windows/control_window.h"

#include <utility>

#include "base/process/signals.h"

namespace VelClient {

ControlWindow::ControlWindow(IGuiController& gui, Shutdown shutdown)
    : MenuWindow(gui, kTitle, Question::YesNo), shutdown_(std::move(shutdown)) {
  menu_.AddItem(kRestartItem, WindowID::Control);
}

ControlWindow::~ControlWindow() = default;

ControlWindow::Shutdown ControlWindow::DefaultShutdown() {
  return [] { static_cast<void>(SelfShutdown()); };
}

void ControlWindow::OnYes() {
  if (menu_.GetSelectedIndex() == 0) shutdown_();
}

}  // namespace VelClient
