#include "panel/windows/control_window.h"

#include <utility>

#include "base/process/signals.h"
#include "panel/windows/menu_navigation.h"

namespace VelClient {

ControlWindow::ControlWindow(IGuiController& gui, Shutdown shutdown)
    : IWindow(gui),
      menu_(gui.GetScreen(), kTitle),
      confirm_(gui.GetScreen(), gui.GetScreen().screenRect, L" "),
      shutdown_(std::move(shutdown)) {
  menu_.AddItem(kRestartItem, WindowID::Control);
}

ControlWindow::~ControlWindow() = default;

ControlWindow::Shutdown ControlWindow::DefaultShutdown() {
  return [] { static_cast<void>(SelfShutdown()); };
}

void ControlWindow::Draw() {
  menu_.Redraw();
  // A page shown again (after the screen saver) keeps its open question.
  if (confirm_.IsShown()) confirm_.Show();
}

void ControlWindow::Show() {
  Draw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void ControlWindow::OnButtonAction(Contact contact, Action action) {
  if (!IsPressed(action)) return;
  if (confirm_.IsShown()) {
    OnQuestionKey(contact);
  } else if (contact == Contact::Up || contact == Contact::Down) {
    MoveMenuSelection(gui_, *this, menu_, selected_, contact == Contact::Down);
  } else if (contact == Contact::Left) {
    static_cast<void>(gui_.CloseWindow());
    return;
  } else if (IsAccept(contact)) {
    confirm_.SetTitle(kRestartQuestion);
    confirm_.Show();
    confirm_.SetShown(true);
  } else {
    return;
  }
  SendIfActive(gui_, *this, gui_.GetScreen().screenRect);
}

void ControlWindow::OnQuestionKey(Contact contact) {
  if (contact == Contact::Up || contact == Contact::Down) {
    confirm_.OnEntrySelect(contact);
  } else if (contact == Contact::Left) {
    confirm_.ResetEntry();
    menu_.Redraw();
  } else if (IsAccept(contact)) {
    if (confirm_.IsYesSelected() && !confirm_.IsLocked() && menu_.GetSelectedIndex() == 0)
      shutdown_();
    confirm_.SetEntryState(true);
  }
}

}  // namespace VelClient
