#pragma once
// A named pool of worker threads running jobs grouped into numbered flows.
// The jobs of one flow run one after another in the order they were added,
// never two at a time; different flows run in parallel. A caller can drop
// the pending jobs of a flow and wait until a flow has drained:
//
//   os::BackgroundWorker worker(L"Preload");
//   worker.StartThreads(2);
//   worker.AddJob(5, [] { Refill(); });
//   worker.Wait(5, true);
//
// Every job is timed; once a minute (wall clock) a worker writes a
// "STATISTICS: BgWorker: <name> (mks)" line with the errors counted since.
// A job that throws is counted as an error with the exception's text and
// the pool runs on. Jobs added before the start or after a stop are
// dropped; stopping releases every waiter of a flow that will not run.
//
// Thread contract: any thread; StopThreads and the destructor not from one of
// the worker's own jobs (a thread cannot join itself).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/thread/my_thread.h"
#include "base/time/wall_clock.h"

namespace os {

class BackgroundWorker {
 public:
  using Job = std::function<void()>;

  explicit BackgroundWorker(std::wstring const& name, cmn::WallClock clock = {});
  // Stops the threads; pending jobs never run. Returns once every thread
  // that was inside Wait has left it.
  ~BackgroundWorker();
  BackgroundWorker(BackgroundWorker const&) = delete;
  BackgroundWorker& operator=(BackgroundWorker const&) = delete;

  // Starts `count` workers; does nothing while started. A failing thread
  // creation throws std::system_error.
  void StartThreads(std::uint32_t count);
  // The same, each worker first switching itself to the realtime class
  // (a refusal is logged and the worker runs on at normal scheduling).
  void StartRealtimeThreads(std::uint32_t count, DispatchClass dispatchClass, std::int32_t offset);
  bool Started() const;
  // Joins every worker; each first finishes the runnable flows it finds.
  void StopThreads();

  void AddJob(std::uint32_t flow, Job job);
  // Drops the pending jobs of the flow; a batch in progress finishes.
  void ClearPending(std::uint32_t flow);
  // Returns when the flow has drained (or will not run: not started,
  // stopping, stopped). The flag has no effect.
  void Wait(std::uint32_t flow, bool unused = true);
  // Counts one occurrence of the text for the next minute's report.
  void AddError(std::wstring_view text);

 private:
  struct State;
  void ThreadBody(std::uint32_t index);
  void RealtimeThreadBody(std::uint32_t index, DispatchClass dispatchClass, std::int32_t offset);
  template <class Body>
  void Start(std::uint32_t count, Body body);

  std::unique_ptr<State> state_;
};

}  // namespace os
