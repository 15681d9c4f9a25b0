/*
 * Shows the connection settings of one server in three rows, two addresses and a port, and keeps
 * them in step with the stored record and with the server links. The constructor fills the rows
 * first and subscribes afterwards. From then on record changes rewrite the rows, while link events
 * change just the inversion of the address names. Link events are matched against the text now in
 * the rows, so the shown values double as the state of the page.
 */
#include "panel/windows/server_net_settings_window.h"

#include <cstdint>

#include "base/text/num_format.h"
#include "device/jsonclient/server_tcp_events.h"
#include "device/records/device_values.h"

namespace VelClient {

namespace {

using DotMatrix::Graphics::Color;

// The connection of a server link event (3 or 4); null for an event
// without one.
std::shared_ptr<Network::IJsonTcpConnect> LinkOf(Sync::Event const& event) {
  if (auto const* up = dynamic_cast<ServerTcpConnectEvent const*>(&event))
    return up->GetConnection();
  if (auto const* down = dynamic_cast<ServerTcpDisconnectEvent const*>(&event))
    return down->GetConnection();
  return nullptr;
}

}  // namespace

ServerNetSettingsWindow::ServerNetSettingsWindow(IGuiController& gui, IDeviceBrain& brain,
                                                 WindowID id)
    : NetSettingsWindow(gui, id), links_(brain.GetCore()) {
  SetTitle(kTitlePrefix + std::wstring(IsServerA() ? L"A" : L"B"));
  Name(2).SetText(L"TCP:");
  if (auto const info =
          ConnectionInfoValue::Cast(brain.GetCore().GetDirectStorage()->GetAnyTypeValue(
              IDeviceBrain::GetConnectionInfoStorageKey()))) {
    std::wstring address, address2, port;
    GetAddrValues(*info, address, address2, port);
    SetValue(0, address);
    SetValue(1, address2);
    SetValue(2, port);
    // An invalid port is flagged here when at least one address is set; a record with two empty
    // addresses leaves the port name normal.
    if ((!address.empty() || !address2.empty()) && !IsPortCorrect(port)) HighlightEntry(2, true);
  }
  links_.OnChange(IDeviceBrain::GetConnectionInfoStorageKey(),
                  [this](PageLinks::Changes const& changes) { OnConnectionInfoChanged(changes); });
  for (unsigned event : {ServerTcpConnectEvent::kEventId, ServerTcpDisconnectEvent::kEventId})
    links_.OnEvent(event, [this](Sync::Event const& e) { OnServerLinkStateChanged(e); });
}

ServerNetSettingsWindow::~ServerNetSettingsWindow() = default;

void ServerNetSettingsWindow::GetAddrValues(ConnectionInfo const& info, std::wstring& address,
                                            std::wstring& address2, std::wstring& port) const {
  bool const a = IsServerA();
  address = a ? info.server_ip_addr : info.server_b_ip_addr;
  address2 = a ? info.server_ip_addr2 : info.server_b_ip_addr2;
  // A port of 0 becomes the text "0", which IsPortCorrect refuses.
  port = std::to_wstring(a ? info.server_tcp_port : info.server_b_tcp_port);
}

bool ServerNetSettingsWindow::IsPortCorrect(std::wstring const& text) {
  std::uint32_t port = 0;
  // Text that does not parse counts as incorrect. 1 and 65535 pass, 0 and 65536 do not.
  return cmn::str2uint(port, text.c_str()) && port >= 1 && port <= 65535;
}

void ServerNetSettingsWindow::HighlightEntry(unsigned index, bool on) {
  if (index >= kEntries) return;
  Label& name = Name(index);
  Color const background = on ? Color::White : Color::Black;
  Color const text = on ? Color::Black : Color::White;
  // Returning when the colours are already in place keeps repeated link events from sending the
  // same row again.
  if (name.GetBackgroundColor() == background || name.GetTextColor() == text) return;
  name.SetBackgroundColor(background);
  name.SetTextColor(text);
  Send(name);
}

void ServerNetSettingsWindow::OnConnectionInfoChanged(PageLinks::Changes const& changes) {
  auto const info = PageLinks::NewValue<ConnectionInfoValue>(changes);
  if (!info) return;
  std::wstring texts[kEntries];
  GetAddrValues(*info, texts[0], texts[1], texts[2]);
  bool set[kEntries] = {};
  for (unsigned row = 0; row < 2; ++row) {
    // Unchanged rows are skipped, so a new record with the same address keeps the row's link
    // highlight.
    if (Value(row).GetText() == texts[row]) continue;
    // A new address has no link until one to it comes up.
    HighlightEntry(row, true);
    set[row] = SetValue(row, texts[row]);
  }
  if (Value(2).GetText() != texts[2]) {
    HighlightEntry(2, !IsPortCorrect(texts[2]));
    set[2] = SetValue(2, texts[2]);
  }
  for (unsigned i = 0; i < kEntries; ++i)
    if (set[i]) Send(Value(i));
}

void ServerNetSettingsWindow::OnServerLinkStateChanged(Sync::Event const& event) {
  auto const link = LinkOf(event);
  if (!link) return;
  std::wstring const remote = link->GetRemoteAddr();
  bool const on = event.GetEventId() != ServerTcpConnectEvent::kEventId;
  std::wstring const port = L":" + Value(2).GetText();
  // The remote end is compared as one text, address, colon, port: with port 5000 the row must read
  // exactly what stands before ":5000". Both rows are tested, so two rows with the same address
  // change together.
  if (remote == Value(0).GetText() + port) HighlightEntry(0, on);
  if (remote == Value(1).GetText() + port) HighlightEntry(1, on);
}

}  // namespace VelClient
