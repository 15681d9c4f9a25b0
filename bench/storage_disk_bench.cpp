// The storage writer on the disk it runs on, side by side with what the disk
// allows, in one process and one folder (STORAGE_BENCH_DIR, or the current
// folder):
//  - BatchVsBound/N: one batch of N values that already have files
//    (SetValues of N new values, then WaitSync), which writes and flushes 2N
//    files and the state file twice, against its physical bound: the same
//    2N+2 small files in the same folders and order, each opened, written,
//    flushed (fsync) and closed with plain system calls. Both run in every
//    iteration, one after the other, so that they meet the same load of a
//    shared disk; counters give both times and their ratio;
//  - UpdateStorm: one key changed at 10 kHz for two seconds while the writer
//    runs; counters give the changes, the batches and the key's file writes
//    per batch (1: every batch wrote the key once, however often it
//    changed);
//  - StartupRead/500: ClearAndReadKeyStorage of a folder of 500 values and
//    their copies, against ReadFiles/500, which only opens and reads the
//    same 1000 files.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "bench_support.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/i_key_storage_filer.h"
#include "core/storage/operation_info.h"
#include "core/storage/storage_value.h"
#include "support/fault_file_system.h"

namespace {

struct Setting {
  int level = 0;
  std::wstring name = L"DeviceSetting";
  void GetToJson(JSON::Value& out) const {
    out[L"Level"] = level;
    out[L"Name"] = name;
  }
  bool SetFromJson(JSON::Value const& in) {
    level = in.TryGet<int>(L"Level", 0);
    name = in.TryGet<std::wstring>(L"Name", L"");
    return true;
  }
};
inline constexpr wchar_t kSettingTypeId[] = L"BenchSetting";
using SettingValue = Storage::Value<Setting, &kSettingTypeId>;
SettingValue::AutoRegister settingRegistration;

std::shared_ptr<SettingValue const> MakeSetting(int level) {
  auto value = std::make_shared<SettingValue>();
  value->level = level;
  return value;
}

std::wstring Key(int i) { return L"DeviceSettingKey" + std::to_wstring(i); }

// A fresh folder for one benchmark, removed afterwards.
class BenchFolder {
 public:
  BenchFolder() {
    char const* base = std::getenv("STORAGE_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/storage_bench_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
      path_ = std::filesystem::absolute(pattern).lexically_normal().string();
    std::filesystem::create_directories(Storage() + "/backup");
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Storage() const { return path_ + "/storage"; }
  std::string const& Path() const { return path_; }

 private:
  std::string path_;
};

// A store registered with a filer over the folder, read back.
struct Stored {
  explicit Stored(BenchFolder const& folder, fs::IFS* files = nullptr, bool readNow = true)
      : filer(Storage::CreateKeyStorageFiler({files, {}, std::chrono::milliseconds(1000)})) {
    std::wstring const storage = text::UTF8_UTF16(folder.Storage());
    index = filer->AddKeyStorage(store, storage.c_str(), (storage + L"/backup").c_str(),
                                 (storage + L"-edit").c_str(), store);
    if (readNow) read = filer->ClearAndReadKeyStorage(index);
  }
  ~Stored() { filer->RemoveKeyStorage(index); }

  void Batch(int count, int level) {
    std::vector<Storage::SetValuesArgItem> items;
    for (int i = 0; i < count; ++i) items.push_back({Key(i), MakeSetting(level)});
    store->SetValues(std::move(items), info);
  }

  std::shared_ptr<Storage::IKeyStorage> store = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer;
  std::shared_ptr<Storage::OperationInfo> info = Storage::OperationInfo::CreateSystem(L"Bench");
  unsigned index = 0;
  bool read = false;
};

// The physical bound of a batch of `count` values: the files the two
// phases write, in their order and folders, each opened, written, flushed
// and closed with plain system calls.
class Bound {
 public:
  Bound(BenchFolder const& folder, int count) {
    std::string const root = folder.Path() + "/bound";
    std::filesystem::create_directories(root + "/copy");
    std::wstring const key = Key(0);
    text_ = MakeSetting(1000)->Serialize(&key);
    std::string const state = root + "/copy/_transaction.state";
    paths_.push_back(state);
    for (int i = 0; i < count; ++i) paths_.push_back(root + "/v" + std::to_string(i) + ".json");
    paths_.push_back(state);
    for (int i = 0; i < count; ++i)
      paths_.push_back(root + "/copy/v" + std::to_string(i) + ".json");
  }
  bool Write() const {
    for (std::string const& path : paths_) {
      int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      bool const ok =
          ::write(fd, text_.data(), text_.size()) == static_cast<ssize_t>(text_.size()) &&
          ::fsync(fd) == 0;
      if (::close(fd) != 0 || !ok) return false;
    }
    return true;
  }

 private:
  std::string text_;
  std::vector<std::string> paths_;
};

// Each iteration writes the bound and then a filer batch of the same size,
// so that both meet the same load of a shared disk; the time is the
// batch's, the counters give both and their ratio.
void BatchVsBound(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  int const count = static_cast<int>(state.range(0));
  BenchFolder folder;
  Bound const bound(folder, count);
  Stored stored(folder);
  stored.Batch(count, 0);
  if (!stored.filer->WaitSync() || !bound.Write()) return state.SkipWithError("cannot write");
  double boundSeconds = 0;
  double batchSeconds = 0;
  int level = 1;
  for (auto _ : state) {
    auto const t0 = Clock::now();
    if (!bound.Write()) return state.SkipWithError("cannot write");
    auto const t1 = Clock::now();
    stored.Batch(count, level++);
    if (!stored.filer->WaitSync()) return state.SkipWithError("batch not written");
    auto const t2 = Clock::now();
    double const batch = std::chrono::duration<double>(t2 - t1).count();
    boundSeconds += std::chrono::duration<double>(t1 - t0).count();
    batchSeconds += batch;
    state.SetIterationTime(batch);
  }
  double const n = static_cast<double>(state.iterations());
  state.counters["fsyncs"] = 2.0 * count + 2;
  state.counters["bound_ms"] = boundSeconds * 1000 / n;
  state.counters["batch_ms"] = batchSeconds * 1000 / n;
  state.counters["ratio"] = boundSeconds > 0 ? batchSeconds / boundSeconds : 0;
}

void UpdateStorm(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPeriod = std::chrono::microseconds(100);  // 10 kHz
  constexpr auto kLength = std::chrono::seconds(2);
  BenchFolder folder;
  test_support::FaultFileSystem files;  // no faults: it counts the writes
  Stored stored(folder, &files);
  std::string const keyFile = "BenchSetting-" + text::UTF16_UTF8(Key(0)) + ".json";
  std::string const valueFile = folder.Storage() + "/" + keyFile;
  long changes = 0;
  for (auto _ : state) {
    std::uint64_t const statesBefore = files.OpensForWriting("_transaction.state");
    std::uint64_t const writesBefore = files.OpensForWriting(valueFile);
    auto const start = Clock::now();
    auto next = start;
    while (next - start < kLength) {
      stored.store->SetAnyTypeValue(Key(0), MakeSetting(static_cast<int>(changes++)), stored.info);
      next += kPeriod;
      std::this_thread::sleep_until(next);
    }
    if (!stored.filer->WaitSync()) return state.SkipWithError("storm not written");
    double const batches = (files.OpensForWriting("_transaction.state") - statesBefore) / 2.0;
    double const writes = static_cast<double>(files.OpensForWriting(valueFile) - writesBefore);
    state.counters["changes_per_s"] =
        benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kIsRate);
    state.counters["batches"] = batches;
    state.counters["key_writes_per_batch"] = batches > 0 ? writes / batches : 0;
    state.counters["changes_per_key_write"] =
        writes > 0 ? static_cast<double>(kLength / kPeriod) / writes : 0;
  }
}

constexpr int kStartupValues = 500;

void PrepareStartupFolder(BenchFolder const& folder) {
  Stored stored(folder);
  stored.Batch(kStartupValues, 7);
  static_cast<void>(stored.filer->WaitSync());
}

void StartupRead(benchmark::State& state) {
  BenchFolder folder;
  PrepareStartupFolder(folder);
  for (auto _ : state) {
    // A start: a new, empty store and filer (not timed), then the read.
    state.PauseTiming();
    auto stored = std::make_unique<Stored>(folder, nullptr, false);
    state.ResumeTiming();
    bool const read = stored->filer->ClearAndReadKeyStorage(stored->index);
    state.PauseTiming();
    bool const whole = stored->store->GetSize() == kStartupValues;
    stored.reset();
    state.ResumeTiming();
    if (!read || !whole) return state.SkipWithError("folder not read");
  }
  state.counters["values"] = kStartupValues;
}

void ReadFiles(benchmark::State& state) {
  BenchFolder folder;
  PrepareStartupFolder(folder);
  std::vector<std::string> paths;
  for (auto const& entry : std::filesystem::directory_iterator(folder.Storage())) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  for (auto const& entry : std::filesystem::directory_iterator(folder.Storage() + "/copy")) {
    if (entry.path().extension() == ".json") paths.push_back(entry.path().string());
  }
  std::string buffer(4096, '\0');
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::string const& path : paths) {
      int const fd = ::open(path.c_str(), O_RDONLY);
      ssize_t const n = fd < 0 ? -1 : ::read(fd, buffer.data(), buffer.size());
      if (fd >= 0) ::close(fd);
      if (n <= 0) return state.SkipWithError("cannot read");
      total += static_cast<std::size_t>(n);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["files"] = static_cast<double>(paths.size());
}

BENCHMARK(BatchVsBound)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateStorm)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartupRead)->Arg(kStartupValues)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFiles)->Arg(kStartupValues)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunQuietly(argc, argv); }
