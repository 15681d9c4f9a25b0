/*
 * Draws a title and one text line per audio board record of the stored device state. The
 * constructor fixes the number of lines from the state it reads; Show reads the state again and
 * fills only the lines that both the page and the new record have. Boards added later therefore
 * appear only on a page built anew.
 */
#include "panel/windows/dect_device_version_window.h"

#include <algorithm>

#include "device/records/device_values.h"
#include "panel/windows/menu_navigation.h"
#include "panel/windows/window_store.h"

namespace VelClient {

DectDeviceVersionWindow::DectDeviceVersionWindow(IGuiController& gui, IDeviceBrain& brain)
    : IWindow(gui),
      brain_(brain),
      title_(gui.GetScreen(), {0, 0, 128, 12}, kTitle, Font::Type::Normal) {
  title_.SetAlign(Font::Align::Center, Font::Align::Center);
  auto const state = ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
  std::size_t const boards = state ? state->audio_board_info.size() : 0;
  // Lines past the screen's bottom would smear its last row.
  std::size_t const count = std::min<std::size_t>(boards, kMaxLines);
  lines_.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    lines_.emplace_back(gui.GetScreen(),
                        DotMatrix::Graphics::Rectangle{2, 14 + 11 * static_cast<int>(i), 124, 10},
                        std::wstring(), Font::Type::Normal);
}

DectDeviceVersionWindow::~DectDeviceVersionWindow() = default;

void DectDeviceVersionWindow::Show() {
  gui_.GetScreen().Clear();
  auto const state = ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
  if (state) {
    // When the record now holds fewer boards than the page has lines, the extra lines are not
    // redrawn on the cleared screen.
    for (std::size_t i = 0; i < lines_.size() && i < state->audio_board_info.size(); ++i) {
      std::wstring const& version = state->audio_board_info[i].FirmwareVersion;
      lines_[i].SetText(L"DECT board: " + (version.empty() ? std::wstring(L"-") : version));
      lines_[i].Redraw();
    }
  }
  title_.Redraw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DectDeviceVersionWindow::OnButtonAction(Contact contact, Action action) {
  if (IsPressed(action) && contact == Contact::Left) static_cast<void>(gui_.CloseWindow());
}

}  // namespace VelClient
