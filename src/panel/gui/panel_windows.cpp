/*
 * Builds the table from which the GUI controller creates the panel's pages. No page exists yet
 * when the table is returned: each entry is a closure that constructs one from the controller it
 * is called with and, where the page needs them, the brain or the brain and the audio view. An id
 * that is not assigned here gets no maker from this table.
 */
#include "panel/gui/panel_windows.h"

#include <memory>

#include "panel/windows/control_window.h"
#include "panel/windows/dect_device_version_window.h"
#include "panel/windows/dect_reg_list_window.h"
#include "panel/windows/dect_reg_mode_window.h"
#include "panel/windows/dect_unit_reg_list_window.h"
#include "panel/windows/dect_window.h"
#include "panel/windows/device_id_window.h"
#include "panel/windows/device_version_window.h"
#include "panel/windows/screen_saver_window.h"
#include "panel/windows/signal_level_window.h"

namespace VelClient {

namespace {

// A maker of a page built from the controller and the brain.
template <class W>
GuiController::WindowMaker WithBrain(IDeviceBrain& brain) {
  // Refers to the caller's brain itself, not to the parameter, so the closure stays valid after
  // this function returns, for as long as the brain lives.
  return [&brain](IGuiController& gui) { return std::make_unique<W>(gui, brain); };
}

}  // namespace

GuiController::WindowMakers MakePanelWindows(IDeviceBrain& brain, IAudioManagerView& audio) {
  GuiController::WindowMakers makers;
  makers[WindowID::DeviceId] = WithBrain<DeviceIdWindow>(brain);
  makers[WindowID::DeviceVersion] = WithBrain<DeviceVersionWindow>(brain);
  makers[WindowID::Dect] = [](IGuiController& gui) { return std::make_unique<DectWindow>(gui); };
  // Written out because WithBrain passes only the controller and the brain, while this page's
  // constructor also takes the audio view.
  makers[WindowID::DectRegMode] = [&brain, &audio](IGuiController& gui) {
    return std::make_unique<DectRegModeWindow>(gui, brain, audio);
  };
  makers[WindowID::DectRegList] = WithBrain<DectRegListWindow>(brain);
  makers[WindowID::DectUnitRegList] = WithBrain<DectUnitRegListWindow>(brain);
  makers[WindowID::DectDeviceVersion] = WithBrain<DectDeviceVersionWindow>(brain);
  makers[WindowID::Control] = [](IGuiController& gui) {
    return std::make_unique<ControlWindow>(gui);
  };
  makers[WindowID::SignalLevel] = [&brain, &audio](IGuiController& gui) {
    return std::make_unique<SignalLevelWindow>(gui, brain, audio);
  };
  makers[WindowID::ScreenSaver] = WithBrain<ScreenSaverWindow>(brain);
  return makers;
}

}  // namespace VelClient
