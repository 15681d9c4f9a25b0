/*
 * Shows the build, its date, the hardware and the panel version from one stored record on four
 * fixed lines. Show reads the record anew, sets the texts, draws them on the cleared screen and
 * then passes the whole screen on in one update.
 */
#include "panel/windows/device_version_window.h"

#include <string>

#include "intercom/settings/storage_types.h"
#include "panel/windows/menu_navigation.h"
#include "panel/windows/window_store.h"

namespace VelClient {

namespace {
DotMatrix::Graphics::Rectangle LineRectangle(int index) { return {2, 14 + 11 * index, 124, 10}; }
}  // namespace

DeviceVersionWindow::DeviceVersionWindow(IGuiController& gui, IDeviceBrain& brain)
    : IWindow(gui),
      brain_(brain),
      title_(gui.GetScreen(), {0, 0, 128, 12}, kTitle, Font::Type::Normal),
      lines_{Label(gui.GetScreen(), LineRectangle(0)), Label(gui.GetScreen(), LineRectangle(1)),
             Label(gui.GetScreen(), LineRectangle(2)), Label(gui.GetScreen(), LineRectangle(3))} {
  title_.SetAlign(Font::Align::Center, Font::Align::Center);
}

DeviceVersionWindow::~DeviceVersionWindow() = default;

void DeviceVersionWindow::Show() {
  gui_.GetScreen().Clear();
  auto const version = ReadStored<Velmora::Core::DeviceVersionValue>(
      brain_, IDeviceBrain::GetDeviceVersionStorageKey());
  if (version) {
    lines_[0].SetText(L"Build: " + version->BuildVersion);
    lines_[1].SetText(version->BuildDate);
    lines_[2].SetText(L"Hardware: " + version->HwFirmware);
    // The panel pads its version answer with NUL bytes, which are stored as
    // they came; only the text before them is the version.
    std::wstring const panel = version->FpFirmware.substr(0, version->FpFirmware.find(L'\0'));
    // Without a NUL, find returns npos and substr keeps the whole text; a version that is empty or
    // begins with NUL is shown as a dash.
    lines_[3].SetText(L"Panel: " + (panel.empty() ? L"-" : panel));
  } else {
    // Only the first line is set here; the other three keep the text they had.
    lines_[0].SetText(kNoRecord);
  }
  title_.Redraw();
  for (Label& line : lines_) line.Redraw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

void DeviceVersionWindow::OnButtonAction(Contact contact, Action action) {
  if (IsPressed(action) && contact == Contact::Left) static_cast<void>(gui_.CloseWindow());
}

}  // namespace VelClient
