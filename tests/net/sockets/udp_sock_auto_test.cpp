#include "net/sockets/udp_sock_auto.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "../udp_test_util.h"
#include "base/text/string_format.h"
#include "base/time/hrt.h"
#include "net/sockets/udp_sock_auto_opener.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using namespace std::chrono_literals;
using Network::NetManager;
using Network::SockAddr;
using Network::UdpSockAuto;
using Network::UdpSockInfo;

std::wstring Prefix(UdpSockAuto const* sock, int port) {
  return wstring_format(L"UdpSockAuto(%08X): RecvAddr=\"127.0.0.1:%d\": ",
                        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(sock)), port);
}

Network::UdpSockAutoOpener& Opener() {
  Network::IUdpSockAutoOpenerPtrBase<Network::IUdpSockAutoOpener> handle;
  return dynamic_cast<Network::UdpSockAutoOpener&>(*handle.operator->());
}

// Holds the thread that writes one record (at most the suite's patience)
// until opened: that thread stands inside the record's call meanwhile.
class RecordGate {
 public:
  explicit RecordGate(std::wstring text) : text_(std::move(text)) {}
  void OnRecord(std::wstring const& text) {
    if (text != text_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    (void)changed_.wait_for(lock, test_support::kPatience, [this] { return open_; });
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [this] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::wstring const text_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

class UdpSockAutoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Log().SetLogLevel(2);
    env_.Log().SetLogEnabled(L"UdpSockAuto", true);
  }
  ScopedTestEnvironment env_;
};

// Three sockets whose ports another process holds: all fail to open and
// go to the re-opener. One is closed and one is dropped while they wait;
// once the port is free, the third opens with the next attempt, 5 s after
// the one that failed last; the other two never open. What the test counts
// follows the attempts it saw, not how long its own steps took: on a loaded
// machine freeing the port may outlast an attempt or two.
TEST_F(UdpSockAutoTest, OpensAfterThePortIsFreedUnlessClosedOrDropped) {
  // The time this process's threads stood ready to run without a
  // processor: the re-opener wakes up late by as much on a loaded machine.
  auto const waitedBefore = test_support::RunQueueWait(getpid());
  NetManager manager(L"reopen", true, false);
  int const ports[3] = {FreeUdpPort(), FreeUdpPort(), FreeUdpPort()};
  Peer holder({"python3", "-c",
               "import socket,sys,time\n"
               "h=[socket.socket(socket.AF_INET,socket.SOCK_DGRAM) for _ in sys.argv[1:]]\n"
               "[s.bind(('127.0.0.1',int(p))) for s,p in zip(h,sys.argv[1:])]\n"
               "time.sleep(600)\n",
               std::to_string(ports[0]), std::to_string(ports[1]), std::to_string(ports[2])});
  ASSERT_TRUE(holder.Running());
  for (int port : ports) ASSERT_TRUE(WaitUdpBound(port));

  RawUdp sink;
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  std::shared_ptr<UdpSockAuto> sockets[3];
  for (int i = 0; i < 3; ++i) {
    sockets[i] = UdpSockAuto::Create(manager);
    UdpSockInfo info = ReceiveInfo(ports[i], rx);
    info.SendAddr = Loopback(sink.Port());
    ErrInfo err = sockets[i]->Open(info);
    ASSERT_FALSE(err.IsOk()) << i;
    EXPECT_NE(err.GetErrorStr().find(L"bind() has failed"), std::wstring::npos);
    err.Silent();
    EXPECT_TRUE(sockets[i]->IsReopenPending());
  }
  auto& waiting = sockets[0];
  auto& closed = sockets[1];
  std::weak_ptr<UdpSockAuto> dropped = sockets[2];
  std::wstring const prefix = Prefix(waiting.get(), ports[0]);

  // While the attempts go on.
  ErrInfo again = waiting->Open(ReceiveInfo(ports[0], rx));
  EXPECT_EQ(again.GetErrorStr(), prefix + L"Open() - Reopen already requested");
  again.Silent();
  for (int i = 0; i < 2; ++i) {
    ErrInfo sent = waiting->Send("x", 1, SockAddr());
    EXPECT_EQ(sent.GetErrorStr().substr(0, 26), L"Send() - socket not opened");
    EXPECT_EQ(sent.IsSilent(), i == 1);  // only the first of a run is logged
    sent.Silent();
  }
  ErrInfo address = waiting->SetSendAddr(Loopback(1));
  EXPECT_EQ(address.GetErrorStr(), prefix + L"SetSendAddr() - socket not opened");
  address.Silent();
  EXPECT_EQ(waiting->GetUdpSockPtr(), nullptr);
  EXPECT_EQ(&waiting->GetNetManager(), &manager);
  // Failed plain sockets do not linger. A reopen attempt that is under way
  // holds one for a moment, so a slow run may catch one.
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0u; }))
      << manager.GetNumSockets() << " sockets stayed";

  ASSERT_TRUE(Eventually([&] { return waiting->GetReopenAttempts() >= 1; }));
  // One attempt may be under way while it is closed.
  unsigned const attemptsOfTheClosed = closed->GetReopenAttempts();
  closed->Close();
  EXPECT_FALSE(closed->IsReopenPending());
  sockets[2].reset();
  holder.Stop();
  // Each of these failed, but one under way while the port was freed.
  unsigned const attemptsWhileHeld = waiting->GetReopenAttempts();
  ASSERT_TRUE(Eventually([&] { return waiting->GetUdpSockPtr() != nullptr; }));
  // The socket's own times of its attempts, not this thread's wake-ups: the
  // attempt that opened it came 5 s after the one that failed, and later
  // only by what the process waited for a processor.
  std::uint64_t const gap = hrt::GetMillisecsByClockTicks(waiting->GetLastAttemptTime() -
                                                          waiting->GetPreviousAttemptTime());
  auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      test_support::RunQueueWait(getpid()) - waitedBefore);
  std::uint64_t const late =
      static_cast<std::uint64_t>(std::max<std::chrono::milliseconds::rep>(0, waited.count()));
  EXPECT_GE(gap, 5000u);
  EXPECT_LT(gap, 6000u + late) << "the process waited " << late << " ms for a processor";
  EXPECT_GE(waiting->GetReopenAttempts(), std::max(attemptsWhileHeld, 2u));
  EXPECT_LE(waiting->GetReopenAttempts(), attemptsWhileHeld + 1)
      << "the first attempt after the port was freed did not open it";
  EXPECT_FALSE(waiting->IsReopenPending());

  // The same pass found the closed socket and the dropped one: no entry is
  // left, neither opened, and only the opened socket is in service.
  EXPECT_TRUE(Eventually([] { return Opener().GetWaitingCount() == 0; }));
  EXPECT_TRUE(dropped.expired());
  EXPECT_EQ(closed->GetUdpSockPtr(), nullptr);
  EXPECT_LE(closed->GetReopenAttempts(), attemptsOfTheClosed + 1);
  EXPECT_EQ(manager.GetNumSockets(), 1u);
  EXPECT_GE(CountContaining(env_.Log().Texts(), L"UDP auto socket re-open attempt done"), 2);

  // Open now: sends go out (the run of failures ends), datagrams come in.
  EXPECT_TRUE(waiting->Send("out", 3, SockAddr()).IsOk());
  EXPECT_EQ(sink.Receive(), BytesOfText("out"));
  EXPECT_EQ(CountContaining(env_.Log().Texts(),
                            L"ErrState: Error->OK, Info='" + prefix + L"SendErrState'"),
            1);
  RawUdp peer;
  ASSERT_TRUE(peer.SendTo(ports[0], "in"));
  ASSERT_TRUE(rx->WaitForCount(1));
  EXPECT_EQ(rx->Datagrams()[0].sock, waiting->GetUdpSockPtr());

  // A socket closed while pending opens again when asked.
  EXPECT_TRUE(closed->Open(ReceiveInfo(ports[1], rx)).IsOk());
  EXPECT_NE(closed->GetUdpSockPtr(), nullptr);
}

TEST_F(UdpSockAutoTest, AnOpenSocketIsThePlainOneUntilClosed) {
  NetManager manager(L"auto", true, false);
  RawUdp sink;
  RawUdp other;
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  auto sock = UdpSockAuto::Create(manager);
  rx->OnDatagram([&](Network::IUdpSock*, net_test::RecordingReceiver::Datagram const& d) {
    if (d.bytes == BytesOfText("bye")) sock->Close();  // under the plain socket's lock
  });
  int const port = FreeUdpPort();
  UdpSockInfo info = ReceiveInfo(port, rx);
  info.SendAddr = Loopback(sink.Port());
  ASSERT_TRUE(sock->Open(info).IsOk());
  ASSERT_NE(sock->GetUdpSockPtr(), nullptr);
  EXPECT_EQ(&sock->GetNetManager(), &manager);
  ErrInfo again = sock->Open(info);
  EXPECT_EQ(again.GetErrorStr(), Prefix(sock.get(), port) + L"Open() - Socket already opened");
  again.Silent();

  EXPECT_TRUE(sock->Send("one", 3, SockAddr()).IsOk());
  EXPECT_EQ(sink.Receive(), BytesOfText("one"));
  ASSERT_TRUE(sock->SetSendAddr(Loopback(other.Port())).IsOk());
  EXPECT_EQ(sock->GetUdpSockInfo().SendAddr, Loopback(other.Port()));
  EXPECT_EQ(sock->GetUdpSockPtr()->GetUdpSockInfo().SendAddr, Loopback(other.Port()));
  EXPECT_TRUE(sock->Send(std::make_unique<Network::Packet>(0), SockAddr()).IsOk());
  EXPECT_TRUE(sock->Send("two", 3, SockAddr()).IsOk());
  EXPECT_EQ(other.Receive(), std::vector<std::uint8_t>());
  EXPECT_EQ(other.Receive(), BytesOfText("two"));

  RawUdp peer;
  ASSERT_TRUE(peer.SendTo(port, "bye"));
  // The Close in the callback is done with its record: the plain socket
  // leaves the manager before its descriptor is closed, and the port is
  // free for the next Open only then.
  std::wstring const closedRecord = Prefix(sock.get(), port) + L"Socket closed ";
  ASSERT_TRUE(Eventually([&] { return CountContaining(env_.Log().Texts(), closedRecord) == 1; }))
      << env_.Log().Dump();
  EXPECT_EQ(manager.GetNumSockets(), 0u);
  EXPECT_EQ(sock->GetUdpSockPtr(), nullptr);
  ErrInfo closed = sock->Send("three", 5, SockAddr());
  EXPECT_EQ(closed.GetErrorStr().substr(0, 26), L"Send() - socket not opened");
  closed.Silent();
  ErrInfo reopened = sock->Open(info);  // a new plain socket
  ASSERT_TRUE(reopened.IsOk()) << reopened.GetErrorStr();
  EXPECT_TRUE(sock->Send("four", 4, SockAddr()).IsOk());
  EXPECT_EQ(sink.Receive(), BytesOfText("four"));
}

// A receiver closes the socket inside its callback, and the owner lets the
// socket go as soon as it has left the manager, while that Close is still
// writing its record: the socket lives on until the Close is done, and
// then ends on the service thread.
TEST_F(UdpSockAutoTest, ClosedInsideItsCallbackItOutlivesItsOwnerUntilTheCloseIsDone) {
  NetManager manager(L"selfclose", true, false);
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  int const port = FreeUdpPort();
  auto sock = UdpSockAuto::Create(manager);
  std::weak_ptr<UdpSockAuto> const watched = sock;
  auto const gate = std::make_shared<RecordGate>(Prefix(sock.get(), port) + L"Socket closed ");
  env_.Log().SetRecordHook([gate](std::wstring const& text) { gate->OnRecord(text); });
  // Opened at the end whatever happens: the manager's end joins the thread.
  std::unique_ptr<RecordGate, void (*)(RecordGate*)> const openAtEnd(
      gate.get(), [](RecordGate* g) { g->Open(); });
  // The callback does not own the socket: only the test does.
  rx->OnDatagram([raw = sock.get()](Network::IUdpSock*, auto const&) { raw->Close(); });
  ASSERT_TRUE(sock->Open(ReceiveInfo(port, rx)).IsOk());
  RawUdp peer;
  ASSERT_TRUE(peer.SendTo(port, "bye"));
  ASSERT_TRUE(gate->WaitHeld()) << "the socket was never closed";
  EXPECT_EQ(manager.GetNumSockets(), 0u);
  sock.reset();
  EXPECT_FALSE(watched.expired()) << "the socket ended while its own Close still ran";
  gate->Open();
  // Its end's own record: the reference goes before the end has run.
  EXPECT_TRUE(Eventually([&] {
    return CountContaining(env_.Log().Texts(), L"Socket destroyed") == 1;
  })) << "the socket outlived the Close that closed it";
  EXPECT_TRUE(watched.expired());
}

}  // namespace
