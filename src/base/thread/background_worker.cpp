#include "base/thread/background_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "base/core/environment.h"
#include "base/core/err_info.h"
#include "base/stats/dur_statistic.h"
#include "base/stats/error_state.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/thread/annotated_mutex.h"
#include "base/time/hrt.h"

namespace os {

namespace {

struct WaitHandle {
  std::condition_variable condition;
  std::atomic<bool> done{false};
};

struct Workflow {
  bool busy = false;
  std::vector<BackgroundWorker::Job> jobs;
  std::shared_ptr<WaitHandle> waitHandle;
};

using FlowMap = std::map<std::uint32_t, Workflow>;

// Marks the waiters of a flow released and wakes them (queue lock held).
void Release(Workflow& flow) {
  if (!flow.waitHandle) return;
  flow.waitHandle->done = true;
  flow.waitHandle->condition.notify_all();
}

// The text of an exception that escaped a job.
std::wstring ExceptionText(std::exception_ptr const& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (std::exception const& e) {
    return text::UTF8_UTF16(e.what());
  } catch (...) {
    return L"Unrecognized exception";
  }
}

}  // namespace

struct BackgroundWorker::State {
  State(std::wstring const& workerName, cmn::WallClock clock)
      : name(workerName),
        jobStatistic(L"STATISTICS: BgWorker: " + workerName + L" (mks)"),
        minuteDetector(1, std::move(clock)) {
    jobStatistic.Init(1, 1000000.0 / static_cast<double>(hrt::GetClockFreq()));
  }

  std::wstring const name;
  // Lock order: startStopMutex, queueMutex, errorMutex.
  os::Mutex startStopMutex;
  std::vector<std::thread> threads GUARDED_BY(startStopMutex);
  std::atomic<bool> hasWork{false};
  std::atomic<bool> started{false};
  std::atomic<bool> stopping{false};
  os::Mutex queueMutex ACQUIRED_AFTER(startStopMutex);
  DurStatistic jobStatistic GUARDED_BY(queueMutex);
  MinuteDetector minuteDetector GUARDED_BY(queueMutex);
  FlowMap flows GUARDED_BY(queueMutex);
  std::condition_variable workAvailable;
  // Flows that received jobs while they had none pending, in that order.
  std::list<FlowMap::iterator> readyList GUARDED_BY(queueMutex);
  // Callers inside Wait. They wake on queueMutex, which goes with this
  // state: destruction waits until every one of them has left.
  std::atomic<int> callersInWait{0};
  os::Mutex errorMutex ACQUIRED_AFTER(queueMutex);
  std::map<std::wstring, std::uint32_t, std::less<>> errorCounts GUARDED_BY(errorMutex);

  void RemoveFromReadyList(FlowMap::iterator flow) REQUIRES(queueMutex) { readyList.remove(flow); }

  // The minute's report: the job statistic's line and the errors counted
  // since the last one.
  void ReportMinute(IDebugLog* log) REQUIRES(queueMutex) EXCLUDES(errorMutex) {
    if (!minuteDetector.CheckMinue()) return;
    std::wostringstream out;
    out << jobStatistic;
    std::wstring const separator = log ? log->lineSeparator : std::wstring(L"\r\n");
    {
      os::MutexLock lock(errorMutex);
      for (auto const& [text, count] : errorCounts)
        out << separator << L"Error: " << text << L'=' << count;
      errorCounts.clear();
    }
    if (log) log->LogRecord(std::move(out).str());
  }
};

BackgroundWorker::BackgroundWorker(std::wstring const& name, cmn::WallClock clock)
    : state_(std::make_unique<State>(name, std::move(clock))) {}

BackgroundWorker::~BackgroundWorker() {
  StopThreads();  // releases every waiter
  while (state_->callersInWait.load() != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  FlowMap doomed;  // pending jobs are destroyed without the lock
  {
    os::MutexLock lock(state_->queueMutex);
    state_->readyList.clear();
    doomed.swap(state_->flows);
  }
}

template <class Body>
void BackgroundWorker::Start(std::uint32_t count, Body body) {
  State& s = *state_;
  os::MutexLock startStop(s.startStopMutex);
  if (s.started) return;
  s.started = true;
  s.stopping = false;
  s.threads.clear();
  {
    // Flows left pending by a stop run again after the restart.
    os::MutexLock lock(s.queueMutex);
    if (!s.readyList.empty()) s.hasWork = true;
  }
  for (std::uint32_t index = 0; index < count; ++index) s.threads.emplace_back(body, index);
}

void BackgroundWorker::StartThreads(std::uint32_t count) {
  Start(count, [this](std::uint32_t index) { ThreadBody(index); });
}

void BackgroundWorker::StartRealtimeThreads(std::uint32_t count, DispatchClass dispatchClass,
                                            std::int32_t offset) {
  Start(count, [this, dispatchClass, offset](std::uint32_t index) {
    RealtimeThreadBody(index, dispatchClass, offset);
  });
}

bool BackgroundWorker::Started() const { return state_->started; }

void BackgroundWorker::StopThreads() {
  State& s = *state_;
  s.stopping = true;
  {
    os::MutexLock lock(s.queueMutex);
    s.workAvailable.notify_all();
  }
  os::MutexLock startStop(s.startStopMutex);
  for (auto& thread : s.threads) thread.join();
  s.threads.clear();
  s.started = false;
  // Nothing will run the flows still pending: their waiters must not hang.
  os::MutexLock lock(s.queueMutex);
  for (auto& entry : s.flows) Release(entry.second);
}

void BackgroundWorker::AddJob(std::uint32_t flowNumber, Job job) {
  State& s = *state_;
  if (!s.started || s.stopping) return;
  bool wake = false;
  {
    os::MutexLock lock(s.queueMutex);
    auto const flow = s.flows.try_emplace(flowNumber).first;
    if (flow->second.jobs.empty()) s.readyList.push_back(flow);
    flow->second.jobs.push_back(std::move(job));
    if (!flow->second.busy) {
      s.hasWork = true;
      wake = true;
    }
  }
  // Woken after the unlock, the worker does not run straight into the
  // lock this thread still holds.
  if (wake) s.workAvailable.notify_one();
}

void BackgroundWorker::ClearPending(std::uint32_t flowNumber) {
  State& s = *state_;
  std::vector<Job> dropped;  // destroyed after the lock is released
  os::MutexLock lock(s.queueMutex);
  auto const flow = s.flows.find(flowNumber);
  if (flow == s.flows.end()) return;
  dropped.swap(flow->second.jobs);
  s.RemoveFromReadyList(flow);
  if (flow->second.busy) return;  // its worker removes it after the batch
  Release(flow->second);
  s.flows.erase(flow);
}

void BackgroundWorker::Wait(std::uint32_t flowNumber, bool) {
  State& s = *state_;
  // Counted out as the very last step, after the lock is released.
  struct Inside {
    explicit Inside(std::atomic<int>& count) : count_(count) { ++count_; }
    ~Inside() { --count_; }
    std::atomic<int>& count_;
  } const inside(s.callersInWait);
  if (!s.started || s.stopping) return;
  os::MutexLock lock(s.queueMutex);
  // Checked again under the lock: a stop that began meanwhile releases
  // only the waiters it finds.
  if (s.stopping) return;
  auto const flow = s.flows.find(flowNumber);
  if (flow == s.flows.end()) return;
  if (flow->second.busy || !flow->second.jobs.empty()) {
    auto& handle = flow->second.waitHandle;
    if (handle)
      handle->done = false;
    else
      handle = std::make_shared<WaitHandle>();
    std::shared_ptr<WaitHandle> const held = handle;
    lock.Wait(held->condition, [&] { return held->done.load(); });
    return;
  }
  // An idle, empty flow should have been removed by its worker.
  {
    Environment environment;
    if (auto log = environment->DebugLog())
      log->LogRecord(
          string_format("ASSERT(!L\"Workflow should have been deleted in the worker thread\") "
                        "Method=Wait File='%s' Line=%d",
                        __FILE__, __LINE__),
          0);
  }
  Release(flow->second);
  s.flows.erase(flow);
}

void BackgroundWorker::AddError(std::wstring_view text) {
  State& s = *state_;
  os::MutexLock lock(s.errorMutex);
  auto const found = s.errorCounts.find(text);
  if (found != s.errorCounts.end())
    ++found->second;
  else
    s.errorCounts.emplace(std::wstring(text), 1u);
}

void BackgroundWorker::RealtimeThreadBody(std::uint32_t index, DispatchClass dispatchClass,
                                          std::int32_t offset) {
  int const code = MyThread::MakeCurrentThreadRealtime(dispatchClass, offset);
  if (code != 0) {
    ErrInfo err("RealtimeThreadBody", __FILE__, __LINE__);
    err.ApiError(static_cast<std::uint32_t>(code), "Can not set realtime priority");
  }
  ThreadBody(index);
}

void BackgroundWorker::ThreadBody(std::uint32_t index) {
  State& s = *state_;
  std::shared_ptr<IDebugLog> log;
  {
    Environment environment;
    log = environment->DebugLog();
  }
  if (log)
    log->LogRecord(wstring_format(L"BgWorker: %ls: Thread %02u: Started", s.name.c_str(), index),
                   1);

  std::vector<Job> batch;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> timings;
  while (!s.stopping) {
    os::MutexLock lock(s.queueMutex);
    lock.Wait(s.workAvailable, [&] { return s.hasWork || s.stopping; });
    if (s.stopping) break;
    for (;;) {
      auto ready = s.readyList.begin();
      while (ready != s.readyList.end() && ((*ready)->second.busy || (*ready)->second.jobs.empty()))
        ++ready;
      if (ready == s.readyList.end()) {
        s.hasWork = false;
        break;
      }
      auto const flow = *ready;
      s.readyList.erase(ready);
      batch.swap(flow->second.jobs);
      flow->second.busy = true;
      lock.Unlock();

      timings.clear();
      timings.reserve(batch.size());
      for (auto& job : batch) {
        std::uint64_t const begin = hrt::GetClock();
        try {
          job();
        } catch (...) {
          AddError(ExceptionText(std::current_exception()));
        }
        timings.emplace_back(begin, hrt::GetClock());
      }

      lock.Lock();
      for (auto const& [begin, end] : timings)
        s.jobStatistic.AddStep(static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end));
      s.ReportMinute(log.get());
      if (flow->second.jobs.empty()) {
        Release(flow->second);
        s.flows.erase(flow);
      } else {
        flow->second.busy = false;  // jobs came in meanwhile: it is listed again
      }
      lock.Unlock();
      batch.clear();
      lock.Lock();
    }
  }
  if (log)
    log->LogRecord(wstring_format(L"BgWorker: %ls: Thread %02u: Ended", s.name.c_str(), index), 1);
}

}  // namespace os
