// The in-memory key store: reads, writes, batches, subscriptions with their
// ids and delivery order, nested writes and their operation context,
// deleting, and walking the values.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "storage_test_util.h"

namespace {

using namespace storage_test;
using Storage::NotifyStruct;
using Storage::OperationInfo;
using Storage::SetValuesArgItem;
using Strings = std::vector<std::string>;

// Gives each test a fresh store and a recorder that turns a delivery into one line of text. In a
// line such as "K 1>2" the old value stands before the > and the new one after it, with - for no
// value, so "K ->1" is a first write and "K 2>-" a deletion.
class KeyStorage : public ::testing::Test {
 protected:
  std::vector<std::wstring> Keys() const {
    std::vector<std::wstring> keys;
    store->ForEach([&](std::wstring const& key, std::shared_ptr<Storage::ValueBase const>) {
      keys.push_back(key);
      return true;
    });
    return keys;
  }
  void SubscribeAll(std::wstring const& key = L"K") {
    store->SubscribeValueChangedByKey(key, recorder.Callback("key"));
    store->SubscribeValueChangedByType(kTypeA, recorder.Callback("typeA"));
    store->SubscribeValueChangedByType(kTypeB, recorder.Callback("typeB"));
    store->SubscribeAnyValueChanged(recorder.Callback("any"));
  }

  std::shared_ptr<Storage::IKeyStorage> store = Storage::CreateKeyStorage();
  Recorder recorder;
  std::shared_ptr<OperationInfo> info = OperationInfo::CreateSystem(L"Test");
};

TEST_F(KeyStorage, ASingleWriteReachesKeyThenTypeThenAnyOnce) {
  SubscribeAll();
  auto const x = Make(1);
  store->SetAnyTypeValue(L"K", x, info);
  EXPECT_EQ(recorder.calls,
            (Strings{"key: TestA K ->1", "typeA: TestA K ->1", "any: TestA K ->1"}));
  ASSERT_EQ(recorder.last.size(), 1u);
  // Pointers are compared: subscribers and readers get the very object that was written, not a
  // copy.
  EXPECT_EQ(recorder.last[0].newValue, x);
  EXPECT_EQ(recorder.last[0].operationInfo, info);
  EXPECT_EQ(store->GetAnyTypeValue(L"K"), x);
  EXPECT_EQ(store->GetValue<ValueA>(L"K"), x);
  EXPECT_EQ(store->GetValue<ValueB>(L"K"), nullptr);
  EXPECT_EQ(store->GetValue<ValueA>(L"missing"), nullptr);
  EXPECT_EQ(store->GetContext(), nullptr) << "the write's context outlived it";

  // The same object again is an ordinary change.
  recorder.calls.clear();
  store->SetAnyTypeValue(L"K", x, info);
  EXPECT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.last[0].oldValue, x);
  EXPECT_EQ(recorder.last[0].newValue, x);
}

TEST_F(KeyStorage, DeletingNotifiesWithTheOldTypeAndAnAbsentKeyNotifiesNobody) {
  SubscribeAll();
  // Writing null means delete, and with nothing stored there is no old value to report, in a
  // single write or in a batch.
  store->SetAnyTypeValue(L"absent", nullptr, info);
  store->SetValues({{L"absent", nullptr}, {L"also absent", nullptr}}, info);
  EXPECT_TRUE(recorder.calls.empty());

  std::weak_ptr<Storage::ValueBase const> gone;
  {
    auto value = Make<ValueB>(2);
    gone = value;
    store->SetAnyTypeValue(L"K", std::move(value), info);
  }
  recorder.calls.clear();
  store->SetAnyTypeValue(L"K", nullptr, info);
  // A deletion has no new value to take a type from, so typeB is told because the old value was a
  // TestB.
  EXPECT_EQ(recorder.calls,
            (Strings{"key: TestB K 2>-", "typeB: TestB K 2>-", "any: TestB K 2>-"}));
  EXPECT_TRUE(store->IsEmpty());
  // The recorded notification still holds the deleted object as its oldValue; without this line
  // the weak pointer could not expire, whatever the store did.
  recorder.last.clear();
  EXPECT_TRUE(gone.expired()) << "the store still holds a deleted value";
}

TEST_F(KeyStorage, ATypeChangeNotifiesTheNewTypeAndMovesTheValue) {
  store->SetAnyTypeValue(L"K", Make<ValueA>(1), info);
  SubscribeAll();
  store->SetAnyTypeValue(L"K", Make<ValueB>(2), info);
  // typeA hears nothing although a TestA value was replaced: the old value appears only as the 1
  // in 1>2.
  EXPECT_EQ(recorder.calls,
            (Strings{"key: TestB K 1>2", "typeB: TestB K 1>2", "any: TestB K 1>2"}));
  std::vector<std::shared_ptr<Storage::ValueBase const>> values;
  EXPECT_FALSE(store->GetAnyTypeValuesByTypeId(values, kTypeA));
  EXPECT_TRUE(store->GetAnyTypeValuesByTypeId(values, kTypeB));
  EXPECT_EQ(values.size(), 1u);
}

TEST_F(KeyStorage, ABatchNotifiesOnceSplitByTypeInAscendingTypeOrder) {
  SubscribeAll(L"K1");
  store->SubscribeValueChangedByKey(L"K3", recorder.Callback("key3"));
  // Types ascending: TestA before TestB although a TestB item comes first.
  store->SetValues({{L"K0", Make<ValueB>(0)},
                    {L"K1", Make<ValueA>(1)},
                    {L"K2", Make<ValueB>(2)},
                    {L"K3", Make<ValueA>(3)}},
                   info);
  // Each key subscriber gets only its own change, each type subscriber one vector with its type's
  // changes, and the any subscriber the whole batch in item order, K0 to K3, not regrouped by
  // type.
  EXPECT_EQ(recorder.calls, (Strings{
                                "key: TestA K1 ->1",
                                "key3: TestA K3 ->3",
                                "typeA: TestA K1 ->1 TestA K3 ->3",
                                "typeB: TestB K0 ->0 TestB K2 ->2",
                                "any: TestB K0 ->0 TestA K1 ->1 TestB K2 ->2 TestA K3 ->3",
                            }));

  // One type in the batch: its subscribers get the whole vector; a key
  // written twice gives two changes in item order.
  recorder.calls.clear();
  // The second K1 item sees the result of the first: 1>5, then 5>-. Its null counts as TestA
  // because the value it removes is one, so the batch stays of one type.
  store->SetValues({{L"K1", Make(5)}, {L"K9", Make(6)}, {L"K1", nullptr}}, info);
  EXPECT_EQ(recorder.calls, (Strings{
                                "key: TestA K1 1>5",
                                "key: TestA K1 5>-",
                                "typeA: TestA K1 1>5 TestA K9 ->6 TestA K1 5>-",
                                "any: TestA K1 1>5 TestA K9 ->6 TestA K1 5>-",
                            }));
}

TEST_F(KeyStorage, ANestedWriteDeliversFirstAndCarriesTheOuterOperation) {
  auto const inner = OperationInfo::CreateSystem(L"Inner");
  std::vector<std::shared_ptr<OperationInfo>> infos;
  store->SubscribeValueChangedByKey(L"outer", [&](std::vector<NotifyStruct> const&) {
    recorder.calls.push_back("outer key");
    // Runs inside the outer write, which has already set info as the context; the inner operation
    // passed here is therefore not the one subscribers see.
    store->SetAnyTypeValue(L"nested", Make(2), inner);
    recorder.calls.push_back("outer key done");
  });
  store->SubscribeAnyValueChanged([&](std::vector<NotifyStruct> const& v) {
    recorder.calls.push_back(Describe("any", v));
    infos.push_back(v[0].operationInfo);
  });
  store->SetAnyTypeValue(L"outer", Make(1), info);
  // Delivery happens inside the write call, so the nested change reaches the any subscriber before
  // the outer key callback finishes and before the outer change gets there.
  EXPECT_EQ(recorder.calls, (Strings{"outer key", "any: TestA nested ->2", "outer key done",
                                     "any: TestA outer ->1"}));
  EXPECT_EQ(infos, (std::vector<std::shared_ptr<OperationInfo>>{info, info}));
  EXPECT_EQ(store->GetContext(), nullptr);

  // A caller's own scope names every write inside it; a context already
  // set is not replaced.
  auto const scopeInfo = OperationInfo::CreateSystem(L"Scope");
  {
    auto const scope = store->SetScopedContext(scopeInfo);
    EXPECT_FALSE(store->SetContext(inner));
    auto const nestedScope = store->SetScopedContext(inner);
    // The inner guard did not set the context and so must not remove it: otherwise its end would
    // take away the context the outer guard still owns.
    EXPECT_FALSE(nestedScope.WillRemove());
    store->SetAnyTypeValue(L"x", Make(3), info);
  }
  EXPECT_EQ(infos.back(), scopeInfo);
  EXPECT_EQ(store->GetContext(), nullptr);
  EXPECT_FALSE(store->SetContext(nullptr));
}

// An id is slot * 4 + kind, with kind 0 for any, 1 for type and 3 for key, and slots are counted
// separately for each kind. The second key subscription is 1 * 4 + 3 = 7 and the second any
// subscription 1 * 4 + 0 = 4.
TEST_F(KeyStorage, SubscriptionIdsAreSlotAndKindAndFreedSlotsAreReused) {
  auto const cb = recorder.Callback("cb");
  EXPECT_EQ(store->SubscribeAnyValueChanged(cb), 0u);
  EXPECT_EQ(store->SubscribeValueChangedByType(kTypeA, cb), 1u);
  EXPECT_EQ(store->SubscribeValueChangedByKey(L"K", cb), 3u);
  EXPECT_EQ(store->SubscribeValueChangedByKey(L"L", cb), 7u);
  EXPECT_EQ(store->SubscribeAnyValueChanged(cb), 4u);

  EXPECT_TRUE(store->UnsubscribeValueChanged(3));
  EXPECT_FALSE(store->UnsubscribeValueChanged(3));
  EXPECT_EQ(store->SubscribeValueChangedByKey(L"M", cb), 3u);
  EXPECT_FALSE(store->UnsubscribeValueChanged(5)) << "type slot 1 does not exist";
  // 6 is slot 1 with kind 2, so this ends the subscription to L that was given out as 7.
  EXPECT_TRUE(store->UnsubscribeValueChanged(6)) << "kind 2 is taken as a key";
  EXPECT_TRUE(store->UnsubscribeValueChanged(1));
  EXPECT_FALSE(store->UnsubscribeValueChanged(1));
  EXPECT_TRUE(store->UnsubscribeValueChanged(0));
  EXPECT_EQ(store->SubscribeAnyValueChanged(cb), 0u);
  EXPECT_FALSE(store->UnsubscribeValueChanged(Storage::kInvalidSubscriptionId));

  // An empty callback would make a slot that counts as free and whose id
  // would be handed out again.
  EXPECT_EQ(store->SubscribeValueChangedByKey(L"K", nullptr), Storage::kInvalidSubscriptionId);
  EXPECT_EQ(store->SubscribeValueChangedByType(kTypeA, nullptr), Storage::kInvalidSubscriptionId);
  EXPECT_EQ(store->SubscribeAnyValueChanged(nullptr), Storage::kInvalidSubscriptionId);

  // Only the live subscriptions hear of a change.
  store->SetAnyTypeValue(L"M", Make(1), info);
  // Three are left: key M in the reused slot 0 and the any subscriptions 0 and 4. Those to kTypeA
  // and to L have ended.
  EXPECT_EQ(recorder.calls, (Strings{"cb: TestA M ->1", "cb: TestA M ->1", "cb: TestA M ->1"}));
}

TEST_F(KeyStorage, DeleteAllValuesNotifiesOnceWhileTheValuesAreStillThere) {
  store->SetAnyTypeValue(L"K1", Make(1), info);
  store->SetAnyTypeValue(L"K2", Make<ValueB>(2), info);
  unsigned int sizeDuringDelivery = 0;
  store->SubscribeAnyValueChanged([&](std::vector<NotifyStruct> const& v) {
    recorder.calls.push_back(Describe("any", v));
    recorder.last = v;
    sizeDuringDelivery = store->GetSize();
  });
  store->DeleteAllValues();
  EXPECT_EQ(recorder.calls, (Strings{"any: TestA K1 1>- TestB K2 2>-"}));
  EXPECT_EQ(sizeDuringDelivery, 2u);
  // DeleteAllValues takes no operation from the caller, so the store supplies one of its own for
  // the changes in the batch.
  for (NotifyStruct const& note : recorder.last) {
    EXPECT_EQ(note.operationInfo->userName, L"System");
    EXPECT_EQ(note.operationInfo->operationName, L"KeyStorage::DeleteAllValues");
  }
  EXPECT_EQ(store->GetSize(), 0u);
  EXPECT_EQ(store->GetAnyTypeValue(L"K1"), nullptr);

  store->SetAnyTypeValue(L"K3", Make(3), info);
  EXPECT_EQ(recorder.calls.back(), "any: TestA K3 ->3") << "the subscriber was dropped";
}

TEST_F(KeyStorage, DeleteEverythingDropsValuesAndSubscriptionsSilently) {
  store->SetAnyTypeValue(L"K", Make(1), info);
  SubscribeAll();
  store->DeleteEverything();
  EXPECT_TRUE(store->IsEmpty());
  store->SetAnyTypeValue(L"K", Make(2), info);
  // One check covers both halves: neither the deletion nor the later write to a subscribed key
  // reached the callbacks.
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(KeyStorage, WritesWithoutNotificationStoreButNeverDelete) {
  SubscribeAll();
  store->SetAnyTypeValueWithoutNotification(L"K", Make(1));
  // Null is ignored here rather than taken as a deletion, so K keeps the value of the line above.
  store->SetAnyTypeValueWithoutNotification(L"K", nullptr);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_NE(store->GetAnyTypeValue(L"K"), nullptr);
  store->SetAnyTypeValueWithoutNotification(L"K", Make<ValueB>(2));
  EXPECT_TRUE(recorder.calls.empty());
  std::vector<Storage::SetValuesArgItem> items;
  EXPECT_FALSE(store->GetValuesByTypeId(items, kTypeA)) << "the value changed its type";
  EXPECT_TRUE(store->GetValuesByTypeId(items, kTypeB));
  EXPECT_EQ(items.size(), 1u);
}

TEST_F(KeyStorage, RemovalMovesTheLastValueIntoTheHole) {
  store->SetValues({{L"K1", Make(1)}, {L"K2", Make(2)}, {L"K3", Make(3)}}, info);
  store->SetAnyTypeValue(L"K1", nullptr, info);
  // Removing K1 from position 0 puts K3, the last value, there instead of shifting the rest, so
  // the walk order is no longer the insertion order.
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"K3", L"K2"}));
  store->SetAnyTypeValue(L"K4", Make<ValueB>(4), info);
  store->SetAnyTypeValue(L"K5", Make(5), info);
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"K3", L"K2", L"K4", L"K5"}));

  // By type in ascending position; out is appended to, not cleared.
  std::vector<std::shared_ptr<Storage::ValueBase const>> values{nullptr};
  EXPECT_TRUE(store->GetAnyTypeValuesByTypeId(values, kTypeA));
  // One preset null plus K3, K2 and K5 makes 4; K4 is a TestB and is left out.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(dynamic_cast<ValueA const&>(*values[1]).n, 3);
  EXPECT_EQ(dynamic_cast<ValueA const&>(*values[3]).n, 5);
  EXPECT_FALSE(store->GetAnyTypeValuesByTypeId(values, L"none"));

  std::vector<SetValuesArgItem> items;
  EXPECT_TRUE(store->GetValuesByTypeId(items, kTypeA));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].key, L"K3");
  EXPECT_EQ(items[2].key, L"K5");
  EXPECT_EQ(store->GetValue<ValueB>(L"K4")->n, 4);
}

TEST_F(KeyStorage, WalksStopWhenTheVisitorSaysSoAndAnEmptyVisitorThrows) {
  int visits = 0;
  store->ForEach(Storage::IKeyStorage::Visitor());  // nothing to visit
  store->SetValues({{L"K1", Make(1)}, {L"K2", Make(2)}, {L"K3", Make<ValueB>(3)}}, info);
  store->ForEach(
      [&](std::wstring const&, std::shared_ptr<Storage::ValueBase const>) { return ++visits < 2; });
  // The visitor that answers false has been counted too: the first visit gives 1 < 2 and goes on,
  // the second 2 < 2 and stops.
  EXPECT_EQ(visits, 2);
  visits = 0;
  store->ForEachWithType(
      kTypeA,
      [&](std::wstring const&, std::shared_ptr<Storage::ValueBase const>) { return ++visits < 1; });
  EXPECT_EQ(visits, 1);
  EXPECT_THROW(store->ForEach(Storage::IKeyStorage::Visitor()), std::bad_function_call);
  EXPECT_THROW(store->ForEachWithType(kTypeB, Storage::IKeyStorage::Visitor()),
               std::bad_function_call);
}

TEST_F(KeyStorage, ACallbackThatThrowsIsThrownAgainOnceEverySubscriberHeardOfTheChange) {
  store->SubscribeValueChangedByKey(L"K", [](auto const&) { throw std::runtime_error("no"); });
  // Two throwers of unrelated types show which exception comes back: the first one, as the
  // logic_error would fail EXPECT_THROW below.
  store->SubscribeValueChangedByKey(L"K", [](auto const&) { throw std::logic_error("second"); });
  store->SubscribeAnyValueChanged(recorder.Callback("any"));
  // The change is stored, and the subscribers after the thrower (a filer
  // that would write it, say) still hear of it.
  EXPECT_THROW(store->SetAnyTypeValue(L"K", Make(1), info), std::runtime_error);
  EXPECT_NE(store->GetAnyTypeValue(L"K"), nullptr);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"any: TestA K ->1"}));
  // The context must be cleared on the throwing path as well, or later writes would be recorded
  // under this operation.
  EXPECT_EQ(store->GetContext(), nullptr);
  EXPECT_THROW(store->SetValues({{L"K", Make(2)}}, info), std::runtime_error);
  EXPECT_EQ(store->GetContext(), nullptr);
  EXPECT_EQ(recorder.calls.size(), 2u);
  EXPECT_THROW(store->DeleteAllValues(), std::runtime_error);
  EXPECT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(store->GetSize(), 0u) << "every subscriber heard of the deletion";
}

// Callbacks that change the subscriptions while they are being called; the
// sanitizers watch for a callback or list used after it was freed.
TEST_F(KeyStorage, CallbacksMayEndAndMakeSubscriptionsDuringDelivery) {
  std::vector<unsigned int> ids;
  std::string const name = "a name that lives in the callback";
  ids.push_back(store->SubscribeValueChangedByKey(L"K", [&, name](auto const&) {
    // This ends the running callback's own subscription too; name, captured by value, is read
    // afterwards and is valid only if the store keeps the callback alive until it returns.
    for (unsigned int id : ids) store->UnsubscribeValueChanged(id);
    store->SubscribeValueChangedByKey(L"K", recorder.Callback("added"));
    store->SubscribeValueChangedByType(kTypeA, recorder.Callback("added type"));
    // Twenty additions can make the store's list grow while it is being delivered from, which
    // would leave a reference into the old storage dangling.
    for (int i = 0; i < 20; ++i) store->SubscribeAnyValueChanged(recorder.Callback("added any"));
    recorder.calls.push_back("first, still alive: " + name);
  }));
  ids.push_back(store->SubscribeValueChangedByKey(L"K", recorder.Callback("second")));
  ids.push_back(store->SubscribeValueChangedByType(kTypeA, recorder.Callback("type")));
  ids.push_back(store->SubscribeAnyValueChanged(
      [&, name](auto const&) { recorder.calls.push_back("any, still alive: " + name); }));
  store->SetAnyTypeValue(L"K", Make(1), info);
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls[0], "first, still alive: " + name);
  for (std::string const& call : recorder.calls) {
    EXPECT_EQ(call.find("second"), std::string::npos) << "an ended subscription was called";
  }

  recorder.calls.clear();
  store->SetAnyTypeValue(L"K", Make(2), info);
  // 1 added, 1 added type and 20 added any. The first callback ended itself, so it does not run
  // again and add more.
  EXPECT_EQ(recorder.calls.size(), 22u);
  EXPECT_EQ(recorder.calls[0], "added: TestA K 1>2");
}

TEST_F(KeyStorage, ACallbackMayDropEverythingWhileItRuns) {
  std::string const name = "a name that lives in the callback";
  auto const dropper = [&, name](char const* who) {
    // The inner lambda copies name into itself, so reading it after DeleteEverything touches
    // memory owned by a callback whose subscription has just been dropped.
    return [&, name, who](std::vector<NotifyStruct> const&) {
      store->DeleteEverything();
      recorder.calls.push_back(who + (", still alive: " + name));
    };
  };
  store->SubscribeAnyValueChanged(dropper("any"));
  store->SubscribeAnyValueChanged(recorder.Callback("second any"));
  store->SetAnyTypeValue(L"K", Make(1), info);
  store->SubscribeValueChangedByKey(L"K", dropper("key"));
  store->SubscribeValueChangedByType(kTypeA, recorder.Callback("type"));
  // The first write dropped both any subscriptions, so only key and type are left; key empties the
  // store before type is reached, and the third write finds no subscriber.
  store->SetAnyTypeValue(L"K", Make(2), info);
  store->SetAnyTypeValue(L"K", Make(3), info);
  EXPECT_EQ(recorder.calls, (Strings{"any, still alive: " + name, "key, still alive: " + name}));
}

TEST_F(KeyStorage, AVisitorMayWriteWhileTheStoreIsWalked) {
  for (int i = 0; i < 8; ++i) store->SetAnyTypeValue(L"K" + std::to_wstring(i), Make(i), info);
  int visits = 0;
  store->ForEach([&](std::wstring const& key, std::shared_ptr<Storage::ValueBase const> value) {
    EXPECT_NE(value, nullptr);
    // Deleting the visited key moves the last value into its place, and the write after it appends
    // a new one, so the walk's positions change under it on each visit.
    store->SetAnyTypeValue(key, nullptr, info);
    store->SetAnyTypeValue(key + L"+", Make(visits), info);
    // Each visit adds a value, so the limit of 50 ensures the walk ends.
    return ++visits < 50;
  });
  store->ForEachWithType(kTypeA, [&](std::wstring const& key, auto) {
    store->DeleteAllValues();
    return !key.empty();
  });
  EXPECT_TRUE(store->IsEmpty());
}

}  // namespace
