#include "panel/gui/panel_windows.h"

#include <memory>

#include "panel/windows/control_window.h"
#include "panel/windows/device_id_window.h"
#include "panel/windows/device_version_window.h"
#include "panel/windows/screen_saver_window.h"

namespace VelClient {

namespace {

// A maker of a page built from the controller and the brain.
template <class W>
GuiController::WindowMaker WithBrain(IDeviceBrain& brain) {
  return [&brain](IGuiController& gui) { return std::make_unique<W>(gui, brain); };
}

}  // namespace

GuiController::WindowMakers MakePanelWindows(IDeviceBrain& brain, IAudioManagerView& audio) {
  static_cast<void>(audio);
  GuiController::WindowMakers makers;
  makers[WindowID::DeviceId] = WithBrain<DeviceIdWindow>(brain);
  makers[WindowID::DeviceVersion] = WithBrain<DeviceVersionWindow>(brain);
  makers[WindowID::Control] = [](IGuiController& gui) {
    return std::make_unique<ControlWindow>(gui);
  };
  makers[WindowID::ScreenSaver] = WithBrain<ScreenSaverWindow>(brain);
  return makers;
}

}  // namespace VelClient
