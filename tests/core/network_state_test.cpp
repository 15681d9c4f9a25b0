// The stored network state: its JSON form, the store the network
// controller writes it through, and the controller made by the core.

#include "core/brain/network_state.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json_value.h"
#include "brain_test_util.h"
#include "core/brain/base_brain.h"
#include "core/network/net_controller.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
using namespace std::chrono_literals;

// Only these four properties are set. The name goes in as narrow UTF-8, while the maps in these
// tests are keyed by wide text, so callers spell it twice.
Network::NetInterface Interface(std::string const& name, int index, unsigned mtu) {
  Network::NetInterface interface;
  interface.SetName(name);
  interface.SetIndex(index);
  interface.SetType(Network::InterfaceType::Ethernet);
  interface.SetMtu(mtu);
  return interface;
}

// Reading merges into the map already held: a name found in the form replaces its entry, a new
// name is added, and names the form lacks stay.
TEST(NetworkState, ReadsEachInterfaceByItsNameSkipsWhatDoesNotReadAndKeepsTheRest) {
  Core::NetworkState written;
  written.interfaces.emplace(L"eth0", Interface("eth0", 2, 1500));
  written.interfaces.emplace(L"wlan\u00e9", Interface("wlan\xc3\xa9", 3, 1400));
  JSON::Value form;
  written.GetToJson(form);
  ASSERT_EQ(form.ArraySize(), 2u);
  // One element without "Addresses" and one that is no object at all.
  JSON::Value broken;
  broken[L"Name"] = L"broken";
  // The array holds two elements, so writing at 2 and 3 extends it to four, of which two can be
  // read.
  form[2u] = broken;
  form[3u] = 7;

  Core::NetworkState read;
  read.interfaces.emplace(L"lo", Interface("lo", 1, 65536));
  // Index 9 and MTU 9000 differ from the form's 2 and 1500, so a replaced entry can be told from
  // one left alone.
  read.interfaces.emplace(L"eth0", Interface("eth0", 9, 9000));
  EXPECT_TRUE(read.SetFromJson(form));
  ASSERT_EQ(read.interfaces.size(), 3u);
  EXPECT_EQ(read.interfaces.at(L"eth0").GetIndex(), 2) << "replaced";
  EXPECT_EQ(read.interfaces.at(L"eth0").GetMtu(), 1500u);
  EXPECT_EQ(read.interfaces.at(L"wlan\u00e9").GetIndex(), 3) << "the UTF-8 name as wide text";
  EXPECT_EQ(read.interfaces.at(L"lo").GetIndex(), 1) << "kept";

  // An object in place of the array still reads as success and leaves the three entries as they
  // were.
  JSON::Value notAnArray;
  notAnArray[L"Name"] = L"x";
  EXPECT_TRUE(read.SetFromJson(notAnArray));
  EXPECT_EQ(read.interfaces.size(), 3u);
}

TEST(NetworkStateStore, KeepsTheStateAsTheNetworkStateValueWithTheWritersTag) {
  auto const keys = Storage::CreateKeyStorage();
  std::vector<Storage::NotifyStruct> seen;
  // Subscribed before the first write, so positions in seen follow the order of the writes. The
  // size is checked below without waiting, which needs the callback to have run by the time Write
  // returns.
  keys->SubscribeAnyValueChanged([&](std::vector<Storage::NotifyStruct> const& changes) {
    seen.insert(seen.end(), changes.begin(), changes.end());
  });
  Core::NetworkStateStore store(keys);
  EXPECT_EQ(store.Read(), nullptr);

  auto state = std::make_shared<Core::NetworkInterfaceMap>();
  state->emplace(L"eth0", Interface("eth0", 2, 1500));
  store.Write(state, L"");
  // The same map is written again, and the second write is still announced as a change.
  store.Write(state, L"NetController::InterfaceAdded");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].key, L"NetworkState");
  EXPECT_EQ(seen[0].typeId, L"NetworkState");
  ASSERT_NE(seen[0].operationInfo, nullptr);
  // An empty tag still yields an operation info, but with both names empty; a given tag becomes
  // the operation name, with System as the user.
  EXPECT_TRUE(seen[0].operationInfo->operationName.empty());
  EXPECT_TRUE(seen[0].operationInfo->userName.empty());
  EXPECT_EQ(seen[1].operationInfo->operationName, L"NetController::InterfaceAdded");
  EXPECT_EQ(seen[1].operationInfo->userName, L"System");
  EXPECT_TRUE(seen[1].newValue->IsPermanent());

  auto const read = store.Read();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->count(L"eth0"), 1u);
  EXPECT_EQ(read->at(L"eth0").GetMtu(), 1500u);
  // Compares addresses, not contents: Read hands out the map inside the stored value rather than a
  // copy.
  EXPECT_EQ(read.get(),
            &Core::NetworkStateValue::Cast(keys->GetAnyTypeValue(L"NetworkState"))->interfaces)
      << "shared with the stored value";

  // Writing null leaves nothing under the key.
  store.Write(nullptr, L"");
  EXPECT_EQ(keys->GetAnyTypeValue(L"NetworkState"), nullptr);
  keys->SetAnyTypeValue(L"NetworkState", std::make_shared<Core::BaseBrainConfigValue>(), nullptr);
  EXPECT_EQ(store.Read(), nullptr) << "a value of another type";
}

TEST(BaseBrainNetwork, TheNetworkControllerIsEnteredUnderAFreeNonZeroId) {
  ScopedTestEnvironment env;
  TestBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  // Zero is refused as an id.
  EXPECT_EQ(brain.CreateNetworkController(0), nullptr);
  Core::NetController* const controller = brain.CreateNetworkController(4);
  ASSERT_NE(controller, nullptr);
  controller->SetSettleTime(0ms);
  // A taken id yields null, not the existing controller, which stays the only entry.
  EXPECT_EQ(brain.CreateNetworkController(4), nullptr);
  EXPECT_EQ(brain.controllers_.size(), 1u);
  EXPECT_EQ(brain.controllers_.count(4), 1u);
  // The refused ones left nothing behind: start and stop run the one made.
  ASSERT_TRUE(brain.Start().IsOk());
  ASSERT_TRUE(Barrier(brain));
  brain.Stop();
  brain.Deinit();
  EXPECT_TRUE(brain.controllers_.empty());
}

}  // namespace
