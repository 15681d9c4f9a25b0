// The in-memory key store side by side with a plain std::map, in one
// process: one write and one read of a key per iteration, cycling over 64
// keys that already hold values.
//  - Map: std::map<std::wstring, shared value> insert-or-assign, then find;
//  - Store/3: SetAnyTypeValue, then GetValue, with three subscribers
//    hearing each write (one on its key, one on its type, one to any
//    change); Store/0 the same without subscribers, for the share of the
//    delivery;
//  - SelfCheckedStore: the same through the thread-check wrapper that the
//    queue thread uses in the device.
// Values and the operation info are built once, outside the timing, so the
// figures compare the bookkeeping of the two containers.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_value.h"
#include "bench_support.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/key_storage_self_check.h"
#include "core/storage/operation_info.h"
#include "core/storage/storage_value.h"

namespace {

constexpr int kKeys = 64;

struct Setting {
  int level = 0;
  void GetToJson(JSON::Value& out) const { out[L"Level"] = level; }
  bool SetFromJson(JSON::Value const& in) {
    level = in.TryGet<int>(L"Level", 0);
    return true;
  }
};
inline constexpr wchar_t kSettingTypeId[] = L"BenchSetting";
using SettingValue = Storage::Value<Setting, &kSettingTypeId>;

struct Fixture {
  Fixture() {
    for (int i = 0; i < kKeys; ++i) {
      keys.push_back(L"DeviceSettingKey" + std::to_wstring(i));
      auto value = std::make_shared<SettingValue>();
      value->level = i;
      values.push_back(value);
    }
  }
  std::vector<std::wstring> keys;
  std::vector<std::shared_ptr<Storage::ValueBase const>> values;
  std::shared_ptr<Storage::OperationInfo> info =
      Storage::OperationInfo::CreateSystem(L"BenchWrite");
};

void Map(benchmark::State& state) {
  Fixture f;
  std::map<std::wstring, std::shared_ptr<Storage::ValueBase const>> map;
  for (int i = 0; i < kKeys; ++i) map[f.keys[i]] = f.values[i];
  int i = 0;
  for (auto _ : state) {
    map.insert_or_assign(f.keys[i], f.values[i]);
    auto const found = map.find(f.keys[i]);
    benchmark::DoNotOptimize(found->second.get());
    i = (i + 1) % kKeys;
  }
  state.SetItemsProcessed(state.iterations());
}

void RunStore(benchmark::State& state, Storage::IKeyStorage& store) {
  Fixture f;
  bool const subscribed = state.range(0) != 0;
  long heard = 0;
  auto const count = [&heard](std::vector<Storage::NotifyStruct> const& v) {
    heard += static_cast<long>(v.size());
  };
  for (int i = 0; i < kKeys; ++i) {
    store.SetAnyTypeValue(f.keys[i], f.values[i], f.info);
    if (subscribed) store.SubscribeValueChangedByKey(f.keys[i], count);
  }
  if (subscribed) {
    store.SubscribeValueChangedByType(kSettingTypeId, count);
    store.SubscribeAnyValueChanged(count);
  }
  int i = 0;
  for (auto _ : state) {
    store.SetAnyTypeValue(f.keys[i], f.values[i], f.info);
    SettingValue::ConstPtr const read = store.GetValue<SettingValue>(f.keys[i]);
    benchmark::DoNotOptimize(read.get());
    i = (i + 1) % kKeys;
  }
  if (heard != (subscribed ? 3 : 0) * static_cast<long>(state.iterations()))
    state.SkipWithError("lost notifications");
  state.SetItemsProcessed(state.iterations());
}

void Store(benchmark::State& state) {
  auto const store = Storage::CreateKeyStorage();
  RunStore(state, *store);
}

void SelfCheckedStore(benchmark::State& state) {
  auto const store = Storage::CreateKeyStorageSelfCheck();
  store->SetStorageQueueThreadId(std::this_thread::get_id());
  RunStore(state, *store);
}

BENCHMARK(Map);
BENCHMARK(Store)->Arg(3)->Arg(0);
BENCHMARK(SelfCheckedStore)->Arg(3);

}  // namespace

int main(int argc, char** argv) { return bench::RunQuietly(argc, argv); }
