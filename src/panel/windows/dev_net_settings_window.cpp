/*
 * Fills three rows with the device's two addresses and its RTP port, first from the stored
 * connection record and then on each change of it. SetValues reports which rows it set, so a
 * change sends only those rows; the constructor drops the flags and sends nothing itself.
 */
#include "panel/windows/dev_net_settings_window.h"

#include <string>

#include "device/records/device_values.h"

namespace VelClient {

DevNetSettingsWindow::DevNetSettingsWindow(IGuiController& gui, IDeviceBrain& brain)
    : NetSettingsWindow(gui, WindowID::DevNetSettings), links_(brain.GetCore()) {
  SetTitle(kTitle);
  // Rows count from 0, so this relabels the third one, which SetValues fills with the port.
  Name(2).SetText(L"RTP:");
  if (auto const info =
          ConnectionInfoValue::Cast(brain.GetCore().GetDirectStorage()->GetAnyTypeValue(
              IDeviceBrain::GetConnectionInfoStorageKey()))) {
    bool set[kEntries] = {};
    SetValues(*info, set);
  }
  links_.OnChange(IDeviceBrain::GetConnectionInfoStorageKey(),
                  [this](PageLinks::Changes const& changes) { OnConnectionInfoChanged(changes); });
}

DevNetSettingsWindow::~DevNetSettingsWindow() = default;

void DevNetSettingsWindow::SetValues(ConnectionInfo const& info, bool (&set)[kEntries]) {
  set[0] = SetValue(0, info.self_ip_addr);
  set[1] = SetValue(1, info.self_ip_addr2);
  set[2] = SetValue(2, std::to_wstring(info.self_rtp_port));
}

void DevNetSettingsWindow::OnConnectionInfoChanged(PageLinks::Changes const& changes) {
  auto const info = PageLinks::NewValue<ConnectionInfoValue>(changes);
  // A change without a new value leaves the rows as they were.
  if (!info) return;
  bool set[kEntries] = {};
  SetValues(*info, set);
  for (unsigned i = 0; i < kEntries; ++i)
    if (set[i]) Send(Value(i));
}

}  // namespace VelClient
