#include "panel/windows/dect_window.h"

#include "panel/windows/menu_navigation.h"

namespace VelClient {

DectWindow::DectWindow(IGuiController& gui) : IWindow(gui), menu_(gui.GetScreen(), kTitle) {
  menu_.AddItem(kRegModeItem, WindowID::DectRegMode);
  menu_.AddItem(kRegListItem, WindowID::DectRegList);
  menu_.AddItem(kVersionsItem, WindowID::DectDeviceVersion);
}

DectWindow::~DectWindow() = default;

void DectWindow::Show() {
  menu_.Redraw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DectWindow::OnButtonAction(Contact contact, Action action) {
  if (!IsPressed(action)) return;
  if (contact == Contact::Up || contact == Contact::Down) {
    MoveMenuSelection(gui_, *this, menu_, selected_, contact == Contact::Down);
  } else if (contact == Contact::Left) {
    static_cast<void>(gui_.CloseWindow());
  } else if (IsAccept(contact) && menu_.GetRelWindow() != WindowID{0}) {
    static_cast<void>(gui_.OpenWindow(menu_.GetRelWindow()));
  }
}

}  // namespace VelClient
