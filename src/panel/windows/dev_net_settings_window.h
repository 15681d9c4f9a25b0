#pragma once
// The network page of the device itself: its first and second address and
// its RTP port, as "ConnectionInfo0" holds them now.
//
//   auto page = std::make_unique<VelClient::DevNetSettingsWindow>(gui, brain);
//
// Thread contract: the event-queue thread.

#include "device/brain/device_brain.h"
#include "panel/windows/net_settings_window.h"
#include "panel/windows/page_links.h"

namespace VelClient {

struct ConnectionInfo;

class DevNetSettingsWindow : public NetSettingsWindow {
 public:
  static constexpr wchar_t kTitle[] = L"Сеть - устройство";

  DevNetSettingsWindow(IGuiController& gui, IDeviceBrain& brain);
  ~DevNetSettingsWindow() override;

 private:
  void OnConnectionInfoChanged(PageLinks::Changes const& changes);
  // The values that differ from the record's are set; true for each row set.
  void SetValues(ConnectionInfo const& info, bool (&set)[kEntries]);

  PageLinks links_;
};

}  // namespace VelClient
