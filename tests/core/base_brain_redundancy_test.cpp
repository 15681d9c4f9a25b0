// The core's redundancy operations over the stored records, and its set of
// keys that redundant peers never share.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "brain_test_util.h"
#include "core/brain/base_brain.h"
#include "core/storage/operation_info.h"
#include "core_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
using Redundancy::RedundancyConnectionState;
using Redundancy::ServerRunningMode;
using Redundancy::ServicesControl;

// The operation tags of the writes to a key, in order.
class Writes {
 public:
  // The callback keeps this object's address, so the object must stay alive and in place for as
  // long as the store may report changes. A change without operation info is recorded as "-",
  // which keeps one entry per change.
  Writes(Core::BaseBrain& brain, std::wstring const& key) {
    brain.GetDirectStorage()->SubscribeValueChangedByKey(
        key, [this](std::vector<Storage::NotifyStruct> const& changes) {
          for (auto const& change : changes)
            tags.push_back(change.operationInfo ? change.operationInfo->operationName : L"-");
        });
  }
  std::vector<std::wstring> tags;
};

// SetUp stops at Init, so no queue thread runs until a test calls Start. That is what lets the
// tests use the direct storage from their own thread.
struct BaseBrainRedundancy : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(brain.Init().IsOk()); }
  void TearDown() override { brain.Deinit(); }

  // Looks at the record without going through GetRedundancyConfig, which would store a default
  // when the record is missing and so hide that nothing was there.
  Redundancy::ServerRedundancyConfigValue::ConstPtr Stored() {
    return brain.GetDirectStorage()->GetValue<Redundancy::ServerRedundancyConfigValue>(
        L"ServerRedundancyConfig");
  }

  // Declared before the brain, so it is built first and destroyed last, and the log outlives the
  // core that writes to it.
  ScopedTestEnvironment env;
  TestBrain brain;
};

// The setters return true only when no configuration was stored before the call. False therefore
// does not mean that nothing changed; whether a call wrote is read from the recorded tags.
TEST_F(BaseBrainRedundancy, AChangeTellsWhetherTheConfigurationWasNewAndWritesOnlyChanges) {
  Writes writes(brain, L"ServerRedundancyConfig");
  EXPECT_TRUE(brain.SetServerRunningMode(ServerRunningMode::Redundancy));
  ASSERT_NE(Stored(), nullptr);
  EXPECT_EQ(Stored()->mode, ServerRunningMode::Redundancy);
  EXPECT_EQ(Stored()->addrA0, L"127.0.0.1") << "the rest is the default";
  EXPECT_FALSE(brain.SetServerRunningMode(ServerRunningMode::Redundancy));
  // Changes the mode and still returns false, because the record already exists.
  EXPECT_FALSE(brain.SetServerRunningMode(ServerRunningMode::Standalone));
  EXPECT_EQ(Stored()->mode, ServerRunningMode::Standalone);
  EXPECT_FALSE(brain.SetServerRedundancyRole(Redundancy::RedundancyRole::B));
  EXPECT_EQ(Stored()->role, Redundancy::RedundancyRole::B);

  // A null address or a zero port leaves that field as it is, so this call has nothing to write.
  EXPECT_FALSE(brain.SetRedundancyPeerLink(nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_FALSE(brain.SetRedundancyPeerLink(L"127.0.0.1", nullptr, nullptr, nullptr, 15355))
      << "the same address and port";
  EXPECT_FALSE(brain.SetRedundancyPeerLink(nullptr, L"10.0.0.2", nullptr, nullptr, 0));
  EXPECT_FALSE(brain.SetRedundancyPeerLink(nullptr, nullptr, nullptr, nullptr, 2000));
  EXPECT_EQ(Stored()->addrA1, L"10.0.0.2");
  EXPECT_EQ(Stored()->port, 2000u);
  EXPECT_EQ(Stored()->addrB0, L"127.0.0.2");

  Redundancy::ServerRedundancyConfig whole = *Stored();
  whole.secureTcp = !whole.secureTcp;
  // With only the secure flag different, the structure counts as equal and is not stored. The new
  // address below makes it differ, and then the whole structure is written, flag included.
  EXPECT_FALSE(brain.SetWholeRedundancyStruct(whole)) << "the secure flag is not compared";
  whole.addrB1 = L"10.0.0.9";
  EXPECT_FALSE(brain.SetWholeRedundancyStruct(whole));
  EXPECT_EQ(Stored()->secureTcp, whole.secureTcp) << "but copied with a change";

  auto const answer = brain.GetRedundancyConfig();
  EXPECT_EQ(answer, Stored()) << "the stored value itself";
  // Ten setter calls leave six tags: two of three mode calls, the role, two of four link calls and
  // one of two whole-structure calls. The repeated mode, the two link calls without a change and
  // the flag-only change leave none, nor does the read above.
  EXPECT_EQ(
      writes.tags,
      (std::vector<std::wstring>{
          L"Set.Mode.Server.Redundancy.Config", L"Set.Mode.Server.Redundancy.Config",
          L"Set.Role.Server.Redundancy.Config", L"Set.IPaddrPort.Server.Redundancy.Config",
          L"Set.IPaddrPort.Server.Redundancy.Config", L"Set.Whole.Server.Redundancy.Config"}));
}

TEST_F(BaseBrainRedundancy, ReadingAMissingRecordStoresTheDefault) {
  Writes config(brain, L"ServerRedundancyConfig");
  Writes state(brain, L"ServerOperationState");
  auto const made = brain.GetRedundancyConfig();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made, Stored());
  // The second read returns the same object, and the single tag checked below shows that only the
  // first read wrote.
  EXPECT_EQ(brain.GetRedundancyConfig(), made);
  auto const operation = brain.GetServerOperationState();
  ASSERT_NE(operation, nullptr);
  EXPECT_EQ(operation->generation, 0u);
  EXPECT_EQ(brain.GetServerOperationState(), operation);
  EXPECT_EQ(config.tags, std::vector<std::wstring>{L"Set.GetConfig.Server.Redundancy.Config"});
  EXPECT_EQ(state.tags, std::vector<std::wstring>{L"CreateDefaultServerOperationState"});
  // A record of another type under the key counts as missing.
  brain.GetDirectStorage()->SetAnyTypeValue(
      L"ServerRedundancyConfig", std::make_shared<Core::BaseBrainConfigValue>(), nullptr);
  // True here means "was new", so the record of the wrong type was treated as absent.
  EXPECT_TRUE(brain.SetServerRunningMode(ServerRunningMode::Offline));
}

TEST_F(BaseBrainRedundancy, ServicesFollowTheModeAndTheOperationState) {
  EXPECT_EQ(brain.GetServicesControlState(), ServicesControl::Inactive) << "nothing stored";
  brain.SetServerRunningMode(ServerRunningMode::Standalone);
  EXPECT_EQ(brain.GetServicesControlState(), ServicesControl::Active);
  brain.SetServerRunningMode(ServerRunningMode::Offline);
  EXPECT_EQ(brain.GetServicesControlState(), ServicesControl::Inactive);
  brain.SetServerRunningMode(ServerRunningMode::Redundancy);
  EXPECT_EQ(brain.GetServicesControlState(), ServicesControl::Inactive) << "no operation state";
  // The mode is still Redundancy, the one mode here in which the answer depends on the operation
  // state. The state is stored before Start, while this thread may still use the direct storage.
  auto state = std::make_shared<Redundancy::ServerOperationStateValue>();
  state->InitConfig();
  state->runningState = Redundancy::ServerRunningState::Active;
  brain.GetDirectStorage()->SetValue(L"ServerOperationState", state, nullptr);
  ASSERT_TRUE(brain.Start().IsOk());
  // From another thread, through the proxy.
  EXPECT_EQ(std::async(std::launch::async, [&] { return brain.GetServicesControlState(); }).get(),
            ServicesControl::Active);
  brain.Stop();
}

// The two states differ from each other, so swapped links would show, and neither is
// StateDisconnected, the answer given without a provider.
class FixedLinks : public Redundancy::IRedundancyLinkStateProvider {
 public:
  RedundancyConnectionState GetMainLinkState() const override {
    return RedundancyConnectionState::StateConnected;
  }
  RedundancyConnectionState GetReserveLinkState() const override {
    return RedundancyConnectionState::WaitConnect;
  }
};

TEST_F(BaseBrainRedundancy, LinkStatesComeFromTheProviderAndBelongToTheQueueThread) {
  ASSERT_TRUE(brain.Start().IsOk());
  EXPECT_EQ(brain.GetRedundancyMainLinkState(), RedundancyConnectionState::StateDisconnected);
  EXPECT_EQ(brain.GetRedundancyReserveLinkState(), RedundancyConnectionState::StateDisconnected);
  // Each of the two calls above still returned a state but logged one assertion, hence 2. The
  // count must stay at 2 after the same calls run on the queue thread.
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"ASSERT("), 2) << "asked from the main thread";
  brain.SetRedundancyLinkStateProvider(std::make_shared<FixedLinks>());
  RedundancyConnectionState main{}, reserve{};
  // The call returns after the function has run, so the locals captured by reference can be read
  // right after it.
  ASSERT_TRUE(brain.DoVoidFuncSync([&] {
    main = brain.GetRedundancyMainLinkState();
    reserve = brain.GetRedundancyReserveLinkState();
  }));
  EXPECT_EQ(main, RedundancyConnectionState::StateConnected);
  EXPECT_EQ(reserve, RedundancyConnectionState::WaitConnect);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"ASSERT("), 2);

  std::vector<std::uint32_t> commands;
  brain.AddEventHandler(Sync::kRedundancyControlEventId, [&](Sync::Event const& event) {
    // The cast is to a reference, so an event of another class under this id would throw instead
    // of being skipped.
    commands.push_back(static_cast<std::uint32_t>(
        dynamic_cast<Redundancy::ServerControlOperationStateEvent const&>(event).GetCommand()));
  });
  brain.SendRedundancyControlCommand(static_cast<Redundancy::RedundancyControlCmd>(4));
  // Lets the queue get past the command before this thread reads the vector that the handler
  // fills.
  ASSERT_TRUE(Barrier(brain));
  EXPECT_EQ(commands, std::vector<std::uint32_t>{4});
  // The handler refers to a local vector, so the queue is stopped before that vector goes out of
  // scope.
  brain.Stop();
}

TEST_F(BaseBrainRedundancy, TheCoresOwnRecordsAreNeverSynchronised) {
  for (wchar_t const* key :
       {L"ServerRedundancyConfig", L"ServerOperationState", L"BaseBrainConfig", L"NetworkState"})
    EXPECT_FALSE(brain.IsStorageItemHasToBeSynchronized(key)) << text::UTF16_UTF8(key);
  // The counterpart to the loop: an ordinary key is synchronised, so a function that refused every
  // key would fail here.
  EXPECT_TRUE(brain.IsStorageItemHasToBeSynchronized(L"VelConnectionInfo"));
}

}  // namespace
