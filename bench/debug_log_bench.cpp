// The caller's cost of one debug-log record against spdlog's asynchronous
// logger, and how many records per second each writer thread puts into a
// file on tmpfs. Both write the same 60-character line. Each log is made
// before its timing starts (spdlog's 2M-slot queue takes about a second to
// build and to free), and the timing ends when the last record is in the
// file.

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/process/debug_log.h"

namespace {

// Bursts; the writer takes each one a nap (2 ms) after the last, so 5000
// bursts take about ten seconds.
constexpr int kCallerIterations = 5000;
constexpr int kWriterRecords = 1000000;
constexpr wchar_t kWideLine[] = L"AudioManager: DMA ring 3 restarted after 12 missed periods   ";
constexpr char kNarrowLine[] = "AudioManager: DMA ring 3 restarted after 12 missed periods   ";

std::string MakeFolder() {
  char pattern[] = "/dev/shm/debuglog_bench_XXXXXX";
  char* made = mkdtemp(pattern);
  return made ? made : "/tmp";
}

std::shared_ptr<CDebugLog> OurLog(std::string const& folder) {
  IDebugLog::CreateParameters p;
  p.logFolderPath = std::wstring(folder.begin(), folder.end());
  p.logName = L"bench";
  p.entriesPerMinute = 0;
  p.segmentSize = 64ull << 20;
  p.totalBytesLimit = 0;
  p.maxDaysKeepAlive = 0;
  return std::make_shared<CDebugLog>(p, L"/tmp");
}

// Counts the records spdlog's writer has handed to the sinks before it;
// formats nothing and writes nothing.
class CountingSink final : public spdlog::sinks::sink {
 public:
  void log(spdlog::details::log_msg const&) override {
    count.fetch_add(1, std::memory_order_release);
  }
  void flush() override {}
  void set_pattern(std::string const&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
  std::atomic<std::uint64_t> count{0};
};

struct SpdLog {
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
  std::shared_ptr<CountingSink> written = std::make_shared<CountingSink>();
  std::shared_ptr<spdlog::async_logger> logger;
  SpdLog(std::string const& folder, std::size_t queue) {
    pool = std::make_shared<spdlog::details::thread_pool>(queue, 1);
    file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.log", true);
    spdlog::sinks_init_list sinks{file, written};
    logger = std::make_shared<spdlog::async_logger>("bench", sinks, pool,
                                                    spdlog::async_overflow_policy::block);
    logger->set_pattern("%Y/%m/%d %H:%M:%S.%e @ %t @ %v");
  }
  // Returns once `records` records are in the file (the file sink comes
  // first, so the counter passes a record only after the file took it).
  void WaitWritten(std::uint64_t records) const {
    while (written->count.load(std::memory_order_acquire) < records) std::this_thread::yield();
    file->flush();
  }
  ~SpdLog() {
    logger.reset();
    pool.reset();  // joins the worker after it emptied the queue
  }
};

void RemoveFolder(std::string const& folder) {
  std::string const command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

// The caller's cost is timed over bursts of records, each burst starting
// once the writer has taken the previous one: a tight loop would instead time
// the growth of an unbounded queue (ours) or the wait for a full one
// (spdlog), both of which only measure the writer.
constexpr int kBurst = 32;

// Sets "ns_median" and "ns_mean" per record (averaged over the threads): on a
// busy machine the median shows the cost, the mean adds preemptions.
template <class Log, class Drained>
void TimeBursts(benchmark::State& state, Log const& log, Drained const& drained) {
  std::vector<double> perRecord;
  perRecord.reserve(state.max_iterations);
  for (auto _ : state) {
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBurst; ++i) log();
    auto const stop = std::chrono::steady_clock::now();
    double const seconds = std::chrono::duration<double>(stop - start).count() / kBurst;
    state.SetIterationTime(seconds);
    perRecord.push_back(seconds * 1e9);
    while (!drained()) std::this_thread::yield();
  }
  double const mean = std::accumulate(perRecord.begin(), perRecord.end(), 0.0) / perRecord.size();
  std::nth_element(perRecord.begin(), perRecord.begin() + perRecord.size() / 2, perRecord.end());
  state.counters["ns_median"] =
      benchmark::Counter(perRecord[perRecord.size() / 2], benchmark::Counter::kAvgThreads);
  state.counters["ns_mean"] = benchmark::Counter(mean, benchmark::Counter::kAvgThreads);
}

// Counts what the writer has taken.
struct Taken : IDebugLogCallbackSniffer {
  std::atomic<std::uint64_t> count{0};
  void OnLogRecord(IDebugLog::LogItem const&) override {
    count.fetch_add(1, std::memory_order_relaxed);
  }
};

// One log shared by the threads of a run.
std::string g_folder;
std::shared_ptr<CDebugLog> g_ours;
Taken g_taken;
std::atomic<std::uint64_t> g_given{0};
std::unique_ptr<SpdLog> g_spd;

void CallerOurs(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_folder = MakeFolder();
    g_ours = OurLog(g_folder);
    g_ours->AddCallbackSniffer(&g_taken);
  }
  TimeBursts(
      state,
      [] {
        g_ours->LogRecord(std::wstring_view(kWideLine));
        g_given.fetch_add(1, std::memory_order_relaxed);
      },
      [] { return g_taken.count.load() >= g_given.load(); });
  if (state.thread_index() == 0) {
    g_ours.reset();
    RemoveFolder(g_folder);
  }
}

void CallerSpdlog(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_folder = MakeFolder();
    g_spd = std::make_unique<SpdLog>(g_folder, 8192);
  }
  TimeBursts(
      state, [] { g_spd->logger->info(kNarrowLine); },
      [] { return g_spd->pool->queue_size() == 0; });
  if (state.thread_index() == 0) {
    g_spd.reset();
    RemoveFolder(g_folder);
  }
}

// Records per second from the first call to the last byte in the file; the
// log is built, and its first file opened, before the timing starts.
void WriterOurs(benchmark::State& state) {
  for (auto _ : state) {
    std::string const folder = MakeFolder();
    auto log = OurLog(folder);
    while (log->GetCurrentLogFilePath().empty()) std::this_thread::yield();
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < kWriterRecords; ++i) log->LogRecord(std::wstring_view(kWideLine));
    // Destruction returns once every record is in the file; it adds only
    // the END banner, a sync of the file on tmpfs and the thread's join.
    log.reset();
    double const seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    RemoveFolder(folder);
  }
  state.SetItemsProcessed(state.iterations() * kWriterRecords);
}

void WriterSpdlog(benchmark::State& state) {
  for (auto _ : state) {
    std::string const folder = MakeFolder();
    {
      SpdLog log(folder, std::size_t(1) << 21);
      auto const start = std::chrono::steady_clock::now();
      for (int i = 0; i < kWriterRecords; ++i) log.logger->info(kNarrowLine);
      log.WaitWritten(kWriterRecords);
      double const seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.SetIterationTime(seconds);
    }  // the queue is freed outside the timing
    RemoveFolder(folder);
  }
  state.SetItemsProcessed(state.iterations() * kWriterRecords);
}

}  // namespace

BENCHMARK(CallerOurs)->Iterations(kCallerIterations)->Threads(1)->Threads(4)->UseManualTime();
BENCHMARK(CallerSpdlog)->Iterations(kCallerIterations)->Threads(1)->Threads(4)->UseManualTime();
BENCHMARK(WriterOurs)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WriterSpdlog)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
