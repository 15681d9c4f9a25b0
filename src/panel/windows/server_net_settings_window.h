#pragma once
// The network page of server A (window ServerNetSettingsA) or B (any other
// id): its two addresses and its TCP port from "ConnectionInfo0". An
// address row's name is inverted from the moment its address changes or
// its link goes down until a link to exactly that address and port comes
// up; the port row's name is inverted while the port is not 1 to 65535.
//
//   auto page = std::make_unique<VelClient::ServerNetSettingsWindow>(
//       gui, brain, VelClient::WindowID::ServerNetSettingsB);
//
// Thread contract: the event-queue thread (server link events and store
// notifications arrive there).

#include <string>

#include "device/brain/device_brain.h"
#include "panel/windows/net_settings_window.h"
#include "panel/windows/page_links.h"

namespace VelClient {

struct ConnectionInfo;

class ServerNetSettingsWindow : public NetSettingsWindow {
 public:
  static constexpr wchar_t kTitlePrefix[] = L"Сеть - сервер ";

  ServerNetSettingsWindow(IGuiController& gui, IDeviceBrain& brain, WindowID id);
  ~ServerNetSettingsWindow() override;

  // This page's server's addresses and port (in decimal).
  void GetAddrValues(ConnectionInfo const& info, std::wstring& address, std::wstring& address2,
                     std::wstring& port) const;
  // A number from 1 to 65535.
  static bool IsPortCorrect(std::wstring const& text);
  // Row `index`'s name inverted (on) or normal, drawn and sent when it
  // changes.
  void HighlightEntry(unsigned index, bool on);

 private:
  bool IsServerA() const { return GetWindowId() == WindowID::ServerNetSettingsA; }
  void OnConnectionInfoChanged(PageLinks::Changes const& changes);
  void OnServerLinkStateChanged(Sync::Event const& event);

  PageLinks links_;
};

}  // namespace VelClient
