// The settings menu and the three network pages over a controller played
// by the test: the menu's selection round the list and the page each item
// opens; the rows of the own and the server pages from the stored
// connection record, their selection frame, the inverted names of
// addresses without a link and of a bad port, and that a hidden page
// neither draws nor sends.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/jsonclient/server_tcp_events.h"
#include "net/sockets/tcp_sock_interfaces.h"
#include "panel/windows/dev_net_settings_window.h"
#include "panel/windows/server_net_settings_window.h"
#include "panel/windows/settings_window.h"
#include "panel_test_support.h"
#include "support/net/quiet_json_connection.h"
#include "window_test_support.h"

namespace {

using DotMatrix::Graphics::Color;
using DotMatrix::Graphics::Rectangle;
using panel_test::PageFixture;
using VelClient::DevNetSettingsWindow;
using VelClient::ServerNetSettingsWindow;
using VelClient::SettingsWindow;
using VelClient::WindowID;
using Contact = VelClient::IWindow::Contact;
using Action = VelClient::IWindow::Action;

// Sends one Pressed action straight to the page, bypassing the controller. The tests call
// OnButtonAction themselves where they need an action that is not Pressed.
void Press(VelClient::IWindow& page, Contact contact) {
  page.OnButtonAction(contact, Action::Pressed);
}

// Walks a menu of seven items, indices 0 to 6. The fake controller records opened pages, closes
// and update rectangles, so the menu stays in front and keeps taking keys after an item has been
// opened.
TEST(SettingsWindowTest, TheSelectionGoesRoundTheListAndOpensEachItemsPage) {
  PageFixture f;
  SettingsWindow page(*f.gui);
  f.gui->active = &page;
  page.Show();
  EXPECT_EQ(f.gui->TakeUpdates(), (std::vector<Rectangle>{{0, 0, 128, 64}}));
  EXPECT_EQ(page.GetMenu().GetTitle(), L"Настройки");
  // Up from the first item selects the last, which is scrolled to.
  Press(page, Contact::Up);
  EXPECT_EQ(page.GetSelected(), 6u);
  // Scrolling changes the visible rows, so the whole list area goes out: from y 12 it is 52 high
  // and ends at the screen's bottom edge, 64.
  EXPECT_EQ(f.gui->TakeUpdates(), (std::vector<Rectangle>{{4, 12, 120, 52}}));
  Press(page, Contact::Down);
  EXPECT_EQ(page.GetSelected(), 0u);
  // Within the visible rows only the two rows are sent.
  Press(page, Contact::Down);
  // back() is needed because the wrap from item 6 to item 0 queued updates that were not taken;
  // only the last one belongs to the step from item 0 to item 1.
  EXPECT_EQ(f.gui->TakeUpdates().back(), (Rectangle{4, 28, 120, 16}));
  // Puts the selection back on item 0, so that the loop below starts level with the first target.
  Press(page, Contact::Up);
  std::vector<WindowID> const targets = {WindowID::DeviceId,
                                         WindowID::DeviceVersion,
                                         WindowID::DevNetSettings,
                                         WindowID::ServerNetSettingsA,
                                         WindowID::ServerNetSettingsB,
                                         WindowID::Dect,
                                         WindowID::Control};
  // Enter and Right must both open the selected item without moving the selection, hence the same
  // target twice. Down then steps to the next item. The targets have to stay in menu order, as the
  // loop pairs them by position alone.
  for (WindowID target : targets) {
    Press(page, Contact::Enter);
    Press(page, Contact::Right);
    Press(page, Contact::Down);
    EXPECT_EQ(f.gui->opened, (std::vector<WindowID>{target, target}));
    f.gui->opened.clear();
  }
  // Left with an action other than Pressed must not close the page; the Pressed one after it
  // closes it exactly once.
  page.OnButtonAction(Contact::Left, static_cast<Action>(0));
  EXPECT_EQ(f.gui->closes, 0);
  Press(page, Contact::Left);
  EXPECT_EQ(f.gui->closes, 1);
}

// A server link whose peer is at `remote` ("address:port").
class PeerSock : public Network::ITcpSock {
 public:
  // The peer address is the one piece of state this socket has. It is parsed from the text here
  // and handed back through GetTcpSockInfo().
  explicit PeerSock(std::wstring const& remote) {
    info_.PeerAddr = Network::SockAddr(remote.c_str());
  }
  // There is no manager to return a reference to, so a call ends the test program at once. Code
  // under test that starts to use the manager needs a real answer here.
  Network::INetManager& GetNetManager() const override { std::abort(); }
  ErrInfo Open(Network::TcpSockInfo const&) override { return ErrInfo(); }
  void Close() override {}
  ErrInfo Send(void const*, unsigned int) override { return ErrInfo(); }
  ErrInfo Send(std::shared_ptr<Network::Packet>*, unsigned int) override { return ErrInfo(); }
  ErrInfo Send(std::shared_ptr<Network::Packet>) override { return ErrInfo(); }
  FrameSend SendFrame(std::shared_ptr<Network::Packet> const&,
                      std::shared_ptr<Network::Packet> const&) override {
    return FrameSend::kQueued;
  }
  Network::TcpSockInfo const& GetTcpSockInfo() const override { return info_; }
  int GetConnectState() const override { return 2; }
  void LogRecord(wchar_t const*) override {}
  unsigned GetQueueSize() const override { return 0; }
  bool IsHandleValid() const override { return true; }

 private:
  Network::TcpSockInfo info_;
};

// A connection that adds just a socket to its quiet base, so that a link event can carry a chosen
// remote address and port.
class PeerLink : public test_support::QuietJsonConnection {
 public:
  explicit PeerLink(std::wstring const& remote) : sock_(std::make_shared<PeerSock>(remote)) {}
  std::shared_ptr<Network::ITcpSock> GetTcpSocket() const override { return sock_; }

 private:
  std::shared_ptr<PeerSock> sock_;
};

class NetSettingsTest : public testing::Test {
 protected:
  // Fills the stored record before a test body builds its page, so pages find these values on
  // construction. Servers A and B differ in both addresses and in the port, so a page reading the
  // other server's fields fails the comparison.
  NetSettingsTest() {
    f_.ChangeConnectionInfo([](auto& info) {
      info.self_ip_addr = L"192.168.1.10";
      info.self_ip_addr2 = L"10.1.1.10";
      info.self_rtp_port = 13000;
      info.server_ip_addr = L"192.168.1.1";
      info.server_ip_addr2 = L"10.1.1.1";
      info.server_tcp_port = 15351;
      info.server_b_ip_addr = L"192.168.1.2";
      info.server_b_ip_addr2 = L"10.1.1.2";
      info.server_b_tcp_port = 15352;
    });
  }
  // Row order is first address, second address, port.
  std::vector<std::wstring> Values(VelClient::NetSettingsWindow const& page) const {
    return {page.GetEntry(0).value.GetText(), page.GetEntry(1).value.GetText(),
            page.GetEntry(2).value.GetText()};
  }
  // Which row names are inverted.
  static std::vector<bool> Inverted(VelClient::NetSettingsWindow const& page) {
    std::vector<bool> inverted;
    for (unsigned i = 0; i < 3; ++i) {
      auto const& name = page.GetEntry(i).name;
      // Both colours have to flip together: a white background with text that is not black, or
      // black text on another background, fails here.
      EXPECT_EQ(name.GetBackgroundColor() == Color::White, name.GetTextColor() == Color::Black);
      inverted.push_back(name.GetBackgroundColor() == Color::White);
    }
    return inverted;
  }
  // Event 3 fires a connect, any other number a disconnect; the tests pass 4 for that.
  void Link(unsigned event, std::wstring const& remote) {
    auto link = std::make_shared<PeerLink>(remote);
    if (event == 3)
      f_.Fire(std::make_shared<VelClient::ServerTcpConnectEvent>(link));
    else
      f_.Fire(std::make_shared<VelClient::ServerTcpDisconnectEvent>(link, L""));
  }

  // Pages are built on this fixture's gui and brain. As locals of the test bodies they are
  // destroyed before it.
  PageFixture f_;
};

TEST_F(NetSettingsTest, TheOwnPageShowsTheStoredAddressesAndFollowsOnlyTheirChanges) {
  DevNetSettingsWindow page(*f_.gui, *f_.brain);
  EXPECT_EQ(page.GetTitle().GetText(), L"Сеть - устройство");
  EXPECT_EQ(page.GetEntry(2).name.GetText(), L"RTP:");
  EXPECT_EQ(Values(page), (std::vector<std::wstring>{L"192.168.1.10", L"10.1.1.10", L"13000"}));
  // Being the active page is what lets later changes of the record reach the screen; the values
  // above were already right without it.
  f_.gui->active = &page;
  page.Show();
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{{0, 0, 128, 64}}));
  // Only the RTP port changed: only its value is sent.
  f_.ChangeConnectionInfo([](auto& info) {
    // The server address changes in the same edit but has no row on this page, so exactly one
    // update is expected: the value of row 2, at y 46.
    info.self_rtp_port = 13002;
    info.server_ip_addr = L"1.2.3.4";
  });
  EXPECT_EQ(Values(page)[2], L"13002");
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{{28, 46, 96, 12}}));
  // Hidden: the value follows, nothing is drawn or sent.
  f_.gui->active = nullptr;
  // Starts from a dark screen, so that a single pixel drawn by the hidden page would show in the
  // picture below.
  f_.gui->screen.Clear();
  f_.ChangeConnectionInfo([](auto& info) { info.self_ip_addr = L"192.168.1.11"; });
  EXPECT_EQ(Values(page)[0], L"192.168.1.11");
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
  EXPECT_EQ(panel_test::Picture(f_.gui->screen, {0, 0, 128, 64}),
            std::vector<std::string>(64, std::string(128, '.')));
}

TEST_F(NetSettingsTest, UpAndDownMoveTheFrameRoundTheRowsAndLeftCloses) {
  DevNetSettingsWindow page(*f_.gui, *f_.brain);
  f_.gui->active = &page;
  // Reads which values have a white border; exactly one of the three should, the selected row's.
  auto framed = [&] {
    std::vector<bool> on;
    for (unsigned i = 0; i < 3; ++i)
      on.push_back(page.GetEntry(i).value.GetBorderColor() == Color::White);
    return on;
  };
  EXPECT_EQ(framed(), (std::vector<bool>{true, false, false}));
  Press(page, Contact::Up);
  EXPECT_EQ(framed(), (std::vector<bool>{false, false, true}));
  // Two values are sent: row 0 at y 14, which loses the frame, and row 2 at y 46, which gains it.
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{{28, 14, 96, 12}, {28, 46, 96, 12}}));
  Press(page, Contact::Down);
  EXPECT_EQ(framed(), (std::vector<bool>{true, false, false}));
  Press(page, Contact::Down);
  EXPECT_EQ(page.GetSelectedEntry(), 1u);
  // Neither key may move the frame or close the page, and neither may Up with an action that is
  // not Pressed.
  for (Contact other : {Contact::Right, Contact::Enter}) Press(page, other);
  page.OnButtonAction(Contact::Up, static_cast<Action>(0));
  EXPECT_EQ(page.GetSelectedEntry(), 1u);
  EXPECT_EQ(f_.gui->closes, 0);
  Press(page, Contact::Left);
  EXPECT_EQ(f_.gui->closes, 1);
}

TEST_F(NetSettingsTest, ServerPagesShowTheirServerAndMarkAddressesWithoutALink) {
  ServerNetSettingsWindow a(*f_.gui, *f_.brain, WindowID::ServerNetSettingsA);
  ServerNetSettingsWindow b(*f_.gui, *f_.brain, WindowID::ServerNetSettingsB);
  EXPECT_EQ(a.GetTitle().GetText(), L"Сеть - сервер A");
  EXPECT_EQ(b.GetTitle().GetText(), L"Сеть - сервер B");
  EXPECT_EQ(a.GetEntry(2).name.GetText(), L"TCP:");
  EXPECT_EQ(Values(a), (std::vector<std::wstring>{L"192.168.1.1", L"10.1.1.1", L"15351"}));
  EXPECT_EQ(Values(b), (std::vector<std::wstring>{L"192.168.1.2", L"10.1.1.2", L"15352"}));
  // No link has come up yet and still nothing is marked: a mark comes from a changed address or a
  // lost link, not from the mere lack of one.
  EXPECT_EQ(Inverted(a), (std::vector<bool>{false, false, false}));
  // A new address of A is marked until a link to it and the shown port
  // comes up; links elsewhere change nothing.
  f_.gui->active = &a;
  f_.ChangeConnectionInfo([](auto& info) { info.server_ip_addr = L"192.168.1.5"; });
  EXPECT_EQ(Inverted(a), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Inverted(b), (std::vector<bool>{false, false, false}));
  // Name and value of row 0 are both sent: the name for its inversion, the value for its new text.
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{{4, 14, 24, 12}, {28, 14, 96, 12}}));
  // The new address with B's port, then A's old address with the right port: each matches only
  // half, so the mark stays. The third link matches both and clears it.
  Link(3, L"192.168.1.5:15352");
  Link(3, L"192.168.1.1:15351");
  EXPECT_EQ(Inverted(a)[0], true);
  Link(3, L"192.168.1.5:15351");
  EXPECT_EQ(Inverted(a)[0], false);
  // Only the name is redrawn, as the value did not change. It also shows that the two links that
  // did not match sent nothing.
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{{4, 14, 24, 12}}));
  // B's second address goes down: only B's "Рез:" is marked, and B is
  // hidden, so nothing is sent.
  Link(4, L"10.1.1.2:15352");
  EXPECT_EQ(Inverted(b), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(Inverted(a), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
}

TEST_F(NetSettingsTest, APortOutsideOneTo65535IsMarkedWhileTheServerHasAnAddress) {
  struct Case {
    // Wide enough to hold 65536, which a 16-bit field would turn into 0.
    std::uint32_t port;
    std::wstring address, address2;
    bool marked;
  };
  // The cases sit on both sides of each limit: 0 and 1, 65535 and 65536. Either address alone is
  // enough for a bad port to be marked; with neither, port 0 stays unmarked.
  for (Case const& c : {Case{0, L"10.0.0.1", L"", true}, Case{65536, L"", L"10.0.0.1", true},
                        Case{0, L"", L"", false}, Case{65535, L"10.0.0.1", L"", false},
                        Case{1, L"10.0.0.1", L"", false}}) {
    SCOPED_TRACE(c.port);
    f_.ChangeConnectionInfo([&](auto& info) {
      info.server_b_tcp_port = c.port;
      info.server_b_ip_addr = c.address;
      info.server_b_ip_addr2 = c.address2;
    });
    // Built after the record was changed, so this checks the mark set on construction; the changes
    // after the loop check an existing page.
    ServerNetSettingsWindow page(*f_.gui, *f_.brain, WindowID::ServerNetSettingsB);
    EXPECT_EQ(Inverted(page)[2], c.marked);
    EXPECT_EQ(Inverted(page)[0], false);
  }
  // A change of the port alone marks or clears only the port row.
  ServerNetSettingsWindow page(*f_.gui, *f_.brain, WindowID::ServerNetSettingsB);
  f_.ChangeConnectionInfo([](auto& info) { info.server_b_tcp_port = 0; });
  EXPECT_EQ(Inverted(page), (std::vector<bool>{false, false, true}));
  f_.ChangeConnectionInfo([](auto& info) { info.server_b_tcp_port = 15352; });
  EXPECT_EQ(Inverted(page), (std::vector<bool>{false, false, false}));
  // The check takes the port as text, so letters have to be rejected as well as numbers out of
  // range.
  EXPECT_FALSE(ServerNetSettingsWindow::IsPortCorrect(L"port"));
  EXPECT_TRUE(ServerNetSettingsWindow::IsPortCorrect(L"15351"));
}

}  // namespace
