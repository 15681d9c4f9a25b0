/*
 * Draws a title and, below it, the device's id from the stored device info. Show clears the
 * screen, redraws both labels and only then passes the whole screen on in one update. The id is
 * read at every Show, so a record stored later appears the next time the page is drawn.
 */
#include "panel/windows/device_id_window.h"

#include "device/records/device_values.h"
#include "panel/windows/menu_navigation.h"
#include "panel/windows/window_store.h"

namespace VelClient {

DeviceIdWindow::DeviceIdWindow(IGuiController& gui, IDeviceBrain& brain)
    : IWindow(gui),
      brain_(brain),
      title_(gui.GetScreen(), {0, 0, 128, 12}, kTitle, Font::Type::Normal),
      id_(gui.GetScreen(), {0, 12, 128, 52}, kUnknownId, Font::Type::Big) {
  title_.SetAlign(Font::Align::Center, Font::Align::Center);
  id_.SetAlign(Font::Align::Center, Font::Align::Center);
}

DeviceIdWindow::~DeviceIdWindow() = default;

void DeviceIdWindow::Show() {
  gui_.GetScreen().Clear();
  title_.Redraw();
  DrawId();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DeviceIdWindow::DrawId() {
  auto const info = ReadStored<DeviceInfoValue>(brain_, IDeviceBrain::GetDeviceInfoStorageKey());
  // A missing record and an empty id both end in the placeholder.
  id_.SetText(info && !info->unique_unit_id.empty() ? info->unique_unit_id
                                                    : std::wstring(kUnknownId));
  id_.Redraw();
}

void DeviceIdWindow::OnButtonAction(Contact contact, Action action) {
  if (IsPressed(action) && contact == Contact::Left) static_cast<void>(gui_.CloseWindow());
}

}  // namespace VelClient
