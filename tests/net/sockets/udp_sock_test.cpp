#include "net/sockets/udp_sock.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "../udp_test_util.h"
#include "base/fs/md5.h"
#include "base/text/text.h"
#include "support/allocation_counter.h"
#include "support/patience.h"
#include "support/run_command.h"
#include "support/test_environment.h"
#include "support/thread_state.h"

#ifndef IP_BIND_ADDRESS_NO_PORT
#define IP_BIND_ADDRESS_NO_PORT 24
#endif

namespace {

using namespace net_test;
using Network::INetManagerImpl;
using Network::NetManager;
using Network::Packet;
using Network::SockAddr;
using Network::UdpSockInfo;

std::shared_ptr<Packet> SharedPacket(void const* data, std::size_t size) {
  auto packet = std::make_shared<Packet>(static_cast<std::uint32_t>(size));
  packet->Append(data, static_cast<std::uint32_t>(size));
  return packet;
}

std::unique_ptr<Packet> UniquePacket(void const* data, std::size_t size) {
  auto packet = std::make_unique<Packet>(static_cast<std::uint32_t>(size));
  packet->Append(data, static_cast<std::uint32_t>(size));
  return packet;
}

bool Contains(std::wstring const& text, std::wstring const& part) {
  return text.find(part) != std::wstring::npos;
}

class UdpSockTest : public ::testing::Test {
 protected:
  std::uint64_t Counter(NetManager& manager, INetManagerImpl::NetStatCounters index) {
    return CounterTotal(manager, env_.Log(), index);
  }

  ScopedTestEnvironment env_;
};

// A python receiver that hashes every datagram (its length, then its bytes)
// and acknowledges every 16th, so that the sender never has more in flight
// than the receive buffers hold; it answers with the count and the hash.
constexpr char kPythonSink[] = R"(
import socket,hashlib,struct,sys
port,back,total,every=map(int,sys.argv[1:5])
s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,1<<21)
s.bind(('127.0.0.1',port))
s.settimeout(120)
peer=('127.0.0.1',back)
s.sendto(b'R',peer)
h=hashlib.md5();n=0
while n<total:
  d,_=s.recvfrom(65536)
  h.update(struct.pack('<H',len(d)));h.update(d);n+=1
  if n%every==0: s.sendto(b'A%d'%n,peer)
s.sendto(b'D%d %s'%(n,h.hexdigest().upper().encode()),peer)
)";

// 100,000 datagrams of 1 to 1472 bytes, through each of the three Send
// forms in turn, reach the receiver whole and in order: synchronously and
// through the queue.
class UdpSockSendTest : public UdpSockTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UdpSockSendTest, HundredThousandDatagramsReachAPythonReceiverInOrder) {
  bool const sync = GetParam();
  constexpr int kTotal = 100000;
  constexpr int kWindow = 64;
  constexpr int kAckEvery = 16;
  NetManager manager(L"bulk", true, false);
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  std::atomic<int> acked{0};
  std::mutex ackMutex;
  std::condition_variable ackChanged;
  rx->OnDatagram([&](Network::IUdpSock*, net_test::RecordingReceiver::Datagram const& d) {
    if (d.bytes.empty() || d.bytes[0] != 'A') return;
    int const count = std::atoi(std::string(d.bytes.begin() + 1, d.bytes.end()).c_str());
    std::lock_guard<std::mutex> lock(ackMutex);
    if (count > acked.load()) acked.store(count);
    ackChanged.notify_all();
  });
  int const ourPort = FreeUdpPort();
  int const pythonPort = FreeUdpPort();
  auto sock = manager.CreateUdpSock();
  UdpSockInfo info = ReceiveInfo(ourPort, rx);
  info.SendAddr = Loopback(pythonPort);
  info.SyncSend = sync;
  ASSERT_TRUE(sock->Open(info).IsOk());
  Peer python({"python3", "-c", kPythonSink, std::to_string(pythonPort), std::to_string(ourPort),
               std::to_string(kTotal), std::to_string(kAckEvery)});
  ASSERT_TRUE(python.Running());
  ASSERT_TRUE(rx->WaitForCount(1));  // 'R': the receiver is bound

  std::vector<std::uint8_t> const pool = RandomBytes(1 << 20, 77);
  std::uint64_t state = 12345;
  cmn::MD5Hash hash;
  std::uint64_t bytes = 0;
  for (int i = 0; i < kTotal; ++i) {
    {
      std::unique_lock<std::mutex> lock(ackMutex);
      ASSERT_TRUE(ackChanged.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return i - acked.load() < kWindow; }))
          << "no acknowledgement after datagram " << i;
    }
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    auto const size = static_cast<std::uint32_t>(1 + (state >> 33) % 1472);
    std::uint8_t const* data = pool.data() + (state >> 40) % (pool.size() - size);
    std::uint16_t const length = static_cast<std::uint16_t>(size);  // little-endian host
    hash.ProcessDataToHash(&length, 2);
    hash.ProcessDataToHash(data, size);
    bytes += size;
    ErrInfo sent;
    switch (i % 3) {
      case 0:
        sent = sock->Send(reinterpret_cast<char const*>(data), size, SockAddr());
        break;
      case 1:
        sent = sock->Send(SharedPacket(data, size), SockAddr());
        break;
      default:
        sent = sock->Send(UniquePacket(data, size), SockAddr());
        break;
    }
    ASSERT_TRUE(sent.IsOk()) << i << ": " << text::UTF16_UTF8(sent.GetErrorText());
  }
  hash.CompleteHash();
  ASSERT_TRUE(
      rx->WaitUntil([](auto const& all) { return !all.empty() && all.back().bytes[0] == 'D'; },
                    std::chrono::seconds(120)));
  std::vector<std::uint8_t> const done = rx->Datagrams().back().bytes;
  EXPECT_EQ(std::string(done.begin(), done.end()),
            "D" + std::to_string(kTotal) + " " + hash.GetHashAsString());
  EXPECT_EQ(Counter(manager,
                    sync ? INetManagerImpl::UdpSentSyncBytes : INetManagerImpl::UdpSentAsyncBytes),
            bytes);
  EXPECT_EQ(Counter(manager, INetManagerImpl::UdpSendSyncDrops) +
                Counter(manager, INetManagerImpl::UdpSendAsyncDrops),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, UdpSockSendTest, ::testing::Values(true, false),
                         [](auto const& param) { return param.param ? "Sync" : "Queued"; });

// The service thread is held inside this socket's own callback (so it also
// holds the socket lock): queued sends still return at once and allocate
// nothing; a queue of 100 takes exactly 100, the 101st overflows and is
// counted, and the 100 go out in order once the thread runs again.
TEST_F(UdpSockTest, AStalledServiceThreadQueueTakesExactlyItsSize) {
  NetManager manager(L"stall", true, false);
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  std::mutex gate;
  std::condition_variable gateChanged;
  bool entered = false;
  bool released = false;
  rx->OnDatagram([&](Network::IUdpSock*, net_test::RecordingReceiver::Datagram const&) {
    std::unique_lock<std::mutex> lock(gate);
    entered = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [&] { return released; });
  });
  RawUdp sink;
  RawUdp poker;
  int const ourPort = FreeUdpPort();
  auto sock = manager.CreateUdpSock();
  UdpSockInfo info = ReceiveInfo(ourPort, rx);
  info.SendAddr = Loopback(sink.Port());
  info.SyncSend = false;
  info.QueueSize = 100;
  ASSERT_TRUE(sock->Open(info).IsOk());
  ASSERT_TRUE(poker.SendTo(ourPort, "stall"));
  {
    std::unique_lock<std::mutex> lock(gate);
    ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
  }

  std::vector<std::shared_ptr<Packet>> shared;
  std::vector<std::unique_ptr<Packet>> unique;
  for (std::uint32_t i = 0; i <= 100; ++i) {
    std::vector<std::uint8_t> payload = RandomBytes(200, i);
    std::memcpy(payload.data(), &i, sizeof(i));
    if (i % 2 == 0)
      shared.push_back(SharedPacket(payload.data(), payload.size()));
    else
      unique.push_back(UniquePacket(payload.data(), payload.size()));
  }
  std::uint64_t allocations = 0;
  for (std::uint32_t i = 0; i < 100; ++i) {
    test_support::AllocationCounter counter;
    ErrInfo sent = i % 2 == 0 ? sock->Send(std::move(shared[i / 2]), SockAddr())
                              : sock->Send(std::move(unique[i / 2]), SockAddr());
    allocations += counter.Count();
    ASSERT_TRUE(sent.IsOk()) << i;
  }
  EXPECT_EQ(allocations, 0u);
  ErrInfo overflow = sock->Send(std::move(shared[50]), SockAddr());
  EXPECT_TRUE(Contains(overflow.GetErrorStr(), L"UDP socket: Send buffer overflow"));
  EXPECT_TRUE(Contains(overflow.GetErrorStr(), L"ErrState: Ok->Error, Info='UdpSock::Send'"));
  overflow.Silent();
  EXPECT_EQ(Counter(manager, INetManagerImpl::UdpSendAsyncDrops), 1u);

  {
    std::lock_guard<std::mutex> lock(gate);
    released = true;
  }
  gateChanged.notify_all();
  for (std::uint32_t i = 0; i < 100; ++i) {
    auto const got = sink.Receive();
    ASSERT_TRUE(got.has_value()) << i;
    ASSERT_EQ(got->size(), 200u);
    std::uint32_t index = 0;
    std::memcpy(&index, got->data(), sizeof(index));
    EXPECT_EQ(index, i);
  }
  EXPECT_FALSE(sink.Receive(300).has_value());  // the 101st never left
  EXPECT_EQ(Counter(manager, INetManagerImpl::UdpSentAsyncBytes), 100u * 200u);
}

// Every form of the synchronous send, and the packet forms of the queued
// send, of the plain and of the self-reopening socket, allocate nothing.
TEST_F(UdpSockTest, SendsAllocateNothing) {
  NetManager manager(L"alloc", true, false);
  RawUdp sink;
  std::vector<std::uint8_t> const payload = RandomBytes(200, 1);
  struct Case {
    bool sync;
    bool automatic;
  } const cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.sync ? "sync" : "queued") + (c.automatic ? " auto" : ""));
    auto sock = c.automatic ? Network::CreateUdpSockAuto(manager) : manager.CreateUdpSock();
    UdpSockInfo info = SendInfo(sink.Port(), c.sync);
    ASSERT_TRUE(sock->Open(info).IsOk());
    std::uint64_t allocations = 0;
    int counted = 0;
    for (int i = 0; i < 60; ++i) {
      auto shared = SharedPacket(payload.data(), payload.size());
      auto unique = UniquePacket(payload.data(), payload.size());
      std::size_t const recordsBefore = env_.Log().Texts().size();
      test_support::AllocationCounter counter;
      ErrInfo sent;
      switch (i % 3) {
        case 0:
          sent = sock->Send(std::move(shared), SockAddr());
          break;
        case 1:
          sent = sock->Send(std::move(unique), SockAddr());
          break;
        default:
          // The data form copies into a new packet when it queues.
          if (c.sync)
            sent = sock->Send(reinterpret_cast<char const*>(payload.data()), 200, SockAddr());
          break;
      }
      std::uint64_t const allocated = counter.Count();
      // The first round may set up the statistics and the log's buffers. A
      // send during which a record was logged is not counted: on a loaded
      // machine a lock held past its report threshold, or a minute's
      // statistics, write one, and writing it allocates.
      bool const logged = env_.Log().Texts().size() != recordsBefore;
      if (i >= 3 && !logged) {
        allocations += allocated;
        ++counted;
      }
      ASSERT_TRUE(sent.IsOk()) << i;
      if (c.sync || i % 3 != 2) {
        ASSERT_TRUE(sink.Receive().has_value()) << i;
      }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GE(counted, 30);
    sock->Close();
  }
}

TEST_F(UdpSockTest, IncomingDatagramsOfZeroFullAndOverlongLength) {
  NetManager manager(L"sizes", true, false);
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  int const port = FreeUdpPort();
  auto sock = manager.CreateUdpSock();
  ASSERT_TRUE(sock->Open(ReceiveInfo(port, rx)).IsOk());
  RawUdp peer;
  std::vector<std::uint8_t> const full = RandomBytes(1472, 2);
  std::vector<std::uint8_t> const overlong = RandomBytes(2000, 3);
  ASSERT_TRUE(peer.SendTo(port, nullptr, 0));
  ASSERT_TRUE(peer.SendTo(port, full.data(), full.size()));
  ASSERT_TRUE(peer.SendTo(port, overlong.data(), overlong.size()));
  ASSERT_TRUE(peer.SendTo(port, "end"));
  ASSERT_TRUE(rx->WaitForCount(3));
  auto const got = rx->Datagrams();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bytes, full);
  // Cut to the receive size, and counted as cut.
  EXPECT_EQ(got[1].bytes, std::vector<std::uint8_t>(overlong.begin(), overlong.begin() + 1472));
  EXPECT_EQ(got[2].bytes, BytesOfText("end"));
  EXPECT_EQ(got[2].from, Loopback(peer.Port()));
  EXPECT_EQ(got[2].sock, sock.get());
  EXPECT_EQ(Counter(manager, INetManagerImpl::UdpRecvTruncated), 1u);
  EXPECT_EQ(Counter(manager, INetManagerImpl::UdpRecvDrops), 1u);  // the empty one
  EXPECT_EQ(Counter(manager, INetManagerImpl::UdpRecvBytes), 1472u + 2000u + 3u);
}

TEST_F(UdpSockTest, OutgoingDatagramsOfZeroAndOverlongLength) {
  NetManager manager(L"out", true, false);
  RawUdp sink;
  std::vector<std::uint8_t> const overlong = RandomBytes(2000, 4);
  for (bool const sync : {true, false}) {
    SCOPED_TRACE(sync ? "sync" : "queued");
    auto sock = manager.CreateUdpSock();
    UdpSockInfo info = SendInfo(sink.Port(), sync);
    ASSERT_TRUE(sock->Open(info).IsOk());
    // Sent as it is synchronously; a queued empty datagram is dropped quietly.
    EXPECT_TRUE(sock->Send(nullptr, 0, SockAddr()).IsOk());
    if (sync) {
      auto const empty = sink.Receive();
      ASSERT_TRUE(empty.has_value());
      EXPECT_TRUE(empty->empty());
    }
    EXPECT_TRUE(sock->Send(SharedPacket(overlong.data(), overlong.size()), SockAddr()).IsOk());
    auto const got = sink.Receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, overlong);
    sock->Close();
  }
  EXPECT_EQ(CountContaining(env_.Log().Texts(), L"ErrState"), 0);
}

// Whether this system takes an IP-level socket option; an emulator such as
// qemu-user, which the armhf cross build runs its tests under, refuses some.
bool SystemTakesIpOption(int option, const void* value, socklen_t length) {
  int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  bool const taken = ::setsockopt(fd, IPPROTO_IP, option, value, length) == 0;
  ::close(fd);
  return taken;
}

// A socket that delivers nothing (no receive address, or one without a
// port) still reads what reaches it, so that a stray datagram cannot keep
// the realtime service thread awake; what it drops is counted. A datagram
// left unread would keep the socket readable and the thread spinning:
// once the drops are counted, nothing is left to read.
TEST_F(UdpSockTest, StrayDatagramsToASendOnlySocketAreReadAndDropped) {
  // Each case's manager has a name of its own: the drop count adds up the
  // minute records of the log, which the first case's manager may have
  // written.
  struct Case {
    char const* name;
    wchar_t const* manager;
    bool bound;
  } const cases[] = {{"unbound", L"stray-unbound", false}, {"bound to port 0", L"stray-bound", true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    int const one = 1;
    if (c.bound && !SystemTakesIpOption(IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one)))
      GTEST_SKIP() << "this system does not take IP_BIND_ADDRESS_NO_PORT";
    NetManager manager(c.manager, true, false);
    auto rx = std::make_shared<net_test::RecordingReceiver>();
    RawUdp sink;
    auto sock = manager.CreateUdpSock();
    UdpSockInfo info;
    if (c.bound) info.RecvAddr = Loopback(0);
    info.SendAddr = Loopback(sink.Port());
    info.Receiver = rx;
    ASSERT_TRUE(sock->Open(info).IsOk());
    ASSERT_TRUE(sock->Send("hello", 5, SockAddr()).IsOk());  // the system picks a port now
    ASSERT_TRUE(sink.Receive().has_value());
    int const port = LocalPort(sock->GetUdpSockPtr()->GetSystemHandle());
    ASSERT_NE(port, 0);
    RawUdp stray;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(stray.SendTo(port, "stray"));
    EXPECT_TRUE(Eventually([&] { return Counter(manager, INetManagerImpl::UdpRecvDrops) == 50; }));
    int unread = -1;
    ASSERT_EQ(::ioctl(sock->GetUdpSockPtr()->GetSystemHandle(), FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 0);
    EXPECT_EQ(rx->Count(), 0u);
    EXPECT_TRUE(sock->Send("again", 5, SockAddr()).IsOk());
    EXPECT_TRUE(sink.Receive().has_value());
  }
}

TEST_F(UdpSockTest, MulticastOverLoopback) {
  // The probe: a group joined on 127.0.0.1 and a datagram sent to it there.
  int const port = FreeUdpPort();
  auto const probe = test_support::RunCommand(
      "python3 -c \"import socket,struct\n"
      "r=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "r.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1);r.bind(('0.0.0.0'," +
      std::to_string(port) +
      "))\n"
      "r.setsockopt(socket.IPPROTO_IP,socket.IP_ADD_MEMBERSHIP,struct.pack('4s4s',socket.inet_"
      "aton('239.255.0.1'),socket.inet_aton('127.0.0.1')))\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_IF,socket.inet_aton('127.0.0.1'))\n"
      "s.sendto(b'x',('239.255.0.1'," +
      std::to_string(port) + "));r.settimeout(2);r.recv(10);print('ok')\" 2>&1");
  if (probe.status != 0 || probe.out.find("ok") == std::string::npos)
    GTEST_SKIP() << "the loopback interface does not carry multicast here: " << probe.out;
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  if (!SystemTakesIpOption(IP_MULTICAST_IF, &loopback, sizeof(loopback)))
    GTEST_SKIP() << "this system does not take IP_MULTICAST_IF";

  NetManager manager(L"multicast", true, false);
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  auto member = manager.CreateUdpSock();
  UdpSockInfo joined;
  joined.RecvAddr = SockAddr(L"239.255.0.1", port);
  joined.Multicast = true;  // no interface given: 127.0.0.1
  joined.Receiver = rx;
  ASSERT_TRUE(member->Open(joined).IsOk());
  auto sender = manager.CreateUdpSock();
  UdpSockInfo sending;
  sending.Multicast = true;
  sending.SendAddr = SockAddr(L"239.255.0.1", port);
  ASSERT_TRUE(sender->Open(sending).IsOk());
  ASSERT_TRUE(sender->Send("to the group", 12, SockAddr()).IsOk());
  ASSERT_TRUE(rx->WaitForCount(1));
  EXPECT_EQ(rx->Datagrams()[0].bytes, BytesOfText("to the group"));
}

TEST_F(UdpSockTest, AFailedOpenLeavesTheManagerAndOpenWorksOncePerOpening) {
  NetManager manager(L"open", true, false);
  RawUdp holder;  // the port is taken
  std::weak_ptr<Network::IUdpSock> failed;
  {
    auto sock = manager.CreateUdpSock();
    EXPECT_EQ(manager.GetNumSockets(), 1u);
    UdpSockInfo info = ReceiveInfo(holder.Port(), nullptr);
    info.LoadFactor = 7;
    ErrInfo err = sock->Open(info);
    ASSERT_FALSE(err.IsOk());
    EXPECT_EQ(err.GetErrorCode(), static_cast<std::uint32_t>(EADDRINUSE));
    EXPECT_TRUE(Contains(err.GetErrorStr(), L"bind() has failed to \"127.0.0.1:" +
                                                std::to_wstring(holder.Port()) + L"\""));
    err.Silent();
    EXPECT_EQ(manager.GetNumSockets(), 0u);
    EXPECT_EQ(sock->GetUdpSockInfo().LoadFactor, 7u);  // the parameters are those of the call
    failed = sock;
  }
  EXPECT_TRUE(failed.expired());  // the manager let it go

  // Open on an open socket changes nothing.
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  int const first = FreeUdpPort();
  int const second = FreeUdpPort();
  auto sock = manager.CreateUdpSock();
  ASSERT_TRUE(sock->Open(ReceiveInfo(first, rx)).IsOk());
  int const fd = sock->GetUdpSockPtr()->GetSystemHandle();
  ErrInfo again = sock->Open(ReceiveInfo(second, rx));
  EXPECT_EQ(again.GetErrorStr(), L"UDP socket: socket is already open");
  again.Silent();
  EXPECT_EQ(sock->GetUdpSockPtr()->GetSystemHandle(), fd);
  EXPECT_EQ(sock->GetUdpSockInfo().RecvAddr, Loopback(first));
  EXPECT_EQ(manager.GetNumSockets(), 1u);
  RawUdp peer;
  ASSERT_TRUE(peer.SendTo(first, "one"));
  ASSERT_TRUE(rx->WaitForCount(1));

  // Closed, it leaves; opened again, it comes back.
  sock->Close();
  EXPECT_EQ(manager.GetNumSockets(), 0u);
  ASSERT_TRUE(sock->Open(ReceiveInfo(second, rx)).IsOk());
  EXPECT_EQ(manager.GetNumSockets(), 1u);
  ASSERT_TRUE(peer.SendTo(second, "two"));
  ASSERT_TRUE(rx->WaitForCount(2));
  EXPECT_EQ(rx->Datagrams()[1].bytes, BytesOfText("two"));

  // A socket closed before it was ever opened leaves too.
  std::weak_ptr<Network::IUdpSock> unopened = manager.CreateUdpSock();
  EXPECT_FALSE(unopened.expired());
  unopened.lock()->Close();
  EXPECT_TRUE(unopened.expired());
  EXPECT_EQ(manager.GetNumSockets(), 1u);
}

// Makes every socket(..., SOCK_DGRAM, ...) of the calling thread fail with
// EMFILE, for the rest of the thread's life; false where the filter cannot
// be installed or does not act (an emulator).
bool RefuseDatagramSocketsOnThisThread() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      // The type without its flags (SOCK_CLOEXEC, SOCK_NONBLOCK).
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xF),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOCK_DGRAM, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
  int const probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (probe >= 0) {
    ::close(probe);
    return false;
  }
  return errno == EMFILE;
}

TEST_F(UdpSockTest, ASocketTheSystemCannotCreateLeavesTheManager) {
  NetManager manager(L"nofd", true, false);
  auto sock = manager.CreateUdpSock();
  std::weak_ptr<Network::IUdpSock> weak = sock;
  bool refused = false;
  ErrInfo err;
  // On a thread of its own: the refusal stays with that thread.
  std::thread([&] {
    refused = RefuseDatagramSocketsOnThisThread();
    if (refused) err = sock->Open(UdpSockInfo());
  }).join();
  if (!refused) GTEST_SKIP() << "a system call filter cannot be installed here";
  EXPECT_EQ(err.GetErrorStr(), L"UDP socket: create failed");
  EXPECT_EQ(err.GetErrorCode(), static_cast<std::uint32_t>(EMFILE));
  err.Silent();
  EXPECT_EQ(manager.GetNumSockets(), 0u);
  sock.reset();
  EXPECT_TRUE(weak.expired());
}

// The port a socket's descriptor is connected to; 0 when it is not.
int PeerPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// A send-only socket is connected to its destination (the kernel keeps the
// route) and its datagrams arrive. Nobody on the destination's port makes
// the system refuse each datagram after it went, and a connected socket
// learns that at its next send: that send still goes, so once somebody
// listens there the very next datagram arrives. Datagrams from elsewhere
// never reach the socket; a new destination is followed, an unset one ends
// the connection, and an address given with a send goes where it says.
TEST_F(UdpSockTest, ASendOnlySocketSendsAlongItsConnection) {
  NetManager manager(L"send-only", true, false);
  int const quietPort = FreeUdpPort();
  auto sock = manager.CreateUdpSock();
  UdpSockInfo info;
  info.RecvAddr = Loopback(0);
  info.SendAddr = Loopback(quietPort);
  info.SendOnly = true;
  info.WaitWhenBlocked = false;
  ASSERT_TRUE(sock->Open(info).IsOk());
  int const fd = sock->GetUdpSockPtr()->GetSystemHandle();
  EXPECT_EQ(PeerPort(fd), quietPort) << "the socket is not connected to its destination";

  for (int i = 0; i < 5; ++i) {
    ErrInfo sent = sock->Send("refused", 7, SockAddr());
    EXPECT_TRUE(sent.IsOk()) << "send " << i << ": " << sent.GetErrorStr();
    sent.Silent();
  }
  RawUdp listener(quietPort);
  ASSERT_TRUE(listener.Bound()) << "port " << quietPort << " was taken meanwhile";
  ErrInfo heard = sock->Send("heard", 5, SockAddr());
  EXPECT_TRUE(heard.IsOk()) << heard.GetErrorStr();
  heard.Silent();
  EXPECT_EQ(listener.Receive(), BytesOfText("heard"));

  RawUdp stray;
  ASSERT_TRUE(stray.SendTo(LocalPort(fd), "stray"));
  ASSERT_TRUE(listener.SendTo(LocalPort(fd), "peer"));  // the one source it may hear
  int unread = 0;
  EXPECT_TRUE(Eventually([&] {
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 4;  // "peer" alone
  })) << unread;

  RawUdp next;
  ASSERT_TRUE(sock->SetSendAddr(Loopback(next.Port())).IsOk());
  EXPECT_EQ(PeerPort(fd), next.Port());
  EXPECT_TRUE(sock->Send("next", 4, SockAddr()).IsOk());
  EXPECT_EQ(next.Receive(), BytesOfText("next"));
  EXPECT_TRUE(sock->Send("told", 4, Loopback(listener.Port())).IsOk());
  EXPECT_EQ(listener.Receive(), BytesOfText("told"));

  ASSERT_TRUE(sock->SetSendAddr(SockAddr()).IsOk());
  EXPECT_EQ(PeerPort(fd), 0);
  EXPECT_TRUE(sock->Send("free", 4, Loopback(listener.Port())).IsOk());
  EXPECT_EQ(listener.Receive(), BytesOfText("free"));
}

TEST_F(UdpSockTest, TheDefaultDestinationAndSendFailuresReportedOncePerRun) {
  NetManager manager(L"dest", true, false);
  RawUdp sink;
  RawUdp other;
  int const port = FreeUdpPort();
  auto sock = manager.CreateUdpSock();
  ASSERT_TRUE(sock->Open(ReceiveInfo(port, nullptr)).IsOk());
  ErrInfo first = sock->Send("a", 1, SockAddr());
  EXPECT_TRUE(Contains(first.GetErrorStr(), L"UDP socket: send address undefined"));
  EXPECT_TRUE(
      Contains(first.GetErrorStr(), L"ErrState: Ok->Error, Info='UdpSock::Send', ErrCount = 1"));
  EXPECT_TRUE(Contains(first.GetErrorStr(),
                       L"self = '127.0.0.1:" + std::to_wstring(port) + L"', dest = 'empty'"));
  first.Silent();
  ErrInfo second = sock->Send("b", 1, SockAddr());
  EXPECT_FALSE(second.IsOk());
  EXPECT_TRUE(second.IsSilent());  // the same run of failures: not logged again

  ASSERT_TRUE(sock->SetSendAddr(Loopback(sink.Port())).IsOk());
  EXPECT_TRUE(sock->Send("c", 1, SockAddr()).IsOk());
  EXPECT_EQ(CountContaining(env_.Log().Texts(),
                            L"ErrState: Error->OK, Info='UdpSock::Send', ErrCount = 2"),
            1);
  EXPECT_EQ(sink.Receive(), BytesOfText("c"));
  EXPECT_TRUE(sock->Send("d", 1, Loopback(other.Port())).IsOk());  // its own address wins
  EXPECT_EQ(other.Receive(), BytesOfText("d"));

  ASSERT_TRUE(sock->SetSendAddr(SockAddr()).IsOk());  // an unset one is stored too
  EXPECT_FALSE(sock->GetUdpSockInfo().SendAddr.IsSet());
  sock->Close();
  ErrInfo closed = sock->SetSendAddr(Loopback(sink.Port()));
  EXPECT_EQ(closed.GetErrorStr(), L"UDP socket: Invalid socket");
  closed.Silent();
  ErrInfo invalid = sock->Send("e", 1, Loopback(sink.Port()));
  EXPECT_TRUE(invalid.GetErrorStr().starts_with(L"Invalid socket"));
  invalid.Silent();
}

// A receiver may answer and close its socket inside its callback; a hang-up
// of the descriptor reaches the receiver's OnClose and closes the socket.
TEST_F(UdpSockTest, CallbacksMayAnswerAndCloseAndAHangUpCloses) {
  NetManager manager(L"echo", true, false);
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  rx->OnDatagram([](Network::IUdpSock* sock, net_test::RecordingReceiver::Datagram const& d) {
    if (d.bytes == BytesOfText("bye")) {
      sock->Close();
      return;
    }
    EXPECT_TRUE(sock->Send(reinterpret_cast<char const*>(d.bytes.data()),
                           static_cast<unsigned>(d.bytes.size()), d.from)
                    .IsOk());
  });
  int const port = FreeUdpPort();
  auto sock = manager.CreateUdpSock();
  ASSERT_TRUE(sock->Open(ReceiveInfo(port, rx)).IsOk());
  RawUdp peer;
  ASSERT_TRUE(peer.SendTo(port, "ping"));
  EXPECT_EQ(peer.Receive(), BytesOfText("ping"));
  ASSERT_TRUE(peer.SendTo(port, "bye"));
  ASSERT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
  ASSERT_TRUE(peer.SendTo(port, "late"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rx->Count(), 2u);

  auto hung = std::make_shared<net_test::RecordingReceiver>();
  auto other = manager.CreateUdpSock();
  ASSERT_TRUE(other->Open(ReceiveInfo(FreeUdpPort(), hung)).IsOk());
  ::shutdown(other->GetUdpSockPtr()->GetSystemHandle(), SHUT_RDWR);
  ASSERT_TRUE(Eventually([&] { return hung->Closes().size() == 1; }));
  EXPECT_EQ(hung->Closes()[0], L"UDP socket closed");
  EXPECT_TRUE(Eventually([&] { return manager.GetNumSockets() == 0; }));
  // The manager lets the socket go just before its descriptor is closed.
  EXPECT_TRUE(Eventually([&] { return !other->GetUdpSockPtr()->IsHandleValid(); }))
      << "the hung-up socket still holds its descriptor";
}

// Datagrams keep coming while the socket is closed; once Close has
// returned, none reaches the receiver, delivered on the service thread or
// by the post-processing thread.
class UdpSockCloseTest : public UdpSockTest, public ::testing::WithParamInterface<bool> {
 protected:
  // A slow receiver on an open socket, so that deliveries pile up; those
  // made while counting_ is set are counted, and when closer_ names a
  // thread, only those made while it sleeps (waits for the socket lock).
  void SetUp() override {
    manager_.emplace(L"close", true, GetParam());
    rx_->OnDatagram([this](Network::IUdpSock*, net_test::RecordingReceiver::Datagram const&) {
      if (counting_.load() &&
          (closer_.load() == 0 || test_support::ThreadState(closer_.load()) == 'S'))
        ++counted_;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    port_ = FreeUdpPort();
    sock_ = manager_->CreateUdpSock();
    ASSERT_TRUE(sock_->Open(ReceiveInfo(port_, rx_)).IsOk());
  }

  // Before the manager: its threads deliver until it is gone.
  std::atomic<bool> counting_{false};
  std::atomic<pid_t> closer_{0};
  std::atomic<int> counted_{0};
  std::optional<NetManager> manager_;
  std::shared_ptr<net_test::RecordingReceiver> rx_ =
      std::make_shared<net_test::RecordingReceiver>();
  std::shared_ptr<Network::IUdpSock> sock_;
  int port_ = 0;
};

TEST_P(UdpSockCloseTest, NothingIsDeliveredAfterClose) {
  {
    Flooder flood(port_);
    ASSERT_TRUE(rx_->WaitForCount(200));
    sock_->Close();
    counting_.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_EQ(counted_.load(), 0);
}

// A flood keeps the socket readable without a pause, and the reading
// threads took the lock back at once after every read burst or delivery: a
// Close waited for chance to give it the lock, up to a minute. Once Close
// waits, at most the datagram being delivered and one more read before it
// announced itself reach the receiver. Counted are the deliveries that
// begin while the closing thread sleeps: those that begin before it got to
// Close, on a loaded machine, are none of Close's doing.
TEST_P(UdpSockCloseTest, ACloseUnderAFloodGetsTheLockAtTheNextDatagram) {
  Flooder flood(port_);
  // Past the first read burst, so that Close meets the reads in full swing.
  ASSERT_TRUE(rx_->WaitForCount(Network::UdpSock::kReadBurstDatagrams + 40));
  closer_.store(test_support::CurrentThreadId());
  counting_.store(true);
  sock_->Close();
  counting_.store(false);
  EXPECT_LE(counted_.load(), 2) << "datagrams delivered while Close waited for the lock";
}

INSTANTIATE_TEST_SUITE_P(Delivery, UdpSockCloseTest, ::testing::Values(false, true),
                         [](auto const& param) {
                           return param.param ? "PostProcessing" : "ServiceThread";
                         });

// One socket that never runs dry must not keep the service thread from the
// others.
TEST_F(UdpSockTest, AFloodedSocketDoesNotStarveTheOthers) {
  NetManager manager(L"flood", true, false);
  auto flooded = std::make_shared<net_test::RecordingReceiver>();
  flooded->OnDatagram([](Network::IUdpSock*, net_test::RecordingReceiver::Datagram const&) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));  // a slow consumer
  });
  auto quiet = std::make_shared<net_test::RecordingReceiver>();
  int const floodPort = FreeUdpPort();
  int const quietPort = FreeUdpPort();
  auto a = manager.CreateUdpSock();
  auto b = manager.CreateUdpSock();
  ASSERT_TRUE(a->Open(ReceiveInfo(floodPort, flooded)).IsOk());
  ASSERT_TRUE(b->Open(ReceiveInfo(quietPort, quiet)).IsOk());
  Flooder flood(floodPort);
  ASSERT_TRUE(flooded->WaitForCount(1000));
  RawUdp peer;
  for (std::size_t i = 0; i < 20; ++i) {
    ASSERT_TRUE(peer.SendTo(quietPort, "q"));
    ASSERT_TRUE(quiet->WaitForCount(i + 1, test_support::kPatience)) << i;
  }
  a->Close();
}

// Blocked sends need a send buffer that fills: in a network namespace of
// its own a child run of this program throttles the loopback interface.
constexpr char kNamespaceChildVariable[] = "NODE_UDP_NAMESPACE_CHILD";

TEST(UdpBlockedSend, SendsIntoAFullSystemBuffer) {
  auto const probe = test_support::RunCommand(
      "unshare -rn sh -c 'ip link set lo up && tc qdisc "
      "add dev lo root tbf rate 8kbit burst 1600 limit "
      "100000' 2>&1");
  if (probe.status != 0)
    GTEST_SKIP() << "a network namespace with a throttled loopback is not allowed here: "
                 << probe.out;
  std::string const command = std::string(kNamespaceChildVariable) + "=1 unshare -rn " +
                              test_support::SelfCommand() +
                              " --gtest_filter=UdpBlockedSendChild.* 2>&1";
  auto const child = test_support::RunCommand(command);
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 3 tests"), std::string::npos) << child.out;
}

class UdpBlockedSendChild : public UdpSockTest {
 protected:
  void SetUp() override {
    if (std::getenv(kNamespaceChildVariable) == nullptr)
      GTEST_SKIP() << "runs inside the namespace that UdpBlockedSend.SendsIntoAFullSystemBuffer "
                      "makes";
    ASSERT_EQ(std::system("ip link set lo up"), 0);
  }
  // The loopback interface passes `rate` and queues (never drops) the rest.
  static void Throttle(char const* rate) {
    std::string const command =
        std::string("tc qdisc replace dev lo root tbf rate ") + rate + " burst 1600 limit 50000000";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void Unthrottle() { ASSERT_EQ(std::system("tc qdisc del dev lo root"), 0); }
};

// A synchronous send that finds the buffer full retries for 100 ms, then
// drops the datagram, counts and reports it; without waiting it drops at
// once and reports nothing.
TEST_F(UdpBlockedSendChild, SynchronousSendsGiveUpAfterALimit) {
  Throttle("8kbit");
  NetManager manager(L"blocked", true, false);
  RawUdp sink;
  std::vector<std::uint8_t> const payload = RandomBytes(1000, 5);
  for (bool const wait : {true, false}) {
    SCOPED_TRACE(wait ? "waiting" : "not waiting");
    auto sock = manager.CreateUdpSock();
    UdpSockInfo info = SendInfo(sink.Port());
    info.WaitWhenBlocked = wait;
    ASSERT_TRUE(sock->Open(info).IsOk());
    std::uint64_t const dropsBefore = Counter(manager, INetManagerImpl::UdpSendSyncDrops);
    bool blocked = false;
    auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    for (int i = 0; i < 2000 && !blocked && std::chrono::steady_clock::now() < deadline; ++i) {
      test_support::Stopwatch const watch;
      ErrInfo sent = sock->Send(SharedPacket(payload.data(), payload.size()), SockAddr());
      auto const took = watch.Elapsed();
      if (Counter(manager, INetManagerImpl::UdpSendSyncDrops) == dropsBefore) {
        ASSERT_TRUE(sent.IsOk()) << i;
        continue;
      }
      blocked = true;
      if (wait) {
        EXPECT_TRUE(Contains(sent.GetErrorStr(), L"send buffer full for 100 ms; datagram dropped"));
        EXPECT_GE(took, std::chrono::milliseconds(100));
        EXPECT_LT(took, std::chrono::seconds(5) + watch.Waited());
      } else {
        EXPECT_TRUE(sent.IsOk());  // dropped on purpose
      }
      sent.Silent();
    }
    EXPECT_TRUE(blocked);
    EXPECT_EQ(Counter(manager, INetManagerImpl::UdpSendSyncDrops), dropsBefore + 1);
    EXPECT_GE(Counter(manager, INetManagerImpl::UdpSendSyncBlocks), 1u);
    sock->Close();
  }
  Unthrottle();
}

// A queued send that blocks goes on when the buffer drains: every datagram
// arrives, in order.
TEST_F(UdpBlockedSendChild, QueuedSendsResumeWhenTheBufferDrains) {
  // Slow enough that even a sender on a loaded machine outruns the line and
  // fills its buffer; 600 kB take about 2.4 s.
  Throttle("2mbit");
  NetManager manager(L"resume", true, false);
  RawUdp sink;
  int size = 1 << 22;  // as much as the system grants
  ASSERT_EQ(::setsockopt(sink.Fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)), 0);
  auto sock = manager.CreateUdpSock();
  UdpSockInfo info = SendInfo(sink.Port(), false);
  info.QueueSize = 1000;
  ASSERT_TRUE(sock->Open(info).IsOk());
  // As on a socket open for a while: writability is not watched any more.
  ASSERT_TRUE(Eventually([&] { return !sock->GetUdpSockPtr()->IsWriteWatched(); }));
  constexpr std::uint32_t kCount = 600;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    std::vector<std::uint8_t> payload(1000, 0);
    std::memcpy(payload.data(), &i, sizeof(i));
    ASSERT_TRUE(sock->Send(UniquePacket(payload.data(), payload.size()), SockAddr()).IsOk()) << i;
  }
  for (std::uint32_t i = 0; i < kCount; ++i) {
    auto const got = sink.Receive();
    ASSERT_TRUE(got.has_value()) << i;
    std::uint32_t index = 0;
    std::memcpy(&index, got->data(), sizeof(index));
    ASSERT_EQ(index, i);
  }
  EXPECT_GE(Counter(manager, INetManagerImpl::UdpSendAsyncBlocks), 1u);
  EXPECT_EQ(Counter(manager, INetManagerImpl::UdpSendAsyncDrops), 0u);
  Unthrottle();
}

// Without waiting, a queued datagram that finds the buffer full is dropped
// and counted; the socket stays open and sends again once there is room.
TEST_F(UdpBlockedSendChild, QueuedSendsWithoutWaitingDropAndGoOn) {
  Throttle("8kbit");
  NetManager manager(L"nowait", true, false);
  auto rx = std::make_shared<net_test::RecordingReceiver>();
  RawUdp sink;
  auto sock = manager.CreateUdpSock();
  UdpSockInfo info = SendInfo(sink.Port(), false);
  info.QueueSize = 1000;
  info.WaitWhenBlocked = false;
  info.Receiver = rx;
  ASSERT_TRUE(sock->Open(info).IsOk());
  std::vector<std::uint8_t> const payload(1000, 7);
  for (int i = 0; i < 600; ++i)
    ASSERT_TRUE(sock->Send(SharedPacket(payload.data(), payload.size()), SockAddr()).IsOk()) << i;
  ASSERT_TRUE(Eventually([&] { return !sock->GetUdpSockPtr()->IsReadyToSend(); }));
  EXPECT_GE(Counter(manager, INetManagerImpl::UdpSendAsyncDrops), 1u);
  EXPECT_TRUE(sock->GetUdpSockPtr()->IsHandleValid());
  EXPECT_TRUE(rx->Errors().empty());
  Unthrottle();
  // What the throttle held arrives; then a new datagram.
  while (sink.Receive(500).has_value()) {
  }
  ASSERT_TRUE(sock->Send("after", 5, SockAddr()).IsOk());
  EXPECT_EQ(sink.Receive(), BytesOfText("after"));
}

}  // namespace

namespace {

// A synchronous sender that asked not to wait (the DMA thread's sockets)
// does not wait for the socket lock either: while another thread holds it
// (a Close, an Open, a new destination) the datagram is dropped and
// counted, and the send returns at once.
TEST_F(UdpSockTest, ASenderThatDoesNotWaitSkipsTheLockAnotherThreadHolds) {
  NetManager manager(L"busy", true, false);
  RawUdp sink;
  for (bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "self-reopening" : "plain");
    auto sock = automatic ? Network::CreateUdpSockAuto(manager) : manager.CreateUdpSock();
    UdpSockInfo info = SendInfo(sink.Port(), true);
    info.SendOnly = true;
    info.WaitWhenBlocked = false;
    ASSERT_TRUE(sock->Open(info).IsOk());
    std::uint64_t const before = Counter(manager, INetManagerImpl::UdpSendSyncBusy);
    std::mutex gate;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
      std::lock_guard<Network::BaseSock::SockMutex> lock(sock->GetUdpSockPtr()->GetSockMutex());
      std::unique_lock<std::mutex> turn(gate);
      held = true;
      changed.notify_all();
      changed.wait_for(turn, test_support::kPatience, [&] { return release; });
    });
    {
      std::unique_lock<std::mutex> turn(gate);
      changed.wait(turn, [&] { return held; });
    }
    std::atomic<bool> sent{false};
    std::thread sender([&] {
      char const data[4] = {1, 2, 3, 4};
      (void)sock->Send(data, sizeof data, SockAddr());
      sent = true;
    });
    auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (!sent.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool const returned = sent.load();
    {
      std::lock_guard<std::mutex> turn(gate);
      release = true;
    }
    changed.notify_all();
    holder.join();
    sender.join();
    EXPECT_TRUE(returned) << "the send waited for the lock another thread held";
    EXPECT_EQ(Counter(manager, INetManagerImpl::UdpSendSyncBusy) - before, 1u);
    // The next send, with the lock free, goes.
    char const data[4] = {5, 6, 7, 8};
    ASSERT_TRUE(sock->Send(data, sizeof data, SockAddr()).IsOk());
    auto const got = sink.Receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), 4u);
    EXPECT_EQ((*got)[0], 5);
    sock->Close();
  }
}

}  // namespace
