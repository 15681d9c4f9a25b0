// The panel forwarder against real TCP clients on loopback, over a link
// played by the test: panel requests to the tool, the tool's units to the
// link, bad lengths and pauses, a second tool replacing the first.

#include "panel/manager/front_panel_forwarder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/text/string_format.h"
#include "base/text/text.h"
#include "link_test_support.h"
#include "support/free_port.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using panel_test::Bytes;
using panel_test::FakeLink;
using panel_test::WaitUntil;
using VelClient::FrontPanelForwarder;

// A blocking TCP client that owns its socket: the destructor closes it, so copying is forbidden,
// as two copies would close the same descriptor twice.
class Tool {
 public:
  explicit Tool(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is kept rather than asserted, since a fatal gtest assertion cannot be used in a
    // constructor. Attach() checks it.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Tool() { close(fd_); }
  Tool(Tool const&) = delete;
  Tool& operator=(Tool const&) = delete;

  bool Connected() const { return connected_; }
  void Send(Bytes const& bytes) {
    // MSG_NOSIGNAL turns a write to a connection the other side has closed into a failed
    // assertion; without it SIGPIPE would end the whole test program.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What arrives within the time (the patience bound unless given); stops
  // early at `count` bytes or at the end.
  Bytes Receive(std::size_t count, std::chrono::milliseconds limit = test_support::kPatience) {
    Bytes got;
    // One deadline covers the whole call, so bytes that trickle in do not extend the wait.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
      auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buffer[4096];
      ssize_t const n = recv(fd_, buffer, sizeof(buffer), 0);
      // Zero is an orderly end of the connection and a negative value an error such as a reset;
      // both count as closed. A timeout above leaves closed_ as it was.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      // A read takes up to 4096 bytes whatever is still wanted, so the result can be longer than
      // count. Surplus bytes then show up in the caller's comparison.
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  // Only Receive() notices the end of the connection, so this means something only after a
  // Receive() that ran into it.
  bool Closed() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

// Wraps a frame the way it travels on the TCP side: 0xBB, the length with its high byte first,
// then the frame. The 1031-byte frame used below gets the header BB 04 07. Lengths above 65535
// would not fit.
Bytes Unit(Bytes const& frame) {
  Bytes unit{0xBB, static_cast<std::uint8_t>(frame.size() >> 8),
             static_cast<std::uint8_t>(frame.size())};
  unit.insert(unit.end(), frame.begin(), frame.end());
  return unit;
}

// A header without its frame, for lengths the forwarder must refuse: 2049 gives BB 08 01.
Bytes Header(unsigned length) {
  return {0xBB, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

class ForwarderTest : public testing::Test {
 protected:
  void SetUp() override {
    forwarder_ = FrontPanelForwarder::Create(link_, wstring_format(L"0.0.0.0:%d", port_));
    ErrInfo const started = forwarder_->Start();
    ASSERT_TRUE(started.IsOk()) << text::UTF16_UTF8(started.GetErrorText());
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion in SetUp failed, hence the check for null.
    if (forwarder_) forwarder_->Stop();
  }
  // Connects a tool and waits until the forwarder took it: a frame the
  // tool sends reaches the link.
  std::unique_ptr<Tool> Attach(std::uint8_t mark) {
    auto tool = std::make_unique<Tool>(port_);
    EXPECT_TRUE(tool->Connected());
    // Counted before sending, so that the wait below is for this tool's own frame and not for one
    // from an earlier tool.
    std::size_t const before = link_.Sent().size();
    // A successful connect only shows that the system queued the connection. A frame that comes
    // out at the link shows that the forwarder accepted it and reads from it.
    tool->Send(Unit({0x55, mark}));
    EXPECT_EQ(link_.WaitSent(before + 1).size(), before + 1);
    return tool;
  }
  std::vector<std::wstring> ForwarderLog() {
    std::vector<std::wstring> lines;
    // The prefix is 21 characters long; cutting it off lets the tests compare the bare messages.
    for (std::wstring const& text : env_.Log().Texts())
      if (text.starts_with(L"FrontPanelForwarder: ")) lines.push_back(text.substr(21));
    return lines;
  }

  // Members are destroyed in reverse order, so the forwarder goes before the link it refers to,
  // and the environment with its log goes last.
  ScopedTestEnvironment env_;
  FakeLink link_;
  int const port_ = test_support::FreePort();
  std::shared_ptr<FrontPanelForwarder> forwarder_;
};

TEST_F(ForwarderTest, PanelRequestsReachTheToolAndAcknowledgementsDoNot) {
  link_.Receive({0xAA, 2, 0, 1, 1});  // nobody attached: dropped quietly
  auto tool = Attach(1);
  link_.Receive({0x55, 1});
  link_.Receive({0xAA, 2, 0, 4, 1});
  Bytes version{0xAA, 14, 0, 'F', 'P', '1', 0, 0, 0, 0, 0};
  link_.Receive(version);
  // The expected bytes begin with the request sent after attaching: the earlier one must be
  // dropped, not kept for the next tool, and the 0x55 frame must be missing. Two units of 8 and 14
  // bytes make 22.
  Bytes expected = Unit({0xAA, 2, 0, 4, 1});
  Bytes const second = Unit(version);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(tool->Receive(expected.size()), expected);
  // A short wait for bytes that must not come; the full patience bound would be spent here on each
  // successful run.
  EXPECT_TRUE(tool->Receive(1, 100ms).empty());
  EXPECT_TRUE(ForwarderLog().empty());
}

TEST_F(ForwarderTest, UnitsFromTheToolReachTheLinkWholeAndBadLengthsAreSkipped) {
  auto tool = Attach(1);
  // 1031 bytes is the longest frame accepted, and 1032 is among the refused lengths below. The
  // shortest accepted here is the two-byte frame of Attach().
  Bytes big(1031, 0x42);
  big[0] = 0xAA;
  big[1] = 0x01;
  Bytes const key{0xAA, 2, 0, 2, 1};
  Bytes const unit = Unit(key);
  // Noise before 0xBB; a unit in three pieces; refused headers, each
  // followed by bytes that are not 0xBB; the largest frame.
  tool->Send({0x00, 0x13});
  // The cuts fall inside the length and inside the frame: BB 00, then 05 AA 02, then 00 02 01. The
  // sleeps make separate reads likely and must stay shorter than the pause that drops a unit.
  tool->Send(Bytes(unit.begin(), unit.begin() + 2));
  std::this_thread::sleep_for(20ms);
  tool->Send(Bytes(unit.begin() + 2, unit.begin() + 5));
  std::this_thread::sleep_for(20ms);
  tool->Send(Bytes(unit.begin() + 5, unit.end()));
  for (unsigned length : {2049u, 1032u, 0u, 1u}) {
    Bytes bad = Header(length);
    // After a refused header the forwarder looks for the next 0xBB, so a 0xBB among these bytes
    // would be taken for a new header.
    bad.push_back(0x01);
    bad.push_back(0x02);
    tool->Send(bad);
  }
  tool->Send(Unit(big));
  std::vector<Bytes> const sent = link_.WaitSent(3);
  // The first frame is the one Attach() sent. The noise before the first 0xBB leaves no line in
  // the log checked below.
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x55, 1}, key, big}));
  EXPECT_EQ(ForwarderLog(), (std::vector<std::wstring>{
                                L"wrong received message size: 2049",
                                L"wrong received message size: 1032",
                                L"wrong received message size: 0",
                                L"wrong received message size: 1",
                            }));
}

TEST_F(ForwarderTest, APauseInsideAUnitDropsIt) {
  auto tool = Attach(1);
  Bytes const unit = Unit({0xAA, 2, 0, 3, 1});
  // The header and the first frame byte go out: BB 00 05 AA. The forwarder is then left waiting
  // for four more bytes until its pause limit has passed.
  tool->Send(Bytes(unit.begin(), unit.begin() + 4));
  std::this_thread::sleep_for(FrontPanelForwarder::kUnitPauseMs * 1ms + 150ms);
  // The late bytes 02 00 03 01 hold no 0xBB, so they are skipped as noise and the next unit is
  // found right behind them.
  Bytes rest(unit.begin() + 4, unit.end());
  Bytes const next = Unit({0xAA, 2, 0, 0, 1});
  rest.insert(rest.end(), next.begin(), next.end());
  tool->Send(rest);
  EXPECT_EQ(link_.WaitSent(2), (std::vector<Bytes>{{0x55, 1}, {0xAA, 2, 0, 0, 1}}));
  // This waits for a third frame that must not come, so it runs its full 200 ms.
  EXPECT_EQ(link_.WaitSent(3, 200ms).size(), 2u);
}

TEST_F(ForwarderTest, ASecondToolReplacesTheFirst) {
  auto first = Attach(1);
  auto second = Attach(2);
  // An empty result alone could also be a timeout; Closed() on the next line tells the two apart.
  EXPECT_TRUE(first->Receive(1).empty());
  EXPECT_TRUE(first->Closed());
  link_.Receive({0xAA, 2, 0, 4, 1});
  EXPECT_EQ(second->Receive(8), Unit({0xAA, 2, 0, 4, 1}));
}

TEST_F(ForwarderTest, StartsOnceAndAgainAfterStop) {
  ErrInfo const again = forwarder_->Start();
  again.Silent();
  EXPECT_EQ(again.GetErrorStr(), L"Already started");
  forwarder_->Stop();
  ErrInfo const restarted = forwarder_->Start();
  EXPECT_TRUE(restarted.IsOk()) << text::UTF16_UTF8(restarted.GetErrorText());
  // The checks are inside Attach(): the restarted forwarder must accept a connection on the same
  // port and pass a frame on.
  auto tool = Attach(3);
}

TEST(ForwarderLifetime, TheForwarderLeavesTheLinkWhenDestroyed) {
  ScopedTestEnvironment env;
  FakeLink link;
  // Never started, so the forwarder is destroyed without a Stop() and port 0 is not used. The link
  // outlives it and must no longer hold it as a listener.
  FrontPanelForwarder::Create(link, L"0.0.0.0:0").reset();
  // A call to the destroyed listener would be a use after free.
  link.Receive({0xAA, 2, 0, 4, 1});
  link.Connect();
}

}  // namespace
