/*
 * Builds one menu item per DECT board, numbered from 1 for the reader, while enter hands the GUI
 * the menu's zero-based index as the board number.
 */
#include "panel/windows/dect_reg_list_window.h"

#include <string>

namespace VelClient {

DectRegListWindow::DectRegListWindow(IGuiController& gui, IDeviceBrain& brain)
    : MenuWindow(gui, kTitle, Question::None) {
  for (unsigned board = 1; board <= brain.GetNumOfDectBoards(); ++board)
    menu_.AddItem(L"DECT плата " + std::to_wstring(board), WindowID::DectUnitRegList);
}

DectRegListWindow::~DectRegListWindow() = default;

void DectRegListWindow::OnAccept() {
  if (menu_.GetRelWindow() != WindowID{0}) gui_.SetDectBoardNumber(menu_.GetSelectedIndex());
}

}  // namespace VelClient
