// The home page over a controller played by the test: its start state from
// the stored records, the cursor's moves and what each key opens, the
// abonent labels, signal marks, settings button and frame as the records,
// the meters and the server links change, and that a hidden page neither
// draws nor sends.

#include "panel/windows/main_window.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "panel_test_support.h"
#include "window_test_support.h"

namespace {

using DotMatrix::Graphics::Rectangle;
using panel_test::PageFixture;
using panel_test::RecordingGui;
using VelClient::MainWindow;
using VelClient::WindowID;
using Contact = VelClient::IWindow::Contact;
using Action = VelClient::IWindow::Action;
using Abonent = RecordingGui::Abonent;

// Works out where a button should be from its number alone, so expected updates don't depend on
// the page's own layout. Abonent buttons fill columns of four from the top: index 6 is column 1,
// row 2, giving {28, 32, 25, 15}. The two tall buttons stand right of the last column and each
// spans two rows.
Rectangle ButtonRect(unsigned index) {
  if (index == MainWindow::kSettingsButton) return {106, 2, 20, 30};
  if (index == MainWindow::kServiceButton) return {106, 32, 20, 30};
  return {2 + 26 * static_cast<int>(index / 4), 2 + 15 * static_cast<int>(index % 4), 25, 15};
}

// Levels per channel; channels not set are silent.
class MeterView : public VelClient::SilentAudioManagerView {
 public:
  // The defaults describe a channel without sound, so a test sets just the fields it cares about.
  struct Levels {
    bool inSilent = true, outSilent = true;
    float in = kNoLevel, out = kNoLevel;
  };
  bool IsInputChannelSilent(unsigned c) const override { return At(c).inSilent; }
  bool IsOutputChannelSilent(unsigned c) const override { return At(c).outSilent; }
  float GetInputMaxPeakLevel(unsigned c) const override { return At(c).in; }
  float GetOutputMaxPeakLevel(unsigned c) const override { return At(c).out; }
  float GetOverflowLevel() const override { return overflow; }

  std::map<unsigned, Levels> channels;
  // The threshold the tests' levels are chosen around: -3 lies above it, -20 below, and -6 exactly
  // on it.
  float overflow = -6.0f;

 private:
  // Returns a copy, with default Levels for an absent channel; erasing a map entry is therefore
  // how a test makes a channel fall silent.
  Levels At(unsigned c) const {
    auto const found = channels.find(c);
    return found != channels.end() ? found->second : Levels{};
  }
};

class MainWindowTest : public testing::Test {
 protected:
  MainWindow& Make() {
    // The lambda reads links_ at each call, so a test can change the link count after the page is
    // built. The stored records, in contrast, must be set before this line if the page is to start
    // from them.
    page_ = std::make_unique<MainWindow>(*f_.gui, *f_.brain, view_, [this] { return links_; });
    return *page_;
  }
  // Made, on top and drawn; what that sent is forgotten.
  MainWindow& MakeShown() {
    Make();
    // Set before Show, because a page that isn't the active one neither draws nor sends. It is set
    // anew for each page made, since Make replaces the object.
    f_.gui->active = page_.get();
    page_->Show();
    f_.gui->TakeUpdates();
    return *page_;
  }
  // Plays one press per letter, straight into the page and without a release. Every letter other
  // than U, R, D and L counts as Enter; the tests write E for it.
  void Keys(std::string const& keys) {
    for (char key : keys) {
      Contact const contact = key == 'U'   ? Contact::Up
                              : key == 'R' ? Contact::Right
                              : key == 'D' ? Contact::Down
                              : key == 'L' ? Contact::Left
                                           : Contact::Enter;
      page_->OnButtonAction(contact, Action::Pressed);
    }
  }
  std::vector<std::wstring> Labels() const {
    std::vector<std::wstring> labels;
    for (unsigned i = 0; i < MainWindow::kAbonentButtons; ++i)
      labels.push_back(page_->GetButton(i).GetText());
    return labels;
  }

  PageFixture f_;
  MeterView view_;
  unsigned links_ = 0;
  // Declared last so that it is destroyed first, while the fixture, the meters and links_ that it
  // was built over still exist.
  std::unique_ptr<MainWindow> page_;
};

TEST_F(MainWindowTest, StartsFromTheStoredMaskWithTheSettingsButtonAndTheFrameLit) {
  // Bits 0 and 2 are set, and labels count from one, so buttons 0 and 2 read "1" and "3" while the
  // other fourteen read "X".
  f_.ChangeState([](auto& state) { state.rtp_act_chan_mask = 0b101; });
  MainWindow& page = Make();
  EXPECT_EQ(page.GetChannelMask(), 0b101u);
  std::vector<std::wstring> expected(16, L"X");
  expected[0] = L"1";
  expected[2] = L"3";
  EXPECT_EQ(Labels(), expected);
  EXPECT_TRUE(page.GetButton(MainWindow::kSettingsButton).IsHighlighted());
  EXPECT_TRUE(page.GetButton(MainWindow::kSettingsButton).IsInnerBorderEnabled());
  EXPECT_FALSE(page.GetButton(MainWindow::kServiceButton).IsHighlighted());
  EXPECT_TRUE(page.GetButton(MainWindow::kServiceButton).IsInnerBorderEnabled());
  EXPECT_EQ(page.GetMaxConnections(), 0u);
  f_.gui->active = &page;
  page.Show();
  // The first Show sends the whole screen as one rectangle, not a rectangle per button.
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{{0, 0, 128, 64}}));
  EXPECT_TRUE(page.GetButton(0).IsOuterBorderEnabled()) << "the cursor frame on button 0";
  // Pixel (0, 0) lies outside every button, so it can only belong to the page's frame.
  EXPECT_TRUE(panel_test::Lit(f_.gui->screen, 0, 0)) << "no server: the frame is lit";
  EXPECT_TRUE(panel_test::Lit(f_.gui->screen, 110, 10)) << "\"Н\" inverted";
}

TEST_F(MainWindowTest, ArrowsMoveTheCursorRoundTheGridAndOntoTheTallButtons) {
  struct Case {
    char const* keys;
    unsigned cursor;
  };
  // Up and Down wrap within a column of four. Right from the last column, or Left from the first,
  // lands on a tall button: 16 from rows 0 and 1, 17 from rows 2 and 3. Left from a tall button
  // returns to the last column at row 0 or row 2, hence 12 and 14. Up and Down swap the tall
  // buttons, and Right on one leaves the cursor where it is.
  for (Case const& c :
       {Case{"U", 3}, Case{"D", 1}, Case{"DDDD", 0}, Case{"R", 4}, Case{"RRR", 12},
        Case{"RRRR", 16}, Case{"DRRRR", 16}, Case{"DDRRRR", 17}, Case{"DDDRRRR", 17}, Case{"L", 16},
        Case{"DL", 16}, Case{"DDL", 17}, Case{"DDDL", 17}, Case{"LL", 12}, Case{"DDLL", 14},
        Case{"LU", 17}, Case{"LD", 17}, Case{"LUU", 16}, Case{"DDLR", 17}}) {
    SCOPED_TRACE(c.keys);
    // A fresh page for each case puts the cursor back on button 0.
    MakeShown();
    Keys(c.keys);
    EXPECT_EQ(page_->GetCursor(), c.cursor);
    for (unsigned i = 0; i < 18; ++i)
      EXPECT_EQ(page_->GetButton(i).IsOuterBorderEnabled(), i == c.cursor) << i;
  }
  // A move sends the old button and the new one, nothing else.
  MakeShown();
  Keys("R");
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{ButtonRect(0), ButtonRect(4)}));
  // Stands for an action other than Pressed; the cursor must stay on 4 and nothing may be sent.
  page_->OnButtonAction(Contact::Down, static_cast<Action>(0));
  EXPECT_EQ(page_->GetCursor(), 4u) << "only a press moves";
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
}

TEST_F(MainWindowTest, EnterAndRightOpenOnlyWhatTheCursorAndTheMaskAllow) {
  struct Case {
    std::uint32_t mask;
    char const* keys;
    std::vector<Abonent> abonents;
    std::vector<WindowID> opened;
  };
  std::uint32_t const own = MainWindow::kInitialChannelMask;
  // Each expected abonent is a pair of channel and view, 1 for the abonent view and 2 for the
  // service view. In the last case three Rights and three Downs reach column 3, row 3, which is
  // index 15, and bit 15 is set for it. The "DDLE" pair shows that the initial mask already holds
  // the bit of channel 16: with mask 0 the same keys open nothing.
  for (Case const& c :
       std::vector<Case>{{own | 0b100, "E", {}, {}},             // channel 1 not active
                         {own | 0b100, "DDE", {{2, 1}}, {}},     // abonent view of channel 2
                         {own, "LE", {}, {WindowID::Settings}},  // "Н"
                         {own, "LR", {}, {WindowID::Settings}},  //
                         {own, "DDLR", {{16, 2}}, {}},           // "В": service view, mask or not
                         {0, "DDLR", {{16, 2}}, {}},             //
                         {own, "DDLE", {{16, 1}}, {}},           // "В": abonent view while active
                         {0, "DDLE", {}, {}},                    //
                         {own | 1u << 15, "RRRDDDE", {{15, 1}}, {}}}) {
    SCOPED_TRACE(c.keys);
    f_.ChangeState([&](auto& state) { state.rtp_act_chan_mask = c.mask; });
    // The recorder outlives each case's page, so what the previous case opened must be cleared
    // first.
    f_.gui->abonents.clear();
    f_.gui->opened.clear();
    MakeShown();
    Keys(c.keys);
    EXPECT_EQ(f_.gui->abonents, c.abonents);
    EXPECT_EQ(f_.gui->opened, c.opened);
  }
}

TEST_F(MainWindowTest, AbonentLabelsFollowTheStoredMaskAndAHiddenPageSendsNothing) {
  MakeShown();
  // Two labels turn from "X" to a number, so exactly two rectangles go out, in index order.
  f_.ChangeState([](auto& state) { state.rtp_act_chan_mask = 0x10000 | 0b11; });
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{ButtonRect(0), ButtonRect(1)}));
  EXPECT_EQ(Labels()[1], L"2");
  // Another page on top: the labels change, the screen and the panel do not.
  f_.gui->active = nullptr;
  // Starts from a blank screen so that a single pixel drawn by the hidden page would show in the
  // picture below.
  f_.gui->screen.Clear();
  f_.ChangeState([](auto& state) { state.rtp_act_chan_mask = 0b10; });
  EXPECT_EQ(Labels()[0], L"X");
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
  EXPECT_EQ(panel_test::Picture(f_.gui->screen, {0, 0, 128, 64}),
            std::vector<std::string>(64, std::string(128, '.')))
      << "a hidden page drew over the page on top";
  // The same state again changes nothing.
  f_.gui->active = page_.get();
  // Label 0 changed while the page was hidden and was not sent. Coming back on top doesn't make up
  // for that with the next state event, because the labels already match the mask; it takes a Show
  // to draw them.
  f_.ChangeState([](auto&) {});
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
}

TEST_F(MainWindowTest, ChannelsWithAudioAreFramedAndInvertedAtTheOverflowLevel) {
  MakeShown();
  auto& channels = view_.channels;
  channels[0] = {true, false, MeterView::kNoLevel, -3.0f};  // output loud
  channels[1] = {true, false, 0.0f, -20.0f};                // input silent: its level counts not
  channels[2] = {false, true, -6.0f, MeterView::kNoLevel};  // input at the level
  // New meter values have no effect until this event makes the page read them.
  f_.brain->FireSyncEvent(7u);
  EXPECT_EQ(f_.gui->TakeUpdates(),
            (std::vector<Rectangle>{ButtonRect(0), ButtonRect(1), ButtonRect(2)}));
  // Channel 1 is framed for its output at -20, but its input level of 0 is ignored because that
  // input is silent, so it isn't inverted. Channel 2 sits exactly at -6 and is inverted: the
  // threshold itself counts as overload.
  for (auto [index, overload] : {std::pair{0u, true}, std::pair{1u, false}, std::pair{2u, true}}) {
    EXPECT_TRUE(page_->GetButton(index).IsInnerBorderEnabled()) << index;
    EXPECT_EQ(page_->GetButton(index).IsHighlighted(), overload) << index;
  }
  EXPECT_FALSE(page_->GetButton(3).IsInnerBorderEnabled());
  // Nothing new: nothing sent. Channel 0 falls silent: cleared and sent.
  f_.brain->FireSyncEvent(7u);
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
  channels.erase(0);
  f_.brain->FireSyncEvent(7u);
  EXPECT_EQ(f_.gui->TakeUpdates(), std::vector<Rectangle>{ButtonRect(0)});
  EXPECT_FALSE(page_->GetButton(0).IsInnerBorderEnabled());
  EXPECT_FALSE(page_->GetButton(0).IsHighlighted());
  // Hidden: the meters are not looked at.
  f_.gui->active = nullptr;
  channels[5] = {false, false, 0.0f, 0.0f};
  f_.brain->FireSyncEvent(7u);
  // Unlike the labels, which follow the mask even while hidden, the signal marks stay as they
  // were.
  EXPECT_FALSE(page_->GetButton(5).IsInnerBorderEnabled());
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
}

TEST_F(MainWindowTest, TheSettingsButtonIsLitUntilEveryConfiguredLinkIsUp) {
  f_.ChangeConnectionInfo([](auto& info) {
    info.server_ip_addr = L"10.0.0.1";
    info.server_ip_addr2 = L"10.1.0.1";
    info.server_b_ip_addr.clear();
    info.server_b_ip_addr2.clear();
  });
  MakeShown();
  // The count is of non-empty server addresses: two are set and two are cleared.
  EXPECT_EQ(page_->GetMaxConnections(), 2u);
  Rectangle const settings = ButtonRect(MainWindow::kSettingsButton);
  struct Step {
    unsigned event, links;
    bool lit;
    std::vector<Rectangle> sent;
  };
  // The button goes dark only when the link count equals the number of addresses, here 2. Three
  // links leave it lit, so the test is for equality and not for "at least". Steps that don't
  // change the light expect no update, and both events, 3 and 4, cause a new comparison.
  for (Step const& step : std::vector<Step>{{3, 1, true, {}},
                                            {3, 2, false, {settings}},
                                            {4, 1, true, {settings}},
                                            {3, 3, true, {}},
                                            {3, 2, false, {settings}}}) {
    // Set before the event, since the page asks for the count while handling it.
    links_ = step.links;
    f_.brain->FireSyncEvent(step.event);
    EXPECT_EQ(page_->GetButton(MainWindow::kSettingsButton).IsHighlighted(), step.lit)
        << step.links;
    EXPECT_EQ(f_.gui->TakeUpdates(), step.sent) << step.links;
  }
  // New addresses are counted at once but shown with the next link event.
  f_.ChangeConnectionInfo([](auto& info) { info.server_b_ip_addr = L"10.0.0.2"; });
  // Now three addresses stand against two links, yet the button stays dark until event 4 compares
  // them again.
  EXPECT_EQ(page_->GetMaxConnections(), 3u);
  EXPECT_FALSE(page_->GetButton(MainWindow::kSettingsButton).IsHighlighted());
  f_.brain->FireSyncEvent(4u);
  EXPECT_TRUE(page_->GetButton(MainWindow::kSettingsButton).IsHighlighted());
  // No server configured: lit whatever is up.
  f_.ChangeConnectionInfo([](auto& info) {
    info.server_ip_addr.clear();
    info.server_ip_addr2.clear();
    info.server_b_ip_addr.clear();
  });
  // Zero links equal zero addresses, which equality alone would show as dark; having no server is
  // a case of its own and keeps the button lit.
  links_ = 0;
  f_.brain->FireSyncEvent(3u);
  EXPECT_TRUE(page_->GetButton(MainWindow::kSettingsButton).IsHighlighted());
}

TEST_F(MainWindowTest, TheFrameGoesDarkWhileConnectedAndThePageIsRedrawn) {
  MakeShown();
  f_.ChangeConnectionState([](auto& state) { state.connected_to_server = true; });
  // The frame runs round the whole page, so its change sends the full screen rather than one
  // button. The two pixels checked next are opposite corners of the 128 by 64 screen.
  EXPECT_EQ(f_.gui->TakeUpdates(), (std::vector<Rectangle>{{0, 0, 128, 64}}));
  EXPECT_FALSE(panel_test::Lit(f_.gui->screen, 0, 0));
  EXPECT_FALSE(panel_test::Lit(f_.gui->screen, 127, 63));
  // The same state again, or any other field, changes nothing.
  f_.ChangeConnectionState([](auto& state) { state.connected_to_server = true; });
  EXPECT_TRUE(f_.gui->TakeUpdates().empty());
  f_.gui->active = nullptr;
  f_.ChangeConnectionState([](auto& state) { state.connected_to_server = false; });
  EXPECT_TRUE(f_.gui->TakeUpdates().empty()) << "hidden";
  f_.gui->active = page_.get();
  // The disconnection arrived while the page was hidden and sent nothing; Show must draw the frame
  // from the current state, not from the one last drawn.
  page_->Show();
  EXPECT_TRUE(panel_test::Lit(f_.gui->screen, 0, 0));
}

}  // namespace
