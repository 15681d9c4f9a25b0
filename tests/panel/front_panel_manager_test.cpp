// The front-panel manager over a link played by the test: edges of the
// line as events 22 and 23, each request acknowledged before its event is
// posted, and the frames of every send operation.

#include "panel/manager/front_panel_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link_test_support.h"
#include "panel/manager/front_panel_events.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using DotMatrix::Message;
using DotMatrix::Graphics::Rectangle;
using panel_test::Bytes;
using panel_test::EventRecorder;
using panel_test::FakeLink;
using VelClient::FrontPanelManager;

// The manager reads its log switch when it is built.
struct VerboseManagerLog {
  // The environment is a member, so it exists before this body runs. A fixture that declares this
  // struct ahead of its manager has the switch set in time.
  VerboseManagerLog() { env.Log().SetLogEnabled(L"FrontPanelManager", true); }
  ScopedTestEnvironment env;
};

class ManagerTest : public testing::Test {
 protected:
  VerboseManagerLog log_;
  ScopedTestEnvironment& env_ = log_.env;
  FakeLink link_;
  EventRecorder events_;
  // Declared last: built once the log switch, link and recorder are ready, and destroyed before
  // them, while the link can still be told that the manager leaves.
  FrontPanelManager manager_{link_, events_};
};

TEST_F(ManagerTest, OnlyTheEdgesOfTheLineArePosted) {
  link_.Disconnect();  // the port thread reports this before every open attempt
  link_.Connect();
  link_.Connect();
  link_.Disconnect();
  link_.Disconnect();
  link_.Disconnect();
  link_.Connect();
  // Seven reports give three events. The first Disconnect posts nothing because the manager starts
  // out as not connected, and repeats of the current state are dropped.
  EXPECT_EQ(events_.Ids(), (std::vector<std::uint32_t>{22, 23, 22}));
  EXPECT_TRUE(manager_.IsConnected());
}

TEST_F(ManagerTest, EachRequestIsAcknowledgedBeforeItsEventIsPosted) {
  // The line has to be up, or no acknowledgement would be queued. The event this posts is cleared
  // so that it does not count below.
  link_.Connect();
  events_.Clear();
  // When an event is posted, the acknowledgement must already be queued.
  std::vector<std::uint64_t> added;
  // Runs at the moment an event is posted and notes how many frames the queue had taken by then,
  // which is what makes the order visible.
  events_.onEvent = [&](Sync::Event const&) { added.push_back(link_.Queue().GetAddedCount()); };

  struct Case {
    Bytes frame;
    std::uint32_t event;  // 0: none
    Bytes data;           // the event's record, byte for byte
  };
  // The second byte of a frame is its type, but type 14 gives two events depending on the next
  // byte: 25 for 0 and 37 for 0x12. Types 4, 10, 12 and 20 are acknowledged without an event, and
  // so is the unknown type 16.
  std::vector<Case> const cases = {
      {{0xAA, 2, 9, 4, 1}, 24, {9, 4, 1}},
      {{0xAA, 5, 1, 2, 3, 4, 5, 6, 7}, 29, {1, 2, 3, 4, 5, 6, 7}},
      {{0xAA, 14, 0, 'F', 'P', ' ', '1', '.', '2', 0, 0},
       25,
       {0, 'F', 'P', ' ', '1', '.', '2', 0, 0}},
      {{0xAA, 14, 0x12, 'D', '2', '.', '0', 0, 0, 0, 0},
       37,
       {0x12, 'D', '2', '.', '0', 0, 0, 0, 0}},
      {{0xAA, 18, 2, 0x13, 1, 2, 3, 4, 5, 6, 7}, 30, {2, 0x13, 1, 2, 3, 4, 5, 6, 7}},
      {{0xAA, 32, 1, 0, 1, 1}, 26, {1, 0, 1, 1}},
      {{0xAA, 48, 1, 2, 3, 4, 5, 6, 7, 8}, 39, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{0xAA, 64, 3, 0, 0, 3}, 40, {3, 0, 0, 3}},
      {{0xAA, 4, 0}, 0, {}},
      {{0xAA, 10, 0}, 0, {}},
      {{0xAA, 12, 0}, 0, {}},
      {{0xAA, 20}, 0, {}},
      {{0xAA, 16, 0, 1, 7}, 0, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.frame[1]));
    events_.Clear();
    added.clear();
    std::uint64_t const before = link_.Queue().GetAddedCount();
    link_.Receive(c.frame);
    EXPECT_EQ(link_.Queue().GetAddedCount(), before + 1) << "one acknowledgement";
    std::vector<std::shared_ptr<Sync::Event>> const posted = events_.Events();
    if (c.event == 0) {
      EXPECT_TRUE(posted.empty());
      continue;
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]->GetEventId(), c.event);
    // The count noted in the callback must already include this acknowledgement: with 3 frames
    // added before, it has to be 4. Exactly one entry also means a single post.
    EXPECT_EQ(added, std::vector<std::uint64_t>{before + 1}) << "posted before the ack was queued";
    Message expected;
    std::copy(c.data.begin(), c.data.end(), expected.Payload());
    switch (c.event) {
      case 24: {
        auto const& key = static_cast<VelClient::FrontPanelButtonEvent const&>(*posted[0]);
        // In the frame AA 02 09 04 01 the 4 is the contact Enter and the last 1 the action
        // Pressed.
        EXPECT_EQ(key.GetData().contact, Message::ButtonContactId::Enter);
        EXPECT_EQ(key.GetData().action, Message::ButtonActionId::Pressed);
        break;
      }
      case 37: {
        auto const& version =
            static_cast<VelClient::FrontPanelDectVersionEvent const&>(*posted[0]).GetData();
        EXPECT_EQ(version.id, 0x12);
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(version.version), 3), "D2.");
        break;
      }
      case 40: {
        auto const& boards = static_cast<VelClient::FrontPanelBoardTypesEvent const&>(*posted[0]);
        EXPECT_EQ(std::vector<int>(boards.GetData().types, boards.GetData().types + 4),
                  (std::vector<int>{3, 0, 0, 3}));
        break;
      }
      default:
        break;
    }
  }
  // Every acknowledgement reached the line, in the order of the requests.
  std::vector<Bytes> const sent = link_.WaitSent(cases.size());
  // Asserted, because the loop below indexes sent by the case number.
  ASSERT_EQ(sent.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(sent[i], (Bytes{0x55, cases[i].frame[1]}));
  auto const texts = env_.Log().Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"FrontPanelManager: Unknown message 16"),
            texts.end());
}

TEST_F(ManagerTest, NothingIsAcknowledgedOrSentWhileTheLineIsDown) {
  link_.Receive({0xAA, 2, 0, 4, 1});
  // 16 by 8 pixels at one bit each are exactly 16 bytes, so the size is right and only the line
  // being down can stop this update.
  std::vector<std::uint8_t> data(16, 0xFF);
  manager_.SendScreenUpdate(Rectangle{0, 0, 16, 8}, data);
  manager_.SendVersionRequest();
  manager_.SendConnectionState(true);
  manager_.SendACK(Message::Type::Button);
  // The count also covers the acknowledgement of the request received above: it is left out,
  // although the request's event is posted.
  EXPECT_EQ(link_.Queue().GetAddedCount(), 0u);
  EXPECT_EQ(events_.Ids(), std::vector<std::uint32_t>{24}) << "the request is still posted";
}

TEST_F(ManagerTest, TheSendOperationsBuildTheirFrames) {
  link_.Connect();
  std::uint8_t dect[32];
  // Each byte has its own value, so a shifted or swapped copy cannot match.
  for (int i = 0; i < 32; ++i) dect[i] = static_cast<std::uint8_t>(0xA0 + i);
  std::vector<std::uint8_t> pixels(16);
  for (int i = 0; i < 16; ++i) pixels[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> screen(1024, 0x5A);

  // The area is widened to multiples of eight: columns 3 to 12 become 0 to 15 and rows 5 and 6
  // become 0 to 7. The frame therefore says 0, 0, 16, 8, and the data must be the 16 bytes of that
  // larger area.
  manager_.SendScreenUpdate(Rectangle{3, 5, 10, 2}, pixels);
  manager_.SendScreenUpdate(Rectangle{0, 0, 128, 64}, screen);
  manager_.SendVersionRequest();
  // One call makes four frames, with the ids 0x11 to 0x14.
  manager_.SendDectVersionRequests();
  // Also four frames, which differ in the last byte: 0x11, 0x21, 0x31 and 0x41.
  manager_.SendConnectionState(true);
  manager_.SendDectByteData(static_cast<Message::DectDataByteId>(5), 0x20, dect);
  manager_.SendDect26MServerData(static_cast<Message::SetDectByteId>(3), 0x12, 1);
  manager_.SendDectServerData(static_cast<Message::SetDectByteId>(7), 9);
  // Each bit becomes a byte of its own, lowest bit first: 1010 is sent as 0, 1, 0, 1.
  manager_.SendGPI(0b1010);
  // Only the four lowest bits are sent, so bit 40 must leave no trace in the frame.
  manager_.SendGPO(0b0101 | 1ull << 40);
  // The eight bytes go out lowest first, so this value appears as 1 to 8.
  manager_.SendTappedChannel(0x0807060504030201ull);
  manager_.SendACK(Message::Type::Button);

  Bytes screenFrame{0xAA, 1, 0, 0, 0, 128, 64};
  screenFrame.insert(screenFrame.end(), screen.begin(), screen.end());
  Bytes partFrame{0xAA, 1, 0, 0, 0, 16, 8};
  partFrame.insert(partFrame.end(), pixels.begin(), pixels.end());
  Bytes dectFrame{0xAA, 0x15, 5, 0x20};
  dectFrame.insert(dectFrame.end(), dect, dect + 32);
  std::vector<Bytes> const expected = {
      partFrame,
      screenFrame,
      {0xAA, 0x0E, 0x00},
      {0xAA, 0x0E, 0x11},
      {0xAA, 0x0E, 0x12},
      {0xAA, 0x0E, 0x13},
      {0xAA, 0x0E, 0x14},
      {0xAA, 0x0D, 0x01, 0x11},
      {0xAA, 0x0D, 0x01, 0x21},
      {0xAA, 0x0D, 0x01, 0x31},
      {0xAA, 0x0D, 0x01, 0x41},
      dectFrame,
      {0xAA, 0x13, 3, 0x12, 1, 0},
      {0xAA, 0x06, 7, 9},
      {0xAA, 0x20, 0, 1, 0, 1},
      {0xAA, 0x21, 1, 0, 1, 0},
      {0xAA, 0x30, 1, 2, 3, 4, 5, 6, 7, 8},
      {0x55, 0x02},
  };
  // The comparison covers order as well as content: frames must leave in the order of the calls.
  EXPECT_EQ(link_.WaitSent(expected.size()), expected);
  // Seven bytes come before the pixels: 7 + 16 = 23, and for the whole screen 7 + 1024 = 1031.
  EXPECT_EQ(partFrame.size(), 23u);
  EXPECT_EQ(screenFrame.size(), 1031u);
  auto const texts = env_.Log().Texts();
  // The log prints ids in decimal, so the 18 here is the request for 0x12. The number in brackets
  // is 2 although the frame has three bytes.
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"DECT _INFO sent: [2] id: 18"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"CONN STATE sent: [4] byte_id: 1 state: 1"),
            texts.end());
}

TEST_F(ManagerTest, ScreenDataThatIsNotItsAreaIsRefused) {
  // With the line up, a refusal can only come from the area or the data.
  link_.Connect();
  struct Case {
    Rectangle area;
    std::size_t bytes;
  };
  // A full screen takes 1024 bytes, so the first two are one byte off, and 16 by 8 needs 16 rather
  // than 8. The 136 and 256 pixel wide areas come with matching data and are refused for their
  // width; 256 would not even fit the frame's one-byte width.
  for (Case const& c :
       {Case{{0, 0, 128, 64}, 1025}, Case{{0, 0, 128, 64}, 1023}, Case{{0, 0, 136, 64}, 1088},
        Case{{0, 0, 16, 8}, 8}, Case{{0, 0, 256, 8}, 256}}) {
    std::vector<std::uint8_t> data(c.bytes, 0xFF);
    manager_.SendScreenUpdate(c.area, data);
  }
  EXPECT_EQ(link_.Queue().GetAddedCount(), 0u);
  auto const texts = env_.Log().Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](std::wstring const& t) {
                            return t.starts_with(L"FrontPanelManager: screen update refused");
                          }),
            5);
}

// Frames the send queue gave up on: the panel's next word, an
// acknowledgement or a request, says so once (event 41, before the word's
// own event); words while nothing more was lost say nothing.
TEST(ManagerLostFrames, ThePanelHeardAgainAfterLostFramesIsPostedOnce) {
  ScopedTestEnvironment env;
  // With these arguments requests go unanswered unless the test itself plays the panel's
  // acknowledgement, so the queue gives up on them.
  FakeLink link(false, 20ms);
  EventRecorder events;
  FrontPanelManager manager(link, events);
  link.Connect();
  // Nothing has been lost yet, so this acknowledgement must not post event 41.
  link.Receive({0x55, 0x0E});
  manager.SendVersionRequest();
  // The loss happens on the queue's own time. If the panel spoke before it was counted, there
  // would be nothing to report and event 41 would be missing.
  ASSERT_TRUE(panel_test::WaitUntil([&] { return link.Queue().GetDroppedCount() == 1; }));
  link.Receive({0xAA, 2, 0, 4, 1});
  // The loss was already reported with the request before, so this word stays silent.
  link.Receive({0x55, 0x0E});
  manager.SendDectVersionRequests();
  // The second of them is the third miss in a row: the last two requests
  // go with the clear.
  ASSERT_TRUE(panel_test::WaitUntil([&] { return link.Queue().GetDroppedCount() == 5; }));
  link.Receive({0x55, 0x0E});
  link.Receive({0xAA, 2, 0, 4, 1});
  // 22 is the connection. The first loss is told by a request, giving 41 and then its own 24. The
  // second loss, four frames together, is told once by an acknowledgement, which has no event of
  // its own, and the last request adds only 24.
  EXPECT_EQ(events.Ids(), (std::vector<std::uint32_t>{22, 41, 24, 41, 24}));
}

TEST(ManagerLifetime, TheManagerLeavesTheLinkWhenDestroyed) {
  ScopedTestEnvironment env;
  FakeLink link;
  EventRecorder events;
  {
    // Two managers on one link, so that leaving is checked with more than one listener registered.
    // They are destroyed in reverse order at the end of the block.
    FrontPanelManager first(link, events);
    FrontPanelManager second(link, events);
    link.Connect();
  }
  // A call to a destroyed listener would be a use after free.
  link.Disconnect();
  link.Receive({0xAA, 2, 0, 0, 1});
  // One 22 from each manager while both lived. A 23 or 24 would mean that one of them still heard
  // the link.
  EXPECT_EQ(events.Ids(), (std::vector<std::uint32_t>{22, 22}));
}

}  // namespace
