// Sends from a thread with realtime notes, as the DMA thread sends its
// stream (synchronous, send-only, not waiting for the buffer or the lock):
//  - a failed send's record and the record of its recovery are the very
//    records a thread without notes writes, made by the notes' writer; the
//    sending thread allocates nothing for them;
//  - on a self-reopening socket that another thread closes and opens again
//    and again, the sends wait on no lock, allocate nothing and call on no
//    file, while not open and while open alike.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../udp_test_util.h"
#include "base/text/string_format.h"
#include "base/thread/realtime_notes.h"
#include "net/sockets/udp_sock_auto.h"
#include "support/allocation_counter.h"
#include "support/file_call_counter.h"
#include "support/lock_wait_counter.h"
#include "support/test_environment.h"

namespace {

using namespace net_test;
using Network::NetManager;
using Network::SockAddr;
using Network::UdpSockInfo;

// The RTP sender's socket: send-only, synchronous, dropping rather than
// waiting.
UdpSockInfo SenderInfo(SockAddr const& destination) {
  UdpSockInfo info;
  info.RecvAddr = Loopback(0);
  info.SendAddr = destination;
  info.SyncSend = true;
  info.SendOnly = true;
  info.WaitWhenBlocked = false;
  return info;
}

std::wstring Replaced(std::wstring text, std::wstring const& from, std::wstring const& to) {
  for (std::size_t at = text.find(from); at != std::wstring::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Before, the realtime thread made each failed send's record itself (its
// data, the send state's note, the socket's line) and wrote it.
TEST(UdpSockRealtimeSend, AFailedSendsRecordsAreTheSameFromTheNotesWriter) {
  ScopedTestEnvironment env;
  NetManager manager(L"realtime", true, false);
  RawUdp sink;
  // A run of failures (no destination), its end, and a send on a closed
  // socket; the records of one socket, its descriptor and identity in them.
  struct Run {
    std::vector<std::wstring> records;
    std::wstring fd;
    std::wstring identity;
    std::uint64_t allocations = 0;
  };
  auto const run = [&](bool withNotes) {
    Run result;
    auto sock = std::dynamic_pointer_cast<Network::UdpSock>(manager.CreateUdpSock());
    EXPECT_TRUE(sock->Open(SenderInfo(SockAddr())).IsOk());
    result.fd = L"UDP socket " + std::to_wstring(sock->GetSystemHandle()) + L" (";
    result.identity = wstring_format(L"(%08X)", sock->Identity());
    auto const packet = std::make_shared<Network::Packet>(172);
    packet->SetDataSize(172);
    env.Log().Clear();
    os::RealtimeNotes notes;
    {
      std::unique_ptr<os::ThreadNotesScope> scope;
      if (withNotes) scope = std::make_unique<os::ThreadNotesScope>(notes);
      test_support::AllocationCounter allocations;
      for (int i = 0; i < 3; ++i) (void)sock->Send(packet, SockAddr());  // no destination
      (void)sock->Send(packet, Loopback(sink.Port()));
      result.allocations = allocations.Count();
    }
    sock->Close();
    {
      std::unique_ptr<os::ThreadNotesScope> scope;
      if (withNotes) scope = std::make_unique<os::ThreadNotesScope>(notes);
      test_support::AllocationCounter allocations;
      (void)sock->Send(packet, Loopback(sink.Port()));
      result.allocations += allocations.Count();
    }
    notes.WriteWaiting();
    // The send state's records (the manager's own may come meanwhile).
    for (std::wstring const& text : env.Log().Texts())
      if (text.find(L"ErrState: ") != std::wstring::npos) result.records.push_back(text);
    return result;
  };
  Run const direct = run(false);
  Run const noted = run(true);
  ASSERT_EQ(direct.records.size(), 3u) << testing::PrintToString(direct.records);
  EXPECT_NE(direct.records[0].find(L"UDP socket: send address undefined"), std::wstring::npos);
  EXPECT_NE(direct.records[0].find(L"ErrState: Ok->Error, Info='UdpSock::Send', ErrCount = 1"),
            std::wstring::npos);
  EXPECT_NE(direct.records[1].find(L"ErrState: Error->OK, Info='UdpSock::Send', ErrCount = 3"),
            std::wstring::npos);
  EXPECT_NE(direct.records[2].find(L"Invalid socket"), std::wstring::npos);
  std::vector<std::wstring> normalised;
  for (std::wstring const& record : noted.records)
    normalised.push_back(
        Replaced(Replaced(record, noted.identity, direct.identity), noted.fd, direct.fd));
  EXPECT_EQ(normalised, direct.records);
  EXPECT_EQ(noted.allocations, 0u) << "allocations on the sending thread with notes";
}

// Before, each send copied the plain socket's pointer under a lock that
// the closing and opening thread takes too, and made a record while the
// socket was not open.
TEST(UdpSockRealtimeSend, SendsOnASelfReopeningSocketWaitForNothingWhileItIsReplaced) {
  ScopedTestEnvironment env;
  NetManager manager(L"realtime", true, false);
  RawUdp sink;
  auto const sock = Network::UdpSockAuto::Create(manager);
  UdpSockInfo const info = SenderInfo(Loopback(sink.Port()));
  ASSERT_TRUE(sock->Open(info).IsOk());

  os::RealtimeNotes notes;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> sends{0};
  struct Counts {
    std::uint64_t lockWaits = 0;
    std::uint64_t allocations = 0;
    std::uint64_t fileCalls = 0;
    std::string waits;
  } counts;
  std::thread sender([&] {
    auto const packet = std::make_shared<Network::Packet>(172);
    packet->SetDataSize(172);
    os::ThreadNotesScope scope(notes);
    test_support::LockWaitCounter waits;
    test_support::AllocationCounter allocations;
    test_support::FileCallCounter files;
    while (!stop.load()) {
      (void)sock->Send(packet, SockAddr());
      sends.fetch_add(1);
    }
    counts.lockWaits = waits.Count();
    counts.allocations = allocations.Count();
    counts.fileCalls = files.Count();
    counts.waits = waits.Describe();
  });
  constexpr int kReplacements = 300;
  for (int i = 0; i < kReplacements; ++i) {
    // Some sends on each socket, and some while none is open.
    for (std::uint64_t const at = sends.load() + 20; sends.load() < at;) std::this_thread::yield();
    sock->Close();
    for (std::uint64_t const at = sends.load() + 20; sends.load() < at;) std::this_thread::yield();
    ASSERT_TRUE(sock->Open(info).IsOk());
  }
  stop.store(true);
  sender.join();
  notes.WriteWaiting();
  std::printf("%llu sends over %d replacements: %s, %llu allocations, %llu file calls\n",
              static_cast<unsigned long long>(sends.load()), kReplacements, counts.waits.c_str(),
              static_cast<unsigned long long>(counts.allocations),
              static_cast<unsigned long long>(counts.fileCalls));
  EXPECT_EQ(counts.lockWaits, 0u) << counts.waits;
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.fileCalls, 0u);
  // The failures and their ends were told, by the notes' writer.
  std::size_t failed = 0;
  std::size_t recovered = 0;
  for (std::wstring const& record : env.Log().Texts()) {
    failed += record.find(L"Send() - socket not opened") != std::wstring::npos ? 1 : 0;
    recovered +=
        record.find(L"ErrState: Error->OK, Info='UdpSockAuto(") != std::wstring::npos ? 1 : 0;
  }
  EXPECT_GE(failed, 1u) << env.Log().Dump();
  EXPECT_GE(recovered, 1u) << env.Log().Dump();
}

}  // namespace
