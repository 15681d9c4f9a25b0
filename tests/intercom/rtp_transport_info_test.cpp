// Where an RTP stream direction goes (UDP endpoints or a packet pipe), what
// of it takes part in equality, when it is usable, the RTP manager settings'
// check, and the RTP factory with creators installed by the transport (here
// fakes).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/timers/sync_manager.h"
#include "intercom/rtp/rtp_factory.h"
#include "intercom/rtp/rtp_transport_info.h"
#include "support/test_environment.h"

// The transport's channel-manager interfaces, reduced to what the fakes
// below need; the transport's own headers are out of this layer's reach.
namespace Network {
// The tests create an object of this class, so a declaration alone would not do. Including another
// header that defines Network::INetManager here would be a redefinition error.
class INetManager {
 public:
  virtual ~INetManager() = default;
};
class IRtpManager {
 public:
  virtual ~IRtpManager() = default;
};
class IRtpAudioManager : public IRtpManager {};
}  // namespace Network

namespace {

using Network::RtpFactory;
using Network::RtpTransportInfo;

// Each row changes one member of a fresh copy and states whether the change must break equality,
// so a member wrongly added to or left out of the comparison is reported by name.
TEST(RtpTransportInfo, SocketSetUpValuesAreNotComparedTheRestIs) {
  ScopedTestEnvironment env;
  // These pointers are only tokens with two different values. No object lives at either address,
  // so nothing reached by these tests may dereference them.
  auto* managerA = reinterpret_cast<Network::PacketPipeManager*>(0x1000);
  auto* managerB = reinterpret_cast<Network::PacketPipeManager*>(0x2000);
  auto base = [&] {
    RtpTransportInfo info;
    info.Init(L"10.0.0.1", L"10.1.0.1", 13000);
    return info;
  };
  struct Change {
    const char* member;
    // The lambdas below capture nothing, which lets them convert to this plain function pointer;
    // their auto* parameter is deduced as the pipe manager's type. A change that needs more data
    // has to receive it as a parameter.
    void (*apply)(RtpTransportInfo&, Network::PacketPipeManager*);
    bool compared;
  };
  // The two address rows change different parts: the main address gets another host with the same
  // port, the redundant one the same host with port 13001 in place of 13000. Host and port are
  // thus both shown to count.
  const Change changes[] = {
      {"main address", [](RtpTransportInfo& i, auto*) { (void)i.addr.Set(L"10.0.0.9", 13000); },
       true},
      {"redundant address",
       [](RtpTransportInfo& i, auto*) { (void)i.addr2.Set(L"10.1.0.1", 13001); }, true},
      {"socket flag", [](RtpTransportInfo& i, auto*) { i.socketFlag = false; }, false},
      {"socket number", [](RtpTransportInfo& i, auto*) { i.socketNumber = 7; }, false},
      {"pipe flag", [](RtpTransportInfo& i, auto*) { i.viaPacketPipe = true; }, true},
      {"pipe manager", [](RtpTransportInfo& i, auto* m) { i.pipeManager = m; }, true},
      {"pipe name", [](RtpTransportInfo& i, auto*) { i.pipeName = L"x"; }, true},
      {"receive delay", [](RtpTransportInfo& i, auto*) { i.recvDelayMs = 6; }, true},
      {"maximum receive delay", [](RtpTransportInfo& i, auto*) { i.recvDelayMaxMs = 10; }, true},
  };
  for (const Change& change : changes) {
    RtpTransportInfo changed = base();
    change.apply(changed, managerB);
    EXPECT_EQ(changed == base(), !change.compared) << change.member;
    EXPECT_EQ(changed != base(), change.compared) << change.member;
  }
  // Pipe names are only meaningful together with their manager: the same name on two managers
  // describes two different pipes, and the manager is told apart by its pointer.
  RtpTransportInfo pipeA, pipeB;
  pipeA.Init(managerA, L"unit.from_tcp");
  pipeB.Init(managerB, L"unit.from_tcp");
  EXPECT_NE(pipeA, pipeB);
  pipeB.Init(managerA, L"unit.from_tcp");
  EXPECT_EQ(pipeA, pipeB);
}

TEST(RtpTransportInfo, InitDescribesUdpOrAPipeAndValidityFollows) {
  ScopedTestEnvironment env;
  auto* manager = reinterpret_cast<Network::PacketPipeManager*>(0x1000);
  RtpTransportInfo info;
  EXPECT_FALSE(info.IsValid());
  EXPECT_EQ(info.recvDelayMs, 5u);
  EXPECT_EQ(info.recvDelayMaxMs, 9u);

  info.Init(L"", L"", 13000);
  EXPECT_FALSE(info.IsValid());
  // One address is enough for a usable direction, and it may be the redundant one alone.
  info.Init(L"", L"10.1.0.1", 13000);
  EXPECT_TRUE(info.IsValid());
  EXPECT_FALSE(info.addr.IsSet());
  EXPECT_EQ(info.addr2.ToString(), L"10.1.0.1:13000");
  // The optional fourth argument is the redundant address's own port. Without it, as in the call
  // before, both addresses use the third argument.
  info.Init(L"10.0.0.1", L"10.1.0.1", 13000, 14000);
  EXPECT_EQ(info.addr.ToString(), L"10.0.0.1:13000");
  EXPECT_EQ(info.addr2.ToString(), L"10.1.0.1:14000");
  // A port no datagram can carry leaves its address unset rather than
  // sending to the port's low 16 bits.
  info.Init(L"10.0.0.1", L"", 70000);
  // 70000 is above 65535, and its low 16 bits would give port 4464. With no second address to fall
  // back on, the whole description becomes unusable.
  EXPECT_FALSE(info.addr.IsSet());
  EXPECT_FALSE(info.IsValid());

  // These values differ from what a new object holds and are set before the switch to a pipe, so
  // the checks at the end cover both the way to the pipe and the way back.
  info.socketFlag = false;
  info.socketNumber = 3;
  info.recvDelayMs = 40;
  info.recvDelayMaxMs = 100;
  info.Init(manager, L"");
  EXPECT_FALSE(info.IsValid());  // a pipe needs a name
  info.Init(nullptr, L"unit.from_tcp");
  EXPECT_FALSE(info.IsValid());  // and a manager
  info.Init(manager, L"unit.from_tcp");
  EXPECT_TRUE(info.IsValid());
  EXPECT_TRUE(info.viaPacketPipe);
  EXPECT_FALSE(info.addr.IsSet());
  EXPECT_FALSE(info.addr2.IsSet());

  // Back to UDP: the pipe is dropped, its name stays; so do the socket
  // set-up values and the delays.
  info.Init(L"10.0.0.1", L"", 13000);
  EXPECT_FALSE(info.viaPacketPipe);
  EXPECT_EQ(info.pipeManager, nullptr);
  // The name takes part in equality, so a UDP description that used to be a pipe still differs
  // from one with the same addresses and another name.
  EXPECT_EQ(info.pipeName, L"unit.from_tcp");
  EXPECT_TRUE(info.IsValid());
  EXPECT_FALSE(info.socketFlag);
  EXPECT_EQ(info.socketNumber, 3u);
  EXPECT_EQ(info.recvDelayMs, 40u);
  EXPECT_EQ(info.recvDelayMaxMs, 100u);
}

TEST(RtpManagerInfo, FrequencyThenPacketSizeMustBeSet) {
  ScopedTestEnvironment env;
  struct Row {
    unsigned freq, size;
    const wchar_t* error;  // null: OK
  };
  // The first row has both values at zero and expects the frequency's message, which fixes the
  // order of the checks: the packet size is looked at only once the frequency is set.
  const Row rows[] = {{0, 0, L"SampleFreq con not be 0"},
                      {0, 480, L"SampleFreq con not be 0"},
                      {48000, 0, L"PacketSmplSize rate con not be 0"},
                      {48000, 480, nullptr}};
  for (const Row& row : rows) {
    Network::RtpManagerInfo info;
    info.sampleFreq = row.freq;
    info.packetSmplSize = row.size;
    const ErrInfo err = info.IsValid();
    err.Silent();
    // The method name is expected in every row, including the one that succeeds. The error text is
    // compared letter for letter, so a change of wording in IsValid has to be made here as well.
    EXPECT_STREQ(err.GetMethod(), "IsValid");
    if (row.error == nullptr) {
      EXPECT_TRUE(err.IsOk());
    } else {
      EXPECT_FALSE(err.IsOk());
      EXPECT_EQ(err.GetErrorStr(), row.error);
    }
  }
}

struct FakeRtpManager : Network::IRtpManager {
  explicit FakeRtpManager(std::wstring n) : name(std::move(n)) {}
  std::wstring name;
};

// Keeps the address of the manager it was given, which lets a test see that the factory handed on
// the caller's own object and not a copy.
struct FakeRtpAudioManager : Network::IRtpAudioManager {
  FakeRtpAudioManager(std::wstring n, Network::INetManager* m) : name(std::move(n)), net(m) {}
  std::wstring name;
  Network::INetManager* net;
};

// Puts the factory's creators back as they were, whatever a test did.
struct FactoryRestorer {
  // The creators are static state shared by all tests in the process. One left installed would
  // answer in the next test, possibly through references to locals that are gone. A destructor
  // also runs when an ASSERT leaves the test early.
  ~FactoryRestorer() {
    RtpFactory::SetRtpManagerCreator(nullptr);
    RtpFactory::SetRtpAudioManagerCreator(nullptr);
    RtpFactory::SetSyncManagerCreator(nullptr);
  }
};

TEST(RtpFactory, ChannelManagersComeFromTheInstalledCreators) {
  ScopedTestEnvironment env;
  FactoryRestorer restore;
  Network::INetManager net;
  // Without a creator the factory returns an empty pointer and does not throw, so callers have to
  // test the result.
  EXPECT_FALSE(RtpFactory::CreateRtpManager({L"none yet"}, net));
  EXPECT_FALSE(RtpFactory::CreateRtpAudioManager({L"none yet"}, net));

  // The setter returns the creator that was installed before; the result is empty here because
  // there was none.
  EXPECT_FALSE(RtpFactory::SetRtpManagerCreator([](const ComponentInfo& info, Network::INetManager&)
                                                    -> std::shared_ptr<Network::IRtpManager> {
    return std::make_shared<FakeRtpManager>(info.name);
  }));
  // The audio manager makes its inner channel manager through the factory.
  std::shared_ptr<Network::IRtpManager> inner;
  // This creator calls back into the factory while the factory is running it. If a non-recursive
  // lock were held during that call, the nested creation would block.
  RtpFactory::SetRtpAudioManagerCreator(
      [&inner](const ComponentInfo& info,
               Network::INetManager& net) -> std::shared_ptr<Network::IRtpAudioManager> {
        inner = RtpFactory::CreateRtpManager({info.name + L".Inner"}, net);
        return std::make_shared<FakeRtpAudioManager>(info.name, &net);
      });

  const auto manager = RtpFactory::CreateRtpManager({L"Chan"}, net);
  ASSERT_TRUE(manager);
  EXPECT_EQ(static_cast<FakeRtpManager&>(*manager).name, L"Chan");
  // The factory keeps no reference of its own, so the caller alone decides how long the manager
  // lives.
  EXPECT_EQ(manager.use_count(), 1);

  const auto audio = RtpFactory::CreateRtpAudioManager({L"RtpIoChan"}, net);
  ASSERT_TRUE(audio);
  auto& fake = static_cast<FakeRtpAudioManager&>(*audio);
  EXPECT_EQ(fake.name, L"RtpIoChan");
  EXPECT_EQ(fake.net, &net);
  ASSERT_TRUE(inner);
  EXPECT_EQ(static_cast<FakeRtpManager&>(*inner).name, L"RtpIoChan.Inner");

  // Replacing hands back the previous creator; removing leaves none.
  auto previous = RtpFactory::SetRtpManagerCreator(nullptr);
  ASSERT_TRUE(previous);
  EXPECT_FALSE(RtpFactory::CreateRtpManager({L"Chan"}, net));
  RtpFactory::SetRtpManagerCreator(std::move(previous));
  EXPECT_TRUE(RtpFactory::CreateRtpManager({L"Chan"}, net));
}

TEST(RtpFactory, AFailingConstructionPassesItsExceptionOn) {
  ScopedTestEnvironment env;
  FactoryRestorer restore;
  Network::INetManager net;
  RtpFactory::SetRtpManagerCreator(
      [](const ComponentInfo&, Network::INetManager&) -> std::shared_ptr<Network::IRtpManager> {
        throw std::runtime_error("no socket");
      });
  // A creator that fails is distinct from one that is absent: the exception reaches the caller,
  // where a missing creator gives an empty pointer.
  EXPECT_THROW(RtpFactory::CreateRtpManager({L"Chan"}, net), std::runtime_error);
  // The factory is not left locked.
  RtpFactory::SetRtpManagerCreator(nullptr);
  EXPECT_FALSE(RtpFactory::CreateRtpManager({L"Chan"}, net));
}

TEST(RtpFactory, TheMediaClockIsBuiltInAndCanBeReplaced) {
  ScopedTestEnvironment env;
  FactoryRestorer restore;
  // No creator has been installed at this point, yet a clock is returned, unlike the channel
  // managers, which depend on one. It comes back not started, so starting it is up to the caller.
  const auto clock = RtpFactory::CreateSyncManager({L"Timer"}, true);
  ASSERT_TRUE(clock);
  EXPECT_NE(dynamic_cast<Network::SyncManager*>(clock.get()), nullptr);
  EXPECT_FALSE(clock->IsStarted());
  EXPECT_EQ(clock.use_count(), 1);

  std::vector<std::pair<std::wstring, bool>> asked;
  RtpFactory::SetSyncManagerCreator(
      [&asked](const ComponentInfo& info,
               bool statistics) -> std::shared_ptr<Network::ISyncManager> {
        asked.emplace_back(info.name, statistics);
        return std::make_shared<Network::SyncManager>(info, statistics);
      });
  EXPECT_TRUE(RtpFactory::CreateSyncManager({L"Device.AudioManager.Sync"}, true));
  EXPECT_TRUE(RtpFactory::CreateSyncManager({L"Renderer.SyncMan"}, false));
  const std::vector<std::pair<std::wstring, bool>> expected = {{L"Device.AudioManager.Sync", true},
                                                               {L"Renderer.SyncMan", false}};
  EXPECT_EQ(asked, expected);

  // Removing the creator brings the built-in clock back. The size check that follows shows that
  // the removed creator was not asked a third time.
  RtpFactory::SetSyncManagerCreator(nullptr);
  EXPECT_NE(dynamic_cast<Network::SyncManager*>(RtpFactory::CreateSyncManager({}, false).get()),
            nullptr);
  EXPECT_EQ(asked.size(), 2u);
}

// User threads create managers without pause while this thread installs and removes creators. Each
// manager must come from a creator that was really installed, and a user may also find none.
TEST(RtpFactory, CreatorsMayBeSwappedWhileOtherThreadsCreate) {
  ScopedTestEnvironment env;
  FactoryRestorer restore;
  Network::INetManager net;
  constexpr int kUsers = 3;
  constexpr int kSwaps = 2000;
  constexpr int kMadeWhileSwapping = 100;
  // Bounds for a loaded machine; each wait ends as soon as its condition holds.
  constexpr auto kPatience = std::chrono::seconds(60);
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::atomic<int> unknown{0};  // managers that no installed creator makes
  std::atomic<int> onLast{0};   // users that have had one from the creator that stays
  std::vector<std::thread> users;
  for (int t = 0; t < kUsers; ++t) {
    users.emplace_back([&] {
      bool sawLast = false;
      while (!stop.load()) {
        const auto manager = RtpFactory::CreateRtpManager({L"Chan"}, net);
        // An empty result is normal here, since each swap leaves a moment without a creator; the
        // user just tries again.
        if (!manager) continue;
        made.fetch_add(1);
        const std::wstring& name = static_cast<FakeRtpManager&>(*manager).name;
        if (name == L"last") {
          // sawLast belongs to one thread, so onLast counts users and not managers and can be
          // compared with kUsers.
          if (!sawLast) onLast.fetch_add(1);
          sawLast = true;
        } else if (name.empty() || name.size() > 4 ||
                   name.find_first_not_of(L"0123456789") != std::wstring::npos) {
          unknown.fetch_add(1);
        }
      }
    });
  }
  // The swaps go on until the users have created among them, however late
  // they are scheduled.
  const auto swapDeadline = std::chrono::steady_clock::now() + kPatience;
  // At least 2000 swaps are made, and more follow until 100 managers exist or the 60 seconds are
  // over. Because i can pass kSwaps, names use i % kSwaps: 2345 becomes "345", and no name exceeds
  // the four digits the users accept.
  for (int i = 0; i < kSwaps || (made.load() < kMadeWhileSwapping &&
                                 std::chrono::steady_clock::now() < swapDeadline);
       ++i) {
    RtpFactory::SetRtpManagerCreator(
        [i](const ComponentInfo&, Network::INetManager&) -> std::shared_ptr<Network::IRtpManager> {
          return std::make_shared<FakeRtpManager>(std::to_wstring(i % kSwaps));
        });
    RtpFactory::SetRtpManagerCreator(nullptr);
  }
  // Read before the final creator is installed, so that managers named "last" cannot help to reach
  // the required 100.
  const int madeWhileSwapping = made.load();
  RtpFactory::SetRtpManagerCreator(
      [](const ComponentInfo&, Network::INetManager&) -> std::shared_ptr<Network::IRtpManager> {
        return std::make_shared<FakeRtpManager>(L"last");
      });
  // Every user goes on creating with the creator that stays.
  const auto lastDeadline = std::chrono::steady_clock::now() + kPatience;
  while (onLast.load() < kUsers && std::chrono::steady_clock::now() < lastDeadline)
    std::this_thread::yield();
  // The threads use this function's locals by reference and loop until stop is set, so they must
  // be stopped and joined before the locals go. The checks come afterwards: a wait that ran out of
  // time shows up as a failed count and not as a hang.
  stop.store(true);
  for (std::thread& user : users) user.join();
  EXPECT_GE(madeWhileSwapping, kMadeWhileSwapping);
  EXPECT_EQ(onLast.load(), kUsers);
  EXPECT_EQ(unknown.load(), 0);
}

}  // namespace
