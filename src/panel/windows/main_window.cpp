/*
 * Turns store changes, server link events and audio meter readings into the look of eighteen
 * buttons and a frame, and turns keys into cursor moves or page openings. Two kinds of state drive
 * it: cursor_, and the channel mask with the configured link count, both read from the store once
 * at construction and then updated by the callbacks registered in links_. Button state changes
 * even while the page is hidden, but drawing goes through Send(), which does nothing then. Show()
 * later draws the whole page from that state.
 */
#include "panel/windows/main_window.h"

#include <optional>
#include <utility>

#include "device/jsonclient/server_tcp_events.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "intercom/timer/timer_manager.h"

namespace VelClient {

namespace {

using DotMatrix::Graphics::Color;
using DotMatrix::Graphics::Rectangle;
using Contact = IWindow::Contact;

constexpr unsigned kGridRows = 4;
constexpr unsigned kGridColumns = 4;

// Indices run down each column first. Index 5 is column 1, row 1, so its button starts at x 28, y
// 17. The grid ends at x 105 and y 62, just left of the two tall buttons at x 106.
Rectangle AbonentButtonRect(unsigned index) {
  int const column = static_cast<int>(index / kGridRows), row = static_cast<int>(index % kGridRows);
  return {2 + 26 * column, 2 + 15 * row, 25, 15};
}

// The mask counts channels from 0 while the label counts from 1: with mask 0x5, indices 0 and 2
// show "1" and "3", and the other grid buttons show "X".
std::wstring AbonentLabel(unsigned index, std::uint32_t mask) {
  return (mask >> index & 1u) != 0 ? std::to_wstring(index + 1) : std::wstring(L"X");
}

// Where the cursor goes from `from` for an arrow key; empty when the key
// does something else there (or nothing).
std::optional<unsigned> CursorTarget(unsigned from, Contact contact) {
  if (from == MainWindow::kSettingsButton || from == MainWindow::kServiceButton) {
    bool const settings = from == MainWindow::kSettingsButton;
    switch (contact) {
      case Contact::Up:
      case Contact::Down:
        return settings ? MainWindow::kServiceButton : MainWindow::kSettingsButton;
      // These are the top cells of the halves in the last column: 12 is column 3, row 0, and 14 is
      // column 3, row 2. Left from a tall button therefore lands beside it, whichever row the
      // cursor came from.
      case Contact::Left:
        return settings ? 12u : 14u;
      default:
        return std::nullopt;
    }
  }
  unsigned const column = from / kGridRows, row = from % kGridRows;
  // The last two columns' right-hand neighbours and the first column's
  // left-hand ones are the two tall buttons, by half.
  unsigned const side = row < 2 ? MainWindow::kSettingsButton : MainWindow::kServiceButton;
  switch (contact) {
    case Contact::Up:
      // Wrapping stays inside the column: Up from 4 gives 7, and Down from 7 gives 4.
      return row > 0 ? from - 1 : from + (kGridRows - 1);
    case Contact::Down:
      return row < kGridRows - 1 ? from + 1 : from - (kGridRows - 1);
    case Contact::Left:
      // A neighbour in the same row is kGridRows indices away, so Left from 6 gives 2. Left from 2
      // leaves the grid and, being in row 2, gives the service button.
      return column > 0 ? from - kGridRows : side;
    case Contact::Right:
      return column < kGridColumns - 1 ? from + kGridRows : side;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The stored mask must be read before the buttons are built, because their first labels come from
// it. Without a stored record the initial mask stays, with only channel 16 active. The frame
// starts white to match connected_ being false.
MainWindow::MainWindow(IGuiController& gui, IDeviceBrain& brain, IAudioManagerView& audio,
                       LinkCounter activeLinks)
    : IWindow(gui),
      brain_(brain),
      audio_(audio),
      activeLinks_(std::move(activeLinks)),
      frame_(gui.GetScreen(), gui.GetScreen().screenRect),
      links_(brain.GetCore()) {
  frame_.SetBorderColor(Color::White);
  auto const& store = brain_.GetCore().GetDirectStorage();
  if (auto const state =
          DeviceStateValue::Cast(store->GetAnyTypeValue(IDeviceBrain::GetDeviceStateStorageKey())))
    channelMask_ = state->rtp_act_chan_mask;
  if (auto const info = ConnectionInfoValue::Cast(
          store->GetAnyTypeValue(IDeviceBrain::GetConnectionInfoStorageKey())))
    CountConnections(*info);
  links_.OnChange(IDeviceBrain::GetDeviceStateStorageKey(),
                  [this](PageLinks::Changes const& changes) { OnDeviceStateChanged(changes); });
  links_.OnChange(IDeviceBrain::GetConnectionStateStorageKey(),
                  [this](PageLinks::Changes const& changes) { OnConnectionStateChanged(changes); });
  links_.OnChange(IDeviceBrain::GetConnectionInfoStorageKey(),
                  [this](PageLinks::Changes const& changes) { OnConnectionInfoChanged(changes); });
  links_.OnEvent(Sync::kTimerEventId, [this](Sync::Event const&) { IndicateSignals(); });
  links_.OnEvent(ServerTcpConnectEvent::kEventId,
                 [this](Sync::Event const&) { OnServerLinkChanged(); });
  links_.OnEvent(ServerTcpDisconnectEvent::kEventId,
                 [this](Sync::Event const&) { OnServerLinkChanged(); });
  IScreen& screen = gui.GetScreen();
  for (unsigned i = 0; i < kAbonentButtons; ++i)
    buttons_.push_back(
        std::make_unique<Button>(screen, AbonentButtonRect(i), AbonentLabel(i, channelMask_)));
  // The position in buttons_ is the button's identity: these two must follow the sixteen grid
  // buttons to get the indices kSettingsButton and kServiceButton.
  buttons_.push_back(std::make_unique<Button>(screen, Rectangle{106, 2, 20, 30}, L"Н"));
  buttons_.push_back(std::make_unique<Button>(screen, Rectangle{106, 32, 20, 30}, L"В"));
  buttons_[kSettingsButton]->SetInnerBorderEnabled(true);
  buttons_[kServiceButton]->SetInnerBorderEnabled(true);
  buttons_[kSettingsButton]->Highlight(true);
  buttons_[kServiceButton]->Highlight(false);
}

// links_ is the last member declared, so it is destroyed first. The callbacks capture this and use
// the buttons and the frame, so they have to be dropped before those go.
MainWindow::~MainWindow() = default;

void MainWindow::Send(RectArea& control) {
  // A hidden page draws nothing: the screen holds the page on top, and a
  // button drawn over it would reach the panel with that page's next area.
  if (!IsActive()) return;
  control.Redraw();
  gui_.UpdateScreenArea(control.GetRectangle());
}

void MainWindow::Show() {
  frame_.Redraw();
  // The cursor border is only set here, not sent, since the whole screen is sent once at the end.
  SelectButton(true, false);
  for (auto const& button : buttons_) button->Redraw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

// Right has two meanings: on a tall button it opens something, on a grid button it falls through
// to MoveCursor(). Enter never moves the cursor. After the two tall-button branches cursor_ is
// below 16, so it serves directly as the channel number.
void MainWindow::OnButtonAction(Contact contact, Action action) {
  if (action != Action::Pressed) return;
  if (contact == Contact::Right || contact == Contact::Enter) {
    if (cursor_ == kSettingsButton) {
      static_cast<void>(gui_.OpenWindow(WindowID::Settings));
      return;
    }
    if (cursor_ == kServiceButton) {
      // Right gives the service view of the own channel whatever the mask
      // says; Enter its abonent view, only while it is active.
      if (contact == Contact::Right)
        gui_.SetActiveAbonent(kLocalChannel, 2);
      else if (IsChannelActive(kLocalChannel))
        gui_.SetActiveAbonent(kLocalChannel, 1);
      return;
    }
    if (contact == Contact::Enter) {
      if (IsChannelActive(cursor_)) gui_.SetActiveAbonent(cursor_, 1);
      return;
    }
  }
  MoveCursor(contact);
}

void MainWindow::MoveCursor(Contact contact) {
  std::optional<unsigned> const target = CursorTarget(cursor_, contact);
  if (!target) return;
  // SelectButton() works on whatever cursor_ names, so the old button must lose its border before
  // cursor_ changes.
  SelectButton(false, true);
  cursor_ = *target;
  SelectButton(true, true);
}

void MainWindow::SelectButton(bool select, bool redraw) {
  Button& button = *buttons_[cursor_];
  if (button.IsOuterBorderEnabled() != select) button.SetOuterBorderEnabled(select);
  if (redraw) Send(button);
}

// The range test comes first and keeps the shift below the mask's 32 bits. Mask 0x10001 makes
// channels 0 and 16 active.
bool MainWindow::IsChannelActive(unsigned channel) const {
  return channel <= kLocalChannel && (channelMask_ >> channel & 1u) != 0;
}

void MainWindow::UpdateAbonentButtons() {
  for (unsigned i = 0; i < kAbonentButtons; ++i) {
    std::wstring const label = AbonentLabel(i, channelMask_);
    // Only buttons whose text changes are sent: going from mask 0x1 to 0x3 redraws button 1 alone.
    if (buttons_[i]->GetText() == label) continue;
    buttons_[i]->SetText(label);
    Send(*buttons_[i]);
  }
}

// Each server counts for up to two links and the port plays no part. Server A with both addresses
// and server B with one give 3.
void MainWindow::UpdateMaxConnections(std::vector<AddrData> const& servers) {
  std::uint32_t count = 0;
  for (AddrData const& server : servers)
    count += (server.address.empty() ? 0 : 1) + (server.address2.empty() ? 0 : 1);
  maxConnections_ = count;
}

void MainWindow::CountConnections(ConnectionInfo const& info) {
  UpdateMaxConnections({{info.server_ip_addr, info.server_ip_addr2, info.server_tcp_port},
                        {info.server_b_ip_addr, info.server_b_ip_addr2, info.server_b_tcp_port}});
}

// Called for every channel on each timer event, so both branches return early when the button
// already looks right. Otherwise sixteen areas would be sent on each tick.
void MainWindow::IndicateAbonentSignal(unsigned index, bool active, bool overload) {
  if (index >= kAbonentButtons) return;
  Button& button = *buttons_[index];
  if (!active) {
    if (!button.IsHighlighted() && !button.IsInnerBorderEnabled()) return;
    button.Highlight(false);
    button.SetInnerBorderEnabled(false);
  } else {
    if (button.IsInnerBorderEnabled() && button.IsHighlighted() == overload) return;
    button.Highlight(overload);
    button.SetInnerBorderEnabled(true);
  }
  Send(button);
}

// A direction's peak counts only when that direction is not silent, so overload implies an active
// channel. A silent input with an output peak equal to the overflow level gives a framed, inverted
// button.
void MainWindow::IndicateSignals() {
  if (!IsActive()) return;
  float const overflow = audio_.GetOverflowLevel();
  for (unsigned i = 0; i < kAbonentButtons; ++i) {
    bool const inSilent = audio_.IsInputChannelSilent(i);
    bool const outSilent = audio_.IsOutputChannelSilent(i);
    bool const overload = (!inSilent && audio_.GetInputMaxPeakLevel(i) >= overflow) ||
                          (!outSilent && audio_.GetOutputMaxPeakLevel(i) >= overflow);
    IndicateAbonentSignal(i, !inSilent || !outSilent, overload);
  }
}

void MainWindow::RedrawButton(unsigned index) {
  if (index < buttons_.size()) Send(*buttons_[index]);
}

void MainWindow::RedrawSettingsButton(bool on) {
  buttons_[kSettingsButton]->Highlight(on);
  Send(*buttons_[kSettingsButton]);
}

// A counter given to the constructor takes precedence. The cast yields null both for an absent
// controller and for one of another type, and either counts as no links.
unsigned MainWindow::ActiveConnections() const {
  if (activeLinks_) return activeLinks_();
  auto* const controller =
      dynamic_cast<ServerMessageController*>(brain_.FindController(ControllerId::ServerMessages));
  return controller != nullptr ? controller->GetActiveConnectionsCount() : 0;
}

void MainWindow::OnServerLinkChanged() {
  unsigned const count = ActiveConnections();
  // With 3 configured addresses and 2 links up the button is inverted, and the third link clears
  // it. With no address configured it stays inverted, although 0 would equal 0.
  bool const on = maxConnections_ == 0 || count != maxConnections_;
  if (buttons_[kSettingsButton]->IsHighlighted() != on) RedrawSettingsButton(on);
}

void MainWindow::OnDeviceStateChanged(PageLinks::Changes const& changes) {
  auto const after = PageLinks::NewValue<DeviceStateValue>(changes);
  // A deleted or mistyped record leaves the last known mask in force. A missing old value is
  // treated as a change, so a newly created record is applied.
  if (!after) return;
  auto const before = PageLinks::OldValue<DeviceStateValue>(changes);
  if (before && before->rtp_act_chan_mask == after->rtp_act_chan_mask) return;
  channelMask_ = after->rtp_act_chan_mask;
  UpdateAbonentButtons();
}

void MainWindow::OnConnectionStateChanged(PageLinks::Changes const& changes) {
  auto const after = PageLinks::NewValue<ConnectionStateValue>(changes);
  if (!after || after->connected_to_server == connected_) return;
  frame_.SetBorderColor(after->connected_to_server ? Color::Black : Color::White);
  connected_ = after->connected_to_server;
  // The frame spans the screen and the buttons lie inside it, so the whole page is drawn again
  // instead of the frame alone.
  if (IsActive()) Show();
}

void MainWindow::OnConnectionInfoChanged(PageLinks::Changes const& changes) {
  if (auto const info = PageLinks::NewValue<ConnectionInfoValue>(changes)) CountConnections(*info);
}

}  // namespace VelClient
