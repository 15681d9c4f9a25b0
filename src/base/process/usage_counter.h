#pragma once
// Live-object counts per class. A counted class holds a cmn::UsageCounter<T>
// member, which counts its object in when made and out when destroyed; the
// process-wide manager writes every count that is not 0 to the debug log once
// per wall-clock minute. Setting the log stream "UsageCounters-Stat" (all) or
// "counter." plus a name (one class) off in "LogStates" switches counting off.
//
// Thread contract: any thread.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/thread/annotated_mutex.h"

namespace cmn {

// The count of one class's live objects.
using UsageCount = std::atomic<std::uint32_t>;

// A counter index: 0 not yet registered, kUsageCounterOff switched off, any
// other value the 1-based position of the class's counter.
inline constexpr unsigned kUsageCounterOff = 0xFFFFFFFFu;

class IUsageCounterManager {
 public:
  virtual ~IUsageCounterManager() = default;
  // `counter` points to the class's UsageCount; sets `index`.
  virtual void RegisterCounter(char const* name, void* counter, std::atomic<unsigned>& index) = 0;
  // Index 0 and the off index are ignored silently; an unknown one is logged.
  virtual void IncrementCounter(unsigned index) = 0;
  virtual void DecrementCounter(unsigned index) = 0;
};

// A new manager; its statistics thread runs until it is destroyed.
std::shared_ptr<IUsageCounterManager> CreateUsageCounterManager();

class UsageCounterManager final : public IUsageCounterManager {
 public:
  struct CounterDescriptor {
    std::string name;
    UsageCount* counter = nullptr;
  };
  // At most this many classes are counted; later ones are switched off.
  static constexpr std::size_t kMaxCounters = 1024;

  // `clock` gives the wall clock in nanoseconds since 1970 (tests move it
  // across minutes); empty means the system clock.
  explicit UsageCounterManager(std::function<std::int64_t()> clock = {});
  ~UsageCounterManager() override;
  UsageCounterManager(UsageCounterManager const&) = delete;
  UsageCounterManager& operator=(UsageCounterManager const&) = delete;

  void RegisterCounter(char const* name, void* counter, std::atomic<unsigned>& index) override;
  void IncrementCounter(unsigned index) override;
  void DecrementCounter(unsigned index) override;

  // Whether the statistics thread still runs (it ends for good when the
  // "UsageCounters-Stat" stream is off at its first report).
  bool IsRunning();

 private:
  // Reports once per minute that differs from the noted one.
  void _ThreadBody(std::int64_t noted);
  // The counter at index, or null after logging why there is none.
  UsageCount* _Counter(unsigned index, char const* operation, char const* verb);
  std::int64_t _Minute() const;

  std::function<std::int64_t()> clock_;
  os::Mutex mutex_;
  bool running_ GUARDED_BY(mutex_) = true;
  // Filled under the mutex; a descriptor is complete before count_ covers
  // it, so increments read it without the mutex.
  std::array<CounterDescriptor, kMaxCounters> descriptors_;
  std::atomic<std::size_t> count_{0};
  std::condition_variable wake_;
  std::thread thread_;
};

// The usage-counter manager of the process environment (may be empty).
std::shared_ptr<IUsageCounterManager> EnvironmentUsageCounterManager();

template <class T>
class UsageCounter {
 public:
  explicit UsageCounter(char const* name) : UsageCounter(name, EnvironmentUsageCounterManager()) {}
  // Counts through `manager` (may be empty), which the owner keeps at hand:
  // reaching the environment's takes locks.
  UsageCounter(char const* name, std::shared_ptr<IUsageCounterManager> manager)
      : manager_(std::move(manager)) {
    if (!manager_) return;
    if (_CounterIndex.load() == 0) manager_->RegisterCounter(name, &_CounterMemory, _CounterIndex);
    manager_->IncrementCounter(_CounterIndex.load());
  }
  UsageCounter(UsageCounter const& other) : manager_(other.manager_) { CountIn(); }
  UsageCounter(UsageCounter&& other) noexcept : manager_(other.manager_) { CountIn(); }
  // The number of live objects does not change.
  UsageCounter& operator=(UsageCounter const&) { return *this; }
  UsageCounter& operator=(UsageCounter&&) noexcept { return *this; }
  ~UsageCounter() {
    if (manager_) manager_->DecrementCounter(_CounterIndex.load());
  }

  static std::uint32_t LiveCount() { return _CounterMemory.load(); }
  static unsigned Index() { return _CounterIndex.load(); }

 private:
  void CountIn() {
    if (manager_) manager_->IncrementCounter(_CounterIndex.load());
  }

  std::shared_ptr<IUsageCounterManager> manager_;
  static inline UsageCount _CounterMemory{0};
  static inline std::atomic<unsigned> _CounterIndex{0};
};

}  // namespace cmn
