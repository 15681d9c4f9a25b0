#include "panel/windows/dect_reg_list_window.h"

#include <string>

#include "panel/windows/menu_navigation.h"

namespace VelClient {

DectRegListWindow::DectRegListWindow(IGuiController& gui, IDeviceBrain& brain)
    : IWindow(gui), menu_(gui.GetScreen(), kTitle) {
  for (unsigned board = 1; board <= brain.GetNumOfDectBoards(); ++board)
    menu_.AddItem(L"DECT плата " + std::to_wstring(board), WindowID::DectUnitRegList);
}

DectRegListWindow::~DectRegListWindow() = default;

void DectRegListWindow::Show() {
  menu_.Redraw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DectRegListWindow::OnButtonAction(Contact contact, Action action) {
  if (!IsPressed(action)) return;
  if (contact == Contact::Up || contact == Contact::Down) {
    MoveMenuSelection(gui_, *this, menu_, selected_, contact == Contact::Down);
  } else if (contact == Contact::Left) {
    static_cast<void>(gui_.CloseWindow());
  } else if (IsAccept(contact) && menu_.GetRelWindow() != WindowID{0}) {
    gui_.SetDectBoardNumber(menu_.GetSelectedIndex());
  }
}

}  // namespace VelClient
