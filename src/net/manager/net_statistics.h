#pragma once
// The statistics of one socket manager: eleven duration statistics in
// microseconds and thirteen byte and event counters, fed by the service loop and
// the sockets, written as one "STATISTICS: <name>: IoStat: ..." record once a
// minute. Writing the record restarts the durations and zeroes the counters.
// A step never waits: one that finds another thread adding or reporting is
// left out and counted ("SkippedSteps=" in the record).
//
// Thread contract: any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/core/thread_annotations.h"
#include "base/stats/dur_statistic.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/net_manager_interfaces.h"

namespace Network {

class NetStatistics {
 public:
  explicit NetStatistics(std::wstring const& managerName);

  void AddStep(INetManagerImpl::NetStats index, std::uint64_t start, std::uint64_t end)
      EXCLUDES(mutex_);
  void AddToCounter(INetManagerImpl::NetStatCounters index, std::uint64_t value) EXCLUDES(mutex_);
  std::uint64_t Counter(INetManagerImpl::NetStatCounters index) const EXCLUDES(mutex_);
  // The record: "IoStat: Sockets=" with the count, the counters that are not
  // 0, then a line per duration statistic that has steps, each line joined
  // by the separator. Restarts what it reports.
  std::wstring TakeReport(unsigned sockets, std::wstring const& lineSeparator) EXCLUDES(mutex_);

  static wchar_t const* Title(INetManagerImpl::NetStats index);
  static wchar_t const* CounterLabel(INetManagerImpl::NetStatCounters index);

 private:
  std::wstring const prefix_;
  mutable os::Mutex mutex_;
  std::array<std::unique_ptr<DurStatistic>, INetManagerImpl::NetStatCount> durations_
      GUARDED_BY(mutex_);
  // Added to on every send and receive: atomics, so that counting takes no
  // lock on those paths.
  std::array<std::atomic<std::uint64_t>, INetManagerImpl::NetStatCounterCount> counters_{};
  // Steps left out because another thread held the lock.
  std::atomic<std::uint64_t> skippedSteps_{0};
};

}  // namespace Network
