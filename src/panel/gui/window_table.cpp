/*
 * Builds the device's table of page makers, one closure per window id, and constructs no page
 * itself. Three templates cover the usual constructor shapes: the controller alone, the controller
 * and the brain, or those two and the audio view. The server network page also has to be told
 * which of two ids it serves, so its makers are written out. The closures carry pointers to the
 * caller's brain and view, which are dereferenced only when a page is made.
 */
#include "panel/gui/window_table.h"

#include <memory>

#include "panel/windows/control_window.h"
#include "panel/windows/dect_device_version_window.h"
#include "panel/windows/dect_reg_list_window.h"
#include "panel/windows/dect_reg_mode_window.h"
#include "panel/windows/dect_unit_reg_list_window.h"
#include "panel/windows/dect_window.h"
#include "panel/windows/dev_net_settings_window.h"
#include "panel/windows/device_id_window.h"
#include "panel/windows/device_version_window.h"
#include "panel/windows/main_window.h"
#include "panel/windows/screen_saver_window.h"
#include "panel/windows/server_net_settings_window.h"
#include "panel/windows/settings_window.h"
#include "panel/windows/signal_level_window.h"

namespace VelClient {

namespace {

// A page built from the controller alone, with the brain, or with the
// brain and the audio view.
template <class W>
GuiController::WindowMaker Plain() {
  return [](IGuiController& gui) { return std::make_unique<W>(gui); };
}
template <class W>
GuiController::WindowMaker WithBrain(IDeviceBrain* brain) {
  // The pointer is copied into the closure, so nothing refers to this function's parameter once it
  // has returned.
  return [brain](IGuiController& gui) { return std::make_unique<W>(gui, *brain); };
}
template <class W>
GuiController::WindowMaker WithAudio(IDeviceBrain* brain, IAudioManagerView* audio) {
  return [brain, audio](IGuiController& gui) { return std::make_unique<W>(gui, *brain, *audio); };
}

}  // namespace

GuiController::WindowMakers DeviceWindowMakers(IDeviceBrain& brain, IAudioManagerView& audio) {
  GuiController::WindowMakers makers;
  // These two locals end with this function; the makers keep copies of the pointers, which still
  // lead to the caller's objects.
  IDeviceBrain* const b = &brain;
  IAudioManagerView* const a = &audio;
  makers[WindowID::Main] = WithAudio<MainWindow>(b, a);
  makers[WindowID::Settings] = Plain<SettingsWindow>();
  makers[WindowID::DeviceId] = WithBrain<DeviceIdWindow>(b);
  makers[WindowID::DeviceVersion] = WithBrain<DeviceVersionWindow>(b);
  makers[WindowID::DevNetSettings] = WithBrain<DevNetSettingsWindow>(b);
  // One class serves both ids. The closure copies id, because the loop variable is gone when the
  // maker runs, and hands it to the page: the maker stored under ServerNetSettingsB builds a page
  // that is given ServerNetSettingsB.
  for (WindowID id : {WindowID::ServerNetSettingsA, WindowID::ServerNetSettingsB})
    makers[id] = [b, id](IGuiController& gui) {
      return std::make_unique<ServerNetSettingsWindow>(gui, *b, id);
    };
  makers[WindowID::SignalLevel] = WithAudio<SignalLevelWindow>(b, a);
  makers[WindowID::Dect] = Plain<DectWindow>();
  makers[WindowID::DectRegMode] = WithAudio<DectRegModeWindow>(b, a);
  makers[WindowID::DectRegList] = WithBrain<DectRegListWindow>(b);
  makers[WindowID::DectUnitRegList] = WithBrain<DectUnitRegListWindow>(b);
  makers[WindowID::Control] = Plain<ControlWindow>();
  makers[WindowID::DectDeviceVersion] = WithBrain<DectDeviceVersionWindow>(b);
  makers[WindowID::ScreenSaver] = WithBrain<ScreenSaverWindow>(b);
  return makers;
}

}  // namespace VelClient
