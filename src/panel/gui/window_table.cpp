#include "panel/gui/window_table.h"

#include <memory>

#include "panel/windows/dev_net_settings_window.h"
#include "panel/windows/main_window.h"
#include "panel/windows/server_net_settings_window.h"
#include "panel/windows/settings_window.h"

namespace VelClient {

GuiController::WindowMakers DeviceWindowMakers(IDeviceBrain& brain, IAudioManagerView& audio) {
  GuiController::WindowMakers makers;
  IDeviceBrain* const b = &brain;
  IAudioManagerView* const a = &audio;
  makers[WindowID::Main] = [b, a](IGuiController& gui) {
    return std::make_unique<MainWindow>(gui, *b, *a);
  };
  makers[WindowID::Settings] = [](IGuiController& gui) {
    return std::make_unique<SettingsWindow>(gui);
  };
  makers[WindowID::DevNetSettings] = [b](IGuiController& gui) {
    return std::make_unique<DevNetSettingsWindow>(gui, *b);
  };
  for (WindowID id : {WindowID::ServerNetSettingsA, WindowID::ServerNetSettingsB})
    makers[id] = [b, id](IGuiController& gui) {
      return std::make_unique<ServerNetSettingsWindow>(gui, *b, id);
    };
  return makers;
}

}  // namespace VelClient
