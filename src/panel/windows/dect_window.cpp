/*
 * A fixed menu of three entries, each stored with the window id that belongs to it, for
 * OpenSelected to use.
 */
#include "panel/windows/dect_window.h"

namespace VelClient {

DectWindow::DectWindow(IGuiController& gui) : MenuWindow(gui, kTitle, Question::None) {
  menu_.AddItem(kRegModeItem, WindowID::DectRegMode);
  menu_.AddItem(kRegListItem, WindowID::DectRegList);
  menu_.AddItem(kVersionsItem, WindowID::DectDeviceVersion);
}

DectWindow::~DectWindow() = default;

}  // namespace VelClient
