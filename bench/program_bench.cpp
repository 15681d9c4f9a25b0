// The device program's start and stop on the simulated board, measured from
// outside as a user sees them, each run a first start in an empty folder:
//  - exec to the first log record on the console ("Starting Velmora
//    client...", echoed by --verbose) and exec to "... started.";
//  - SIGTERM to the end of the process;
// beside the program's own load: exec of "node_main --version" to its end
// (the same executable, its libraries and static set-up, nothing started).

#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "program_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using apptest::DeviceFolder;
using apptest::ProgramRun;

constexpr int kRuns = 20;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void BM_ExecToExitOfVersion(benchmark::State& state) {
  for (auto _ : state) {
    DeviceFolder folder;
    Clock::time_point const start = Clock::now();
    ProgramRun run(folder, {"--version"});
    ChildResult const result = run.Wait();
    state.SetIterationTime(Seconds(Clock::now() - start));
    if (result.exitCode != 0) state.SkipWithError("--version failed");
  }
}

// Starts the program, timing it to `text` on its console; stops it (with the
// stop timed when `timeStop`).
void RunOnce(benchmark::State& state, char const* text, bool timeStop) {
  DeviceFolder folder;
  Clock::time_point const start = Clock::now();
  ProgramRun run(folder, {"--verbose"});
  bool const seen = run.WaitForOutput(text);
  Clock::time_point const shown = Clock::now();
  if (!timeStop) state.SetIterationTime(Seconds(shown - start));
  if (!seen || !run.WaitForOutput("started.")) {
    static std::string report;
    report = "the program did not start: " + run.Out() + run.Err();
    state.SkipWithError(report.c_str());
    return;
  }
  Clock::time_point const signalled = Clock::now();
  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  if (timeStop) state.SetIterationTime(Seconds(Clock::now() - signalled));
  if (result.exitCode != 0) state.SkipWithError("the program did not stop cleanly");
}

void BM_ExecToStartingRecord(benchmark::State& state) {
  for (auto _ : state) RunOnce(state, "Starting Velmora client...", false);
}

void BM_ExecToStarted(benchmark::State& state) {
  for (auto _ : state) RunOnce(state, "started.", false);
}

void BM_SigtermToExit(benchmark::State& state) {
  for (auto _ : state) RunOnce(state, "started.", true);
}

BENCHMARK(BM_ExecToExitOfVersion)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecToStartingRecord)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecToStarted)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SigtermToExit)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
