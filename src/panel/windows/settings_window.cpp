/*
 * Lists the settings pages as menu items, each tied to the window id it opens, and turns keys into
 * moves of the selection or calls to the GUI controller. The index lives here in selected_, while
 * the menu draws the rows and reports which areas changed.
 */
#include "panel/windows/settings_window.h"

namespace VelClient {

SettingsWindow::SettingsWindow(IGuiController& gui) : IWindow(gui), menu_(gui.GetScreen(), kTitle) {
  menu_.AddItem(L"ID устройства", WindowID::DeviceId);
  menu_.AddItem(L"Версии ПО", WindowID::DeviceVersion);
  menu_.AddItem(L"Сеть - устройство", WindowID::DevNetSettings);
  menu_.AddItem(L"Сеть - сервер A", WindowID::ServerNetSettingsA);
  menu_.AddItem(L"Сеть - сервер B", WindowID::ServerNetSettingsB);
  menu_.AddItem(L"DECT", WindowID::Dect);
  menu_.AddItem(L"Управление", WindowID::Control);
}

SettingsWindow::~SettingsWindow() = default;

// Leaves selected_ alone, so the same object shown again keeps its place in the list.
void SettingsWindow::Show() {
  menu_.Redraw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void SettingsWindow::OnButtonAction(Contact contact, Action action) {
  if (action != Action::Pressed) return;
  switch (contact) {
    case Contact::Up:
      ItemSelect(false);
      break;
    case Contact::Down:
      ItemSelect(true);
      break;
    case Contact::Left:
      static_cast<void>(gui_.CloseWindow());
      break;
    case Contact::Right:
    case Contact::Enter:
      ItemAccept();
      break;
    default:
      break;
  }
}

void SettingsWindow::ItemSelect(bool down) {
  unsigned const count = menu_.GetItemsCount();
  // Without this check, moving up in an empty list would compute 0 - 1 in unsigned arithmetic.
  if (count == 0) return;
  if (down)
    selected_ = selected_ + 1 >= count ? 0 : selected_ + 1;
  else
    selected_ = selected_ == 0 ? count - 1 : selected_ - 1;
  // With seven items, down from 6 gives 0 and up from 0 gives 6. The menu returns up to two areas
  // to send, and empty ones are skipped.
  auto const [first, second] = menu_.SelectItem(selected_);
  if (!first.Empty()) gui_.UpdateScreenArea(first);
  if (!second.Empty()) gui_.UpdateScreenArea(second);
}

void SettingsWindow::ItemAccept() {
  WindowID const target = menu_.GetRelWindow();
  // Id 0 stands for no target, and nothing is opened.
  if (target != WindowID{0}) static_cast<void>(gui_.OpenWindow(target));
}

}  // namespace VelClient
