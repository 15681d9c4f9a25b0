// The mixer cycle with the program's network side running around it: the
// stream looped over 127.0.0.1 onto the device's own receive port, so that
// the socket thread pushes every packet the cycle sends into the stretch
// buffer the cycle pulls from; a thread collecting the statistics and the
// metrics snapshot, reading the panel's levels and moving the gains without
// pause; the receiver's log switches on. Over its cycles the cycle waits
// for no lock another thread holds (the stretch buffer's own, which lends
// it its priority, aside), takes no plain lock another thread takes (which
// would be such a wait whenever that thread held it at the moment),
// allocates nothing and calls on no file; so too
// when what it does fails and has to be told: a send on a socket closed
// under it, sends while the self-reopening socket waits for its re-opener
// and as it comes back, the DMA frame checks finding a shifted frame and a
// lost marker. What is told reaches the log (and the brain's error list)
// through the notes writer. With RTP over the server link (plain TCP and
// TLS) the stream goes through the link's pipes and JSON connection to a
// server that returns it, beside the connection's other users.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/dma/dma_frame.h"
#include "audio_fixture.h"
#include "messages/core/pipe_names.h"
#include "metrics/metric_family.h"
#include "metrics/registry.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_tcp_manager.h"
#include "net/manager/net_factory.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/packet_pipe.h"
#include "rtp/io/rtp_stretch_transceiver.h"
#include "support/allocation_counter.h"
#include "support/audio/network_side.h"
#include "support/file_call_counter.h"
#include "support/lock_wait_counter.h"
#include "support/net/reflecting_server.h"
#include "support/net/silent_json_receiver.h"
#include "support/patience.h"

namespace audio_test {
namespace {

using test_support::ProgramTransceiver;
using test_support::StreamRecords;

// Cycles in groups, one group every kGroupCycles ms: the pace of the DMA
// rings on average, in bursts that pull the buffer dry before the socket
// thread has the next packets in (an underflow note with the log switches
// on).
constexpr int kGroupCycles = 16;

void PaceGroup(timespec& next) {
  next.tv_nsec += kGroupCycles * 1000000;
  if (next.tv_nsec >= 1000000000) {
    next.tv_nsec -= 1000000000;
    ++next.tv_sec;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

// One DMA block each way as the board gives and takes it: word 0 of every
// received frame echoes the output marker (the frame checks read the
// block's first), the other words carry a tone, so the meters see audio.
struct Blocks {
  Blocks() : received(VelClient::dma::kBlockWords, 0), sent(VelClient::dma::kBlockWords, 0) {
    for (unsigned f = 0; f < VelClient::dma::kBlockFrames; ++f)
      for (unsigned w = 1; w < VelClient::dma::kFrameWords; ++w)
        received[f * VelClient::dma::kFrameWords + w] = (f % 2 == 0 ? 1 : -1) << 28;
    SetWord0(VelClient::dma::kOutputMarker);
  }
  void SetWord0(std::uint32_t word) {
    for (unsigned f = 0; f < VelClient::dma::kBlockFrames; ++f)
      received[f * VelClient::dma::kFrameWords] = static_cast<std::int32_t>(word);
  }
  std::vector<std::int32_t> received;
  std::vector<std::int32_t> sent;
};

// What the cycling thread did while counted.
struct Counts {
  std::uint64_t cycles = 0;
  std::uint64_t lockWaits = 0;
  std::uint64_t sharedLocks = 0;  // plain locks another thread took too
  std::uint64_t allocations = 0;
  std::uint64_t fileCalls = 0;
  std::string waits;     // the lock waits described
  std::string shared;    // the shared plain locks described
  std::string lastFile;  // the last file call
  bool done = false;     // the run ended because it was done, not at the limit

  std::string Describe() const {
    return std::to_string(cycles) + " cycles: " + waits + (shared.empty() ? "" : "; " + shared) +
           ", " + std::to_string(allocations) + " allocations, " + std::to_string(fileCalls) +
           " file calls" + (fileCalls != 0 ? " (the last: " + lastFile + ")" : std::string());
  }
};

// A socket manager that can withhold its sockets: while it does, an open
// fails for want of a socket and a self-reopening socket hands itself to
// its re-opener, whose next pass opens it once the sockets are given.
class WithholdingNetManager : public Network::INetManager {
 public:
  explicit WithholdingNetManager(std::shared_ptr<Network::INetManager> real)
      : real_(std::move(real)) {}
  void Withhold(bool on) { withhold_.store(on); }

  bool Start() override { return real_->Start(); }
  void Stop() override { real_->Stop(); }
  bool IsStarted() override { return real_->IsStarted(); }
  std::shared_ptr<Network::IUdpSock> CreateUdpSock() override {
    return withhold_.load() ? nullptr : real_->CreateUdpSock();
  }
  std::shared_ptr<Network::ITcpSock> CreateTcpSock() override { return real_->CreateTcpSock(); }
  std::shared_ptr<Network::ITcpSock> CreateTcpSecureSock() override {
    return real_->CreateTcpSecureSock();
  }
  std::shared_ptr<Network::ITcpListenSock> CreateTcpListenSock() override {
    return real_->CreateTcpListenSock();
  }
  bool IsLogOn() override { return real_->IsLogOn(); }
  unsigned GetNumSockets() override { return real_->GetNumSockets(); }
  std::uint64_t GetLoadFactor() override { return real_->GetLoadFactor(); }

 private:
  std::shared_ptr<Network::INetManager> const real_;
  std::atomic<bool> withhold_{false};
};

// The device's end of a server link for RTP over TCP: a JSON connection of
// the program's kind, in a socket manager of its own, to a server that
// returns what it gets, its send and receive pipes joined under the
// device's pipe names for server A. What the cycle sends comes back into
// the stretch buffer it pulls from.
class ServerLinkEnd {
 public:
  ServerLinkEnd(Network::PacketPipeManager& pipes, int port, bool secure)
      : net_(Network::NetFactory::CreateNetManager(L"Test.Link", true, 0, false)),
        links_(Network::JsonTcpManager::Create({L"Test.Link"}, 0, *net_, nullptr)) {
    Network::JsonTcpManagerInfo info;
    info.receiver = &receiver_;
    if (!links_->Init(info).IsOk() || !links_->Start().IsOk() ||
        !links_
             ->CreateClientConnect(
                 connect_, {}, Network::SockAddr(L"127.0.0.1", static_cast<std::uint16_t>(port)),
                 L"A", secure)
             .IsOk())
      return;
    auto const limit = std::chrono::steady_clock::now() + test_support::kPatience;
    while (connect_->GetConnectState() != 2 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (connect_->GetConnectState() != 2) return;
    connect_->SetSendBinPipe(pipes, SendPipe());
    connect_->SetRecvBinPipe(pipes, Network::GetClientRecvPipeId(L"unit-7"));
  }
  ~ServerLinkEnd() {
    if (connect_) connect_->ClearBinPipes();
    links_->Stop();
    net_->Stop();
  }
  ServerLinkEnd(ServerLinkEnd const&) = delete;
  ServerLinkEnd& operator=(ServerLinkEnd const&) = delete;

  static std::wstring SendPipe() {
    return Network::GetClientSendPipeId(L"unit-7", Redundancy::RedundancyRole::A);
  }
  bool Up() const { return connect_ && connect_->GetConnectState() == 2; }
  Network::IJsonTcpConnect& Connection() { return *connect_; }

 private:
  test_support::SilentJsonReceiver receiver_;
  std::unique_ptr<Network::INetManager> net_;
  std::shared_ptr<Network::JsonTcpManager> links_;
  std::shared_ptr<Network::IJsonTcpConnect> connect_;
};

class CycleWaitsTest : public AudioTest {
 protected:
  void TearDown() override {
    StopStatistics();
    AudioTest::TearDown();
  }

  static void SwitchLogsOn(CapturingDebugLog& log) {
    for (wchar_t const* stream :
         {L"*.Receiver.Log", L"*.Receiver.State", L"*.Receiver.Trace", L"*.RtpIo.Log",
          L"*.RtpIo.State", L"*.Sender.State", L"*.Sender.Log", L"AudioManager"})
      log.SetLogEnabled(stream, true);
  }

  // Collects what the minute report and a metrics snapshot collect, reads
  // the levels the panel shows and moves every channel's gains, again and
  // again, until stopped.
  void StartStatistics() {
    stop_ = false;
    collections_ = 0;
    statistics_ = std::thread([this] {
      float gain = 0.0f;
      while (!stop_.load()) {
        manager_->CollectStatistics();
        (void)registry_.Collect();
        gain = gain == 0.0f ? -6.0f : 0.0f;
        for (unsigned c = 0; c < manager_->ChannelCount(); ++c) {
          (void)manager_->GetInputVU(c);
          (void)manager_->GetOutputVU(c);
          (void)manager_->IsInputChannelSilent(c);
          (void)manager_->IsOutputChannelSilent(c);
          manager_->InputGain(c).SetGain(gain);
          manager_->OutputGain(c).SetGain(gain);
        }
        collections_.fetch_add(1);
      }
    });
    while (collections_.load() == 0) std::this_thread::yield();
  }

  // Groups of cycles on this thread at the rings' pace, until `done` (asked
  // between groups, it must not allocate or take a lock) or the patience is
  // spent; counted from the first cycle to the last. The plain locks the
  // cycles shared are read once the collector, when it runs, has made a
  // whole pass after them.
  Counts RunCounted(Blocks& blocks, std::function<bool()> const& done) {
    auto const limit = std::chrono::steady_clock::now() + test_support::kPatience;
    Counts counts;
    {
      test_support::LockWaitCounter waits;
      test_support::SharedPlainLockWatch shared;
      test_support::AllocationCounter allocations;
      test_support::FileCallCounter files;
      while (!counts.done && std::chrono::steady_clock::now() < limit) {
        for (int i = 0; i < kGroupCycles; ++i)
          manager_->PerformMixerCycle(blocks.received.data(), blocks.sent.data());
        counts.cycles += kGroupCycles;
        PaceGroup(next_);
        counts.done = done();
      }
      shared.Close();
      counts.lockWaits = waits.Count();
      counts.allocations = allocations.Count();
      counts.fileCalls = files.Count();
      if (statistics_.joinable()) {
        EXPECT_TRUE(AWholeCollectionFromNow()) << "the collector made no pass in the patience";
      }
      counts.sharedLocks = shared.Count();
      counts.shared = shared.Describe();
      counts.waits = waits.Describe();
      counts.lastFile = files.Last();
    }
    return counts;
  }
  void StartPacing() { clock_gettime(CLOCK_MONOTONIC, &next_); }

  // Whether a record written since `from` holds every part.
  bool Logged(std::size_t from, std::vector<std::wstring> const& parts) {
    std::vector<std::wstring> const texts = env_.Log().Texts();
    for (std::size_t i = from; i < texts.size(); ++i) {
      bool all = true;
      for (std::wstring const& part : parts) all = all && texts[i].find(part) != std::wstring::npos;
      if (all) return true;
    }
    return false;
  }
  // Whether the collector has run one whole pass begun after this call,
  // within the patience. Waits on no lock (the caller may be watched).
  bool AWholeCollectionFromNow() {
    std::uint64_t const from = collections_.load();
    auto const limit = std::chrono::steady_clock::now() + test_support::kPatience;
    while (collections_.load() < from + 2) {
      if (std::chrono::steady_clock::now() >= limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void StopStatistics() {
    stop_ = true;
    if (statistics_.joinable()) statistics_.join();
  }

  metrics::Registry registry_;
  timespec next_{};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> collections_{0};
  std::thread statistics_;
};

TEST_F(CycleWaitsTest, ACycleWaitsOnNoLockWhileTheNetworkSideRuns) {
  SwitchLogsOn(env_.Log());
  struct Case {
    char const* buffer;  // the receiver's stretch buffer
    Network::RtpSyncScheme scheme;
  };
  for (Case const& c :
       {Case{"plain FIFO", Network::RtpSyncScheme::NoSync},
        Case{"resampling", Network::RtpSyncScheme::PtpOff},
        Case{"plain FIFO, clock-following sender", Network::RtpSyncScheme::PtpOff_QNXX}}) {
    SCOPED_TRACE(c.buffer);
    manager_ =
        std::make_unique<AudioManager>(*brain_, DeviceType::QN24, ProgramTransceiver(registry_));
    ASSERT_TRUE(manager_->Init().IsOk());
    StreamRecords r;
    r.deviceState->rtp_io_sync_params.first = c.scheme;
    r.OverLoopbackToItself();
    ASSERT_TRUE(r.ApplyTo(*manager_).IsOk());
    ASSERT_TRUE(manager_->GetRtpIo()->IsStarted());

    Blocks blocks;
    std::vector<std::int32_t>& received = blocks.received;
    std::vector<std::int32_t>& sent = blocks.sent;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    // Warm-up: the stream fills the buffer, the first pulls make what they
    // keep, the frame checks report the start.
    for (int group = 0; group < 25; ++group) {
      for (int i = 0; i < kGroupCycles; ++i)
        manager_->PerformMixerCycle(received.data(), sent.data());
      PaceGroup(next);
    }
    StartStatistics();
    std::size_t const recordsBefore = env_.Log().Texts().size();

    constexpr int kGroups = 250;
    test_support::LockWaitCounter waits;
    test_support::SharedPlainLockWatch shared;
    test_support::AllocationCounter allocations;
    test_support::FileCallCounter files;
    for (int group = 0; group < kGroups; ++group) {
      for (int i = 0; i < kGroupCycles; ++i)
        manager_->PerformMixerCycle(received.data(), sent.data());
      PaceGroup(next);
    }
    shared.Close();
    std::uint64_t const lockWaits = waits.Count();
    std::uint64_t const allocated = allocations.Count();
    std::uint64_t const fileCalls = files.Count();
    // Whatever lock of the statistics the cycles took, the collector takes
    // again in a whole pass of its own.
    EXPECT_TRUE(AWholeCollectionFromNow()) << "the collector made no pass in the patience";
    std::uint64_t const sharedLocks = shared.Count();
    std::string const sharedDescribed = shared.Describe();
    StopStatistics();
    auto const* io =
        dynamic_cast<Network::RtpStretchTransceiver const*>(manager_->GetRtpIo().get());
    ASSERT_NE(io, nullptr);
    std::uint32_t const pushed = io->GetReceiver()->GetSamplePosition();
    manager_.reset();  // its notes writer writes what is left
    std::size_t underflows = 0;
    std::vector<std::wstring> const texts = env_.Log().Texts();
    for (std::size_t i = recordsBefore; i < texts.size(); ++i)
      underflows += texts[i].find(L"Total underflow") != std::wstring::npos ? 1 : 0;
    std::printf(
        "%s: %d cycles beside %llu collections, %zu underflow notes: %s, %llu "
        "allocations, %llu file calls\n",
        c.buffer, kGroupCycles * kGroups, static_cast<unsigned long long>(collections_.load()),
        underflows, (waits.Describe() + "; " + sharedDescribed).c_str(),
        static_cast<unsigned long long>(allocated), static_cast<unsigned long long>(fileCalls));
    EXPECT_EQ(lockWaits, 0u) << waits.Describe();
    // A plain lock the cycle shares is a wait whenever the other thread
    // holds it at that moment, which a run meets only by chance.
    EXPECT_EQ(sharedLocks, 0u) << sharedDescribed;
    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(fileCalls, 0u) << "the last: " << files.Last();
    // The stream ran: the socket thread pushed what the cycles sent.
    EXPECT_GT(pushed, 16000u);
  }
}

// RTP over the server link, plain and over TLS: the cycle's packets go
// through the link's send pipe into the connection's socket queue (over TLS
// its plaintext ring first), beside a thread that posts JSON units on the
// same connection and reads its queue and one that joins and leaves the
// send pipe, both without pause, and the link's socket thread writing; the
// server returns the stream into the receive pipe. Before, the pipe's lock,
// the socket's queue lock and the TLS ring's lock were plain ones, and the
// cycle waited for whichever ordinary thread held them. (A cycle that finds
// the link's socket thread asleep wakes it with a write on its wake pipe:
// counted and shown, not refused here.)
TEST_F(CycleWaitsTest, OverTheServerLinkACycleWaitsOnNoPlainLock) {
  SwitchLogsOn(env_.Log());
  for (bool const secure : {false, true}) {
    char const* const link = secure ? "over TLS" : "over TCP";
    SCOPED_TRACE(link);
    std::unique_ptr<test_support::ServerCertificate> certificate;
    if (secure) {
      certificate = std::make_unique<test_support::ServerCertificate>(work_.path());
      ASSERT_TRUE(certificate->Made()) << "no server certificate (the openssl command)";
    }
    test_support::ReflectingServer server(secure);
    ASSERT_TRUE(server.Listening());
    Network::PacketPipeManager pipes;
    ServerLinkEnd end(pipes, server.Port(), secure);
    ASSERT_TRUE(end.Up()) << "the link did not come up";
    // The manager's sender leaves the pipe before the pipes go, also when
    // the case stops early.
    struct Gone {
      std::unique_ptr<AudioManager>& manager;
      ~Gone() { manager.reset(); }
    } const gone{manager_};
    manager_ =
        std::make_unique<AudioManager>(*brain_, DeviceType::QN24, ProgramTransceiver(registry_));
    ASSERT_TRUE(manager_->Init().IsOk());
    StreamRecords r;
    r.deviceState->StreamingProtocol = Velmora::Core::StreamingProtocol::RtpOverTcp;
    ASSERT_TRUE(
        manager_->Reconfigure(*r.info, *r.state, *r.device, *r.deviceState, *r.deviceState, &pipes)
            .IsOk());
    auto const* io =
        dynamic_cast<Network::RtpStretchTransceiver const*>(manager_->GetRtpIo().get());
    ASSERT_TRUE(io != nullptr && io->IsStarted());

    Blocks blocks;
    StartPacing();
    (void)RunCounted(blocks, [n = 0]() mutable { return ++n == 25; });  // warm-up
    StartStatistics();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> posts{0};
    std::thread users([&] {
      Network::IJsonTcpConnect& connection = end.Connection();
      std::shared_ptr<Network::ITcpSock> const sock = connection.GetTcpSocket();
      Network::JsonMsgIdle const idle;
      std::wstring const pipe = ServerLinkEnd::SendPipe();
      constexpr std::uint64_t kUser = 7;
      while (!stop.load()) {
        // Only while the link keeps up: the server returns every unit.
        if (sock->GetQueueSize() < 16) {
          ErrInfo posted = connection.Post(idle);
          posted.Silent();
          posts.fetch_add(1);
        }
        pipes.GetPipe(pipe, kUser)->Release(kUser);
      }
    });
    // The samples the receiver took meanwhile; it starts its count over
    // when the stream starts over.
    std::uint32_t last = io->GetReceiver()->GetSamplePosition();
    std::uint64_t heard = 0;
    Counts const counts = RunCounted(blocks, [&, n = 0]() mutable {
      std::uint32_t const now = io->GetReceiver()->GetSamplePosition();
      heard += now >= last ? now - last : now;
      last = now;
      return ++n == 250;
    });
    stop.store(true);
    users.join();
    StopStatistics();
    manager_.reset();  // its notes writer writes what is left
    std::printf("%s: %s; beside %llu JSON posts and %llu collections, %llu samples came back\n",
                link, counts.Describe().c_str(), static_cast<unsigned long long>(posts.load()),
                static_cast<unsigned long long>(collections_.load()),
                static_cast<unsigned long long>(heard));
    EXPECT_EQ(counts.lockWaits, 0u) << counts.waits;
    EXPECT_EQ(counts.sharedLocks, 0u) << counts.shared;
    EXPECT_EQ(counts.allocations, 0u);
    // The stream ran over the link and back.
    EXPECT_GT(heard, 16000u);
    EXPECT_GT(posts.load(), 0u);
  }
}

// Before, a failed send made its record on the sending thread: the
// record's data and texts allocated there (and the self-reopening socket
// took a lock to find its plain socket). Each case fails the cycle's sends
// once the stream runs, from another thread, and counts the cycles until
// the failure is through:
//  - the socket manager stops, which closes every socket under the sender
//    ("Invalid socket", the plain socket's record);
//  - the sockets are withheld from the start, so the self-reopening socket
//    waits for its re-opener ("Send() - socket not opened"), and given
//    while the cycle sends: its re-opener opens it at its next pass and the
//    stream comes back ("Error->OK").
TEST_F(CycleWaitsTest, AFailingSendLeavesItsRecordToTheNotesWriter) {
  SwitchLogsOn(env_.Log());
  struct Case {
    char const* what;
    bool withheldAtStart;
    // Fails the sends (or lets them go again), on a thread of its own.
    std::function<void(WithholdingNetManager&)> fault;
    // Parts of the records the run must leave, one record per list.
    std::vector<std::vector<std::wstring>> records;
  };
  Case const cases[] = {
      {"a socket closed under the sends",
       false,
       [](WithholdingNetManager& net) { net.Stop(); },
       {{L"Invalid socket", L"ErrState: Ok->Error, Info='UdpSock::Send', ErrCount = 1",
         L"Method=SendSync"}}},
      {"the self-reopening socket opened by its re-opener",
       true,
       [](WithholdingNetManager& net) { net.Withhold(false); },
       {{L"Send() - socket not opened", L"ErrState: Ok->Error, Info='UdpSockAuto("},
        {L"ErrState: Error->OK, Info='UdpSockAuto("}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t const from = env_.Log().Texts().size();
    std::shared_ptr<WithholdingNetManager> net;
    auto const program = ProgramTransceiver(registry_);
    manager_ = std::make_unique<AudioManager>(
        *brain_, DeviceType::QN24, [&](std::shared_ptr<Network::INetManager> const& real) {
          net = std::make_shared<WithholdingNetManager>(real);
          net->Withhold(c.withheldAtStart);
          return program(net);
        });
    ASSERT_TRUE(manager_->Init().IsOk());
    StreamRecords r;
    r.OverLoopbackToItself();
    ASSERT_TRUE(r.ApplyTo(*manager_).IsOk());
    auto const* io =
        dynamic_cast<Network::RtpStretchTransceiver const*>(manager_->GetRtpIo().get());
    ASSERT_TRUE(io != nullptr && io->IsStarted());
    auto const received = [io] { return io->GetReceiver()->GetSamplePosition(); };

    Blocks blocks;
    StartPacing();
    (void)RunCounted(blocks, [n = 0]() mutable { return ++n == 25; });  // warm-up
    StartStatistics();
    std::atomic<bool> faulted{false};
    std::uint32_t heardBefore = 0;
    std::thread faulting([&] {
      std::uint64_t const at = manager_->Cycles() + 200;
      while (manager_->Cycles() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      heardBefore = received();
      c.fault(*net);
      faulted.store(true);
    });
    int after = 0;
    // Until 60 groups have run on the failure, and the stream has come back
    // when it comes back.
    Counts const counts = RunCounted(blocks, [&] {
      if (!faulted.load()) return false;
      return ++after >= 60 && (!c.withheldAtStart || received() >= heardBefore + 16000);
    });
    faulting.join();
    StopStatistics();
    manager_.reset();  // its notes writer writes what is left
    std::printf("%s: %s\n", c.what, counts.Describe().c_str());
    EXPECT_TRUE(counts.done) << "the failure was not through within the patience: "
                             << (faulted.load() ? "the stream did not come back" : "no fault");
    EXPECT_EQ(counts.lockWaits, 0u) << counts.waits;
    EXPECT_EQ(counts.sharedLocks, 0u) << counts.shared;
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.fileCalls, 0u) << "the last: " << counts.lastFile;
    for (auto const& parts : c.records)
      EXPECT_TRUE(Logged(from, parts))
          << "no record with " << testing::PrintToString(parts) << "; the log:\n"
          << env_.Log().Dump();
  }
}

// Before, the checks of each received block's word 0 formatted their
// records and error texts on the cycle's thread, and the brain's error
// list took its lock and allocated there. The board here starts aligned
// (its marker confirmed after 10001 blocks), then shifts the input by three
// slots, then loses the marker as the input comes back.
TEST_F(CycleWaitsTest, AFrameCheckThatFiresLeavesItsRecordsToTheNotesWriter) {
  manager_ = std::make_unique<AudioManager>(*brain_, DeviceType::QN24, nullptr);
  ASSERT_TRUE(manager_->Init().IsOk());
  manager_->SetCheckZeroChannelBit(true);
  std::size_t const from = env_.Log().Texts().size();
  Blocks blocks;
  struct Step {
    std::uint32_t word0;
    int blocks;
  };
  Counts counts;
  {
    test_support::LockWaitCounter waits;
    test_support::AllocationCounter allocations;
    test_support::FileCallCounter files;
    for (Step const step : {Step{VelClient::dma::kOutputMarker, 20 + 10001},
                            Step{VelClient::dma::kOutputMarker | 3, 30}, Step{0, 1}}) {
      blocks.SetWord0(step.word0);
      for (int i = 0; i < step.blocks; ++i)
        manager_->PerformMixerCycle(blocks.received.data(), blocks.sent.data());
      counts.cycles += static_cast<std::uint64_t>(step.blocks);
    }
    counts.lockWaits = waits.Count();
    counts.allocations = allocations.Count();
    counts.fileCalls = files.Count();
    counts.waits = waits.Describe();
    counts.lastFile = files.Last();
  }
  manager_->WriteNotes();
  std::printf("frame checks: %s\n", counts.Describe().c_str());
  EXPECT_EQ(counts.lockWaits, 0u) << counts.waits;
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.fileCalls, 0u) << "the last: " << counts.lastFile;
  for (wchar_t const* record : {L"AudioManager: DMA started OK. First input chan index = 0",
                                L"AudioManager: DMA first output chan bit = 0x40, OK.",
                                L"AudioManager: ** WARNING: DMA input channel shift. First input "
                                L"chan index changed 0 >> 3 **",
                                L"AudioManager: ** WARNING: DMA output channel shift. First output "
                                L"chan bit changed 0x40 >> "
                                L"0x0 **",
                                L"AudioManager: ** WARNING: DMA input channel shift. First input "
                                L"chan index changed 3 >> 0 **"})
    EXPECT_TRUE(Logged(from, {record}))
        << "no record " << testing::PrintToString(record) << "; the log:\n"
        << env_.Log().Dump();
  // The input's error came and went; the marker's stays.
  auto const errors = brain_->GetErrorList();
  EXPECT_EQ(errors.count(VelClient::AudioManager::kErrorInputShift), 0u);
  ASSERT_EQ(errors.count(VelClient::AudioManager::kErrorOutputShift), 1u);
  EXPECT_NE(errors.at(VelClient::AudioManager::kErrorOutputShift)
                .find(L"] DMA output channel shift detected"),
            std::wstring::npos);
}

}  // namespace
}  // namespace audio_test
