// The store's thread check (one "ASSERT(" record per call from a wrong
// thread) and the proxy that carries other threads' calls to the queue
// thread.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brain_test_util.h"
#include "core/storage/key_storage_proxy.h"
#include "core/storage/key_storage_self_check.h"
#include "core_test_util.h"
#include "storage_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;
using namespace storage_test;
using Storage::IKeyStorage;
using Storage::NotifyStruct;
using Storage::OperationInfo;

// std::launch::async guarantees a new thread; the default policy could run f on the caller. get()
// waits, which keeps f's references valid, and throws again here whatever f threw.
template <class F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

long Asserts(ScopedTestEnvironment& env) { return CountContaining(env.Log().Texts(), L"ASSERT("); }

// A thread that stays alive, so its id stays its own, until the test ends.
class ParkedThread {
 public:
  ParkedThread() : thread_([this] { release_.Pass(); }) {}
  ~ParkedThread() {
    // Must come before the join: the thread is waiting in Pass and would never end.
    release_.Open();
    thread_.join();
  }
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  // Declared before thread_, whose function uses the gate as soon as it starts; members are built
  // in this order.
  Gate release_;
  std::thread thread_;
};

struct StoreCall {
  char const* name;
  std::function<void(IKeyStorage&)> call;
};

// One entry per store operation, so that a test can run each alone and count its log records.
// DeleteEverything has to stay last, because the thread check test takes the empty store at the
// end as proof that it ran.
std::vector<StoreCall> EveryOperation() {
  auto info = OperationInfo::CreateSystem(L"Test");
  auto visit = [](std::wstring const&, std::shared_ptr<Storage::ValueBase const>) { return true; };
  auto ignore = [](std::vector<NotifyStruct> const&) {};
  return {
      {"SetScopedContext", [info](IKeyStorage& s) { auto const scope = s.SetScopedContext(info); }},
      {"GetContext", [](IKeyStorage& s) { s.GetContext(); }},
      {"SetContext", [info](IKeyStorage& s) { s.SetContext(info); }},
      {"RemoveContext", [](IKeyStorage& s) { s.RemoveContext(); }},
      {"GetAnyTypeValue", [](IKeyStorage& s) { s.GetAnyTypeValue(L"K"); }},
      {"GetAnyTypeValuesByTypeId",
       [](IKeyStorage& s) {
         std::vector<std::shared_ptr<Storage::ValueBase const>> out;
         s.GetAnyTypeValuesByTypeId(out, kTypeA);
       }},
      {"GetValuesByTypeId",
       [](IKeyStorage& s) {
         std::vector<Storage::SetValuesArgItem> out;
         // Holds only while a TestA value is stored, which is why both tests write K before every
         // operation.
         EXPECT_TRUE(s.GetValuesByTypeId(out, kTypeA));
       }},
      {"SetAnyTypeValue", [info](IKeyStorage& s) { s.SetAnyTypeValue(L"K2", Make(2), info); }},
      {"SetValues",
       [info](IKeyStorage& s) {
         s.SetValues({{L"K3", Make(3)}}, info);
       }},
      {"SetAnyTypeValueWithoutNotification",
       [](IKeyStorage& s) { s.SetAnyTypeValueWithoutNotification(L"K4", Make(4)); }},
      {"SubscribeValueChangedByKey",
       [ignore](IKeyStorage& s) { s.SubscribeValueChangedByKey(L"K", ignore); }},
      {"SubscribeValueChangedByType",
       [ignore](IKeyStorage& s) { s.SubscribeValueChangedByType(kTypeA, ignore); }},
      {"SubscribeAnyValueChanged",
       [ignore](IKeyStorage& s) { s.SubscribeAnyValueChanged(ignore); }},
      {"UnsubscribeValueChanged", [](IKeyStorage& s) { s.UnsubscribeValueChanged(0); }},
      {"GetSize", [](IKeyStorage& s) { s.GetSize(); }},
      {"IsEmpty", [](IKeyStorage& s) { s.IsEmpty(); }},
      {"ForEach", [visit](IKeyStorage& s) { s.ForEach(visit); }},
      {"ForEachWithType", [visit](IKeyStorage& s) { s.ForEachWithType(kTypeA, visit); }},
      {"DeleteAllValues", [](IKeyStorage& s) { s.DeleteAllValues(); }},
      {"DeleteEverything", [](IKeyStorage& s) { s.DeleteEverything(); }},
  };
}

TEST(KeyStorageSelfCheck, EachCallFromAWrongThreadWritesOneRecordAndIsPerformed) {
  ScopedTestEnvironment env;
  auto const store = Storage::CreateKeyStorageSelfCheck();
  auto const info = OperationInfo::CreateSystem(L"Test");
  store->SetAnyTypeValue(L"K", Make(1), info);
  EXPECT_EQ(Asserts(env), 0) << "no owner yet";
  // With no owner set, calls from two different threads both pass without a record.
  OnOtherThread([&] { store->GetSize(); });
  EXPECT_EQ(Asserts(env), 0) << "no owner yet";

  ParkedThread owner;
  store->SetStorageQueueThreadId(owner.Id());
  for (StoreCall const& operation : EveryOperation()) {
    SCOPED_TRACE(operation.name);
    // Restores a value that an operation may have deleted. This write comes from the wrong thread
    // too and leaves a record, so the log is cleared after it, not before.
    store->SetAnyTypeValue(L"K", Make(1), nullptr);
    env.Log().Clear();
    operation.call(*store);
    EXPECT_EQ(Asserts(env), 1);
  }
  env.Log().Clear();
  EXPECT_EQ(store->GetSize(), 0u) << "the last call, DeleteEverything, was not performed";
  store->SetAnyTypeValue(L"K", Make(5), info);
  EXPECT_EQ(store->GetValue<ValueA>(L"K")->n, 5);
  std::vector<std::wstring> const texts = env.Log().Texts();
  ASSERT_EQ(texts.size(), 3u);
  std::wstring const prefix =
      L"ASSERT(_storageQueueThreadId == cur_thread_id) Method=SelfCheck File='";
  // Only the part before the file path is compared, and the line number is left out as well, so
  // moving the check inside its source file does not break the test.
  EXPECT_EQ(texts[0].substr(0, prefix.size()), prefix);
  EXPECT_NE(texts[0].find(L"key_storage_self_check.cpp' Line="), std::wstring::npos) << texts[0];
  EXPECT_EQ(env.Log().Records()[0].level, 0);

  // A logging level below 0 keeps the records out; the calls still run.
  env.Log().Clear();
  env.Log().SetLogLevel(-1);
  store->SetAnyTypeValue(L"K", Make(6), info);
  EXPECT_EQ(store->GetValue<ValueA>(L"K")->n, 6);
  // The records were dropped when they would have been written, so raising the level again does
  // not bring them back.
  env.Log().SetLogLevel(2);
  EXPECT_EQ(Asserts(env), 0);

  store->SetStorageQueueThreadId(std::thread::id());
  store->GetSize();
  OnOtherThread([&] { store->GetSize(); });
  EXPECT_EQ(Asserts(env), 0) << "the check is off";
}

TEST(KeyStorageSelfCheck, TheOwnerThreadWritesNoRecords) {
  ScopedTestEnvironment env;
  auto const store = Storage::CreateKeyStorageSelfCheck();
  store->SetStorageQueueThreadId(std::this_thread::get_id());
  for (StoreCall const& operation : EveryOperation()) {
    store->SetAnyTypeValue(L"K", Make(1), nullptr);
    operation.call(*store);
  }
  EXPECT_EQ(Asserts(env), 0);
}

class KeyStorageProxy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(brain.Init().IsOk()); }
  void TearDown() override {
    brain.Stop();
    brain.Deinit();
  }
  // Starts the queue and makes its thread the store's owner.
  void Start() {
    ASSERT_TRUE(brain.Start().IsOk());
    // The call waits for the queue thread, so queueThread is set once Start returns and tests may
    // read it without a lock.
    ASSERT_TRUE(brain.DoVoidFuncSync([this] {
      queueThread = std::this_thread::get_id();
      selfCheck->SetStorageQueueThreadId(queueThread);
    }));
  }

  // Members go in reverse order: the proxy is released before the brain it was made with, and the
  // log environment outlives both.
  ScopedTestEnvironment env;
  TestBrain brain;
  std::shared_ptr<Storage::KeyStorageSelfCheck> selfCheck = Storage::CreateKeyStorageSelfCheck();
  std::shared_ptr<IKeyStorage> proxy = Storage::CreateKeyStorageProxy(selfCheck, brain);
  std::thread::id queueThread;
  std::shared_ptr<OperationInfo> info = OperationInfo::CreateSystem(L"Test");
};

TEST_F(KeyStorageProxy, BeforeStartTheOwnerRunsCallsDirectlyAndForeignThreadsAreRefused) {
  std::thread::id notifiedOn;
  EXPECT_EQ(proxy->SubscribeAnyValueChanged(
                [&](auto const&) { notifiedOn = std::this_thread::get_id(); }),
            0u);
  proxy->SetAnyTypeValue(L"K", Make(1), info);
  // Without a running queue the write and its notification run on the calling thread.
  EXPECT_EQ(notifiedOn, std::this_thread::get_id());
  EXPECT_EQ(proxy->GetSize(), 1u);
  EXPECT_EQ(proxy->GetValue<ValueA>(L"K")->n, 1);

  unsigned int const foreign =
      OnOtherThread([&] { return proxy->SubscribeValueChangedByKey(L"K", [](auto const&) {}); });
  EXPECT_EQ(foreign, Storage::kInvalidSubscriptionId);
  EXPECT_EQ(CountContaining(env.Log().Texts(),
                            L"KeyStorageProxy: SubscribeValueChangedByKey did not run"),
            1);
  // The store holds one value, but a call that did not run returns the default 0.
  EXPECT_EQ(OnOtherThread([&] { return proxy->GetSize(); }), 0u);
}

TEST_F(KeyStorageProxy, CallsAndTheirNotificationsRunOnTheQueueThread) {
  Start();
  std::atomic<int> notified{0};
  std::atomic<bool> onQueueThread{true};
  auto const subscribe = [&] {
    return proxy->SubscribeValueChangedByKey(L"K", [&](std::vector<NotifyStruct> const& v) {
      // ANDed with its earlier value, so one delivery on a wrong thread is not hidden by later
      // good ones.
      onQueueThread = onQueueThread && std::this_thread::get_id() == queueThread;
      notified += static_cast<int>(v.size());
    });
  };
  unsigned int const id = OnOtherThread(subscribe);
  // The store's own id comes through unchanged: slot 0, kind 3 for a key, 0 * 4 + 3 = 3.
  EXPECT_EQ(id, 3u);
  OnOtherThread([&] {
    proxy->SetAnyTypeValue(L"K", Make(1), info);
    // Delivered inside the write: done when it returns.
    EXPECT_EQ(notified.load(), 1);
    proxy->SetValues({{L"K", Make(2)}, {L"L", Make<ValueB>(3)}}, info);
    // The batch adds 1 and not 2, as the change to L does not concern this subscriber.
    EXPECT_EQ(notified.load(), 2);
    std::vector<Storage::SetValuesArgItem> items;
    EXPECT_TRUE(proxy->GetValuesByTypeId(items, kTypeB));
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(proxy->GetSize(), 2u);
    EXPECT_FALSE(proxy->IsEmpty());
    EXPECT_TRUE(proxy->UnsubscribeValueChanged(id));
  });
  EXPECT_TRUE(onQueueThread.load());
  EXPECT_EQ(Asserts(env), 0) << "a proxied call tripped the thread check";

  // The same store used directly from a wrong thread is reported.
  selfCheck->GetSize();
  EXPECT_EQ(Asserts(env), 1);
}

TEST_F(KeyStorageProxy, ContextsAreNotCarried) {
  // Set on the store itself, past the proxy, so there is a context the proxy could report or
  // remove; the checks show that it does neither.
  auto const scope = selfCheck->SetScopedContext(info);
  EXPECT_FALSE(proxy->SetContext(OperationInfo::Create()));
  EXPECT_EQ(proxy->GetContext(), nullptr);
  EXPECT_FALSE(proxy->SetScopedContext(OperationInfo::Create()).WillRemove());
  proxy->RemoveContext();
  EXPECT_EQ(selfCheck->GetContext(), info);
}

// The calls time out because the queue thread is held, whatever the
// machine's load: the short reply time-out is in force only while it is
// held, so the calls before and after it are never cut short.
TEST_F(KeyStorageProxy, ACallThatTimesOutGetsNoLiveIdAndIsNotPerformed) {
  Start();
  // With a value stored, the answers of calls that time out (size 0, a null value) differ from the
  // true ones.
  proxy->SetAnyTypeValue(L"K", Make(1), info);
  Gate holding, release;
  brain.AddEventHandler(7, [&](Sync::Event const&) {
    holding.Open();
    release.Pass();
  });
  brain.FireAsyncEvent(7u);
  // Wait until the handler occupies the queue thread; calls made before that could still be
  // answered.
  holding.Pass();
  brain.SetReplyTimeout(100ms);
  // Shared with the callback rather than captured by reference, so it stays valid wherever a copy
  // of the callback ends up after the time-out.
  auto const called = std::make_shared<std::atomic<bool>>(false);
  OnOtherThread([&] {
    EXPECT_EQ(proxy->SubscribeAnyValueChanged([called](auto const&) { *called = true; }),
              Storage::kInvalidSubscriptionId);
    EXPECT_FALSE(proxy->IsEmpty()) << "a store that could not be asked is not known to be empty";
    EXPECT_EQ(proxy->GetSize(), 0u);
    EXPECT_EQ(proxy->GetAnyTypeValue(L"K"), nullptr);
  });
  brain.SetReplyTimeout(Core::BrainDispatcher::kReplyTimeout);
  release.Open();
  // Lets the queue work through what was posted while it was held, so a late subscription would
  // show up in the checks below.
  ASSERT_TRUE(Barrier(brain));
  auto const texts = env.Log().Texts();
  std::string const log = env.Log().Dump();
  EXPECT_EQ(CountContaining(texts, L"Reply timeout"), 4) << log;
  EXPECT_EQ(CountContaining(texts, L"KeyStorageProxy: SubscribeAnyValueChanged did not run"), 1)
      << log;

  // No subscription was made: a write reaches nobody, and no id is live.
  proxy->SetAnyTypeValue(L"K", Make(2), info);
  EXPECT_FALSE(called->load());
  // 0 is the id the first any subscription would get, so false shows that its slot was never
  // filled.
  EXPECT_FALSE(proxy->UnsubscribeValueChanged(0));
  EXPECT_FALSE(proxy->UnsubscribeValueChanged(Storage::kInvalidSubscriptionId));
}

TEST_F(KeyStorageProxy, ASubscriberThatThrowsIsLoggedAndTheWriteStands) {
  Start();
  proxy->SubscribeValueChangedByKey(L"K", [](auto const&) { throw std::runtime_error("refused"); });
  bool const thrown = OnOtherThread([&] {
    try {
      proxy->SetAnyTypeValue(L"K", Make(1), info);
      proxy->SetValues({{L"K", Make(2)}}, info);
    } catch (...) {
      return true;
    }
    return false;
  });
  EXPECT_FALSE(thrown) << "the caller's write is done; the subscriber's fault is not the caller's";
  // One record for each of the two writes; the second one still reached the subscriber.
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"a subscriber threw: refused"), 2);
  EXPECT_EQ(proxy->GetValue<ValueA>(L"K")->n, 2);
  // A function of the caller's own still brings its exception back.
  EXPECT_TRUE(OnOtherThread([&] {
    try {
      // The return type is spelled out because a body that only throws would be deduced as void,
      // which a visitor returning bool does not accept.
      proxy->ForEach([](auto const&, auto const&) -> bool { throw std::runtime_error("mine"); });
      proxy->SetAnyTypeValue(L"L", Make(1), info);
      proxy->ForEach([](auto const&, auto const&) -> bool { throw std::runtime_error("mine"); });
    } catch (std::runtime_error const&) {
      return true;
    }
    return false;
  }));
}

TEST_F(KeyStorageProxy, ReleasingTheProxyDuringACallKeepsTheStoreUntilTheCallEnds) {
  Start();
  std::weak_ptr<Storage::KeyStorageSelfCheck> const weakStore = selfCheck;
  proxy->SetAnyTypeValue(L"K", Make(1), info);
  selfCheck.reset();
  // proxy is reset during the call, so the call goes through a plain pointer that does not keep
  // the proxy alive.
  IKeyStorage* const raw = proxy.get();
  bool storeAliveDuringCall = false;
  OnOtherThread([&] {
    raw->ForEach([&](std::wstring const&, std::shared_ptr<Storage::ValueBase const>) {
      proxy.reset();  // the last holder of the proxy, on the queue thread
      // ForEach is still running inside the store here, so something other than the proxy must
      // hold it until the walk returns.
      storeAliveDuringCall = !weakStore.expired();
      return true;
    });
  });
  EXPECT_TRUE(storeAliveDuringCall);
  // The hold ends with the call: nothing keeps the store afterwards.
  EXPECT_TRUE(weakStore.expired());
}

}  // namespace
