/*
 * Keeps a fixed table of named counters that callers reach through 1-based indexes, and runs a
 * thread that logs the counts when the minute changes. Registration fills a slot under the mutex
 * and then publishes it through count_, so increments and decrements need no lock. The thread
 * holds the same mutex while it gathers its lines, but gives it up to wait and to write them.
 * Stopping goes through running_, which the destructor clears before it joins the thread.
 */
#include "base/process/usage_counter.h"

#include <chrono>
#include <ctime>
#include <utility>
#include <vector>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"

namespace cmn {

namespace {

constexpr wchar_t kAllCountersStream[] = L"UsageCounters-Stat";

void Log(std::shared_ptr<IDebugLog> const& log, std::string const& text) {
  if (log) log->LogRecord(std::string_view(text));
}

long CountValue(UsageCount const* counter) {
  // The step through a signed 32-bit value makes a count that fell below zero readable: 0 minus 1
  // is stored as 0xFFFFFFFF and shown as -1.
  return counter ? static_cast<long>(static_cast<std::int32_t>(counter->load())) : 0;
}

}  // namespace

std::shared_ptr<IUsageCounterManager> CreateUsageCounterManager() {
  return std::make_shared<UsageCounterManager>();
}

std::shared_ptr<IUsageCounterManager> EnvironmentUsageCounterManager() {
  Environment environment;
  IEnvironment* const process = environment.Get();
  return process ? process->UsageCounterManager() : nullptr;
}

UsageCounterManager::UsageCounterManager(std::function<std::int64_t()> clock)
    : clock_(std::move(clock)) {
  try {
    // A minute that turns between here and the thread's first check still counts as a change, so
    // its report is not lost.
    std::int64_t const started = _Minute();  // noted before the thread runs
    thread_ = std::thread([this, started] { _ThreadBody(started); });
  } catch (std::exception const&) {
    running_ = false;  // counting still works; only the reports are missing
  }
}

UsageCounterManager::~UsageCounterManager() {
  {
    // Clearing the flag under the mutex keeps the thread from testing it, missing the wake-up and
    // sleeping on.
    os::MutexLock lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  // Not joinable when the constructor failed to start the thread.
  if (thread_.joinable()) thread_.join();
}

bool UsageCounterManager::IsRunning() {
  os::MutexLock lock(mutex_);
  return running_;
}

std::int64_t UsageCounterManager::_Minute() const {
  std::int64_t const ns = clock_ ? clock_()
                                 : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
  std::int64_t const seconds = ns / 1000000000;
  // Rounds down for times before 1970 too, where plain division would round towards zero: -1 s
  // gives (-1 - 60) / 60 = -1, and -60 s, a whole minute, also gives -1.
  return (seconds - (seconds < 0 && seconds % 60 != 0 ? 60 : 0)) / 60;
}

void UsageCounterManager::RegisterCounter(char const* name, void* counter,
                                          std::atomic<unsigned>& index) {
  std::string const narrow(name ? name : "");
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  // State 1 counts as off. The off mark is not 0, so later UsageCounter objects of the class do
  // not try to register again.
  if (log && (log->GetLogStreamState(kAllCountersStream) == 1 ||
              log->GetLogStreamState(L"counter." + text::UTF8_UTF16(narrow)) == 1)) {
    index = kUsageCounterOff;
    return;
  }
  os::MutexLock lock(mutex_);
  std::size_t const count = count_.load(std::memory_order_relaxed);
  // Two threads can both see index 0 and call in; the second one finds the index set by the first
  // here and must not reset the running count.
  if (unsigned const current = index.load(); current != 0) {
    if (current - 1 < count && descriptors_[current - 1].name == narrow) {
      Log(log, string_format("<> RegisterCounter: Usage counter exists \"%s\" [%zu] = %ld",
                             narrow.c_str(), static_cast<std::size_t>(current),
                             CountValue(descriptors_[current - 1].counter)));
      return;
    }
    Log(log, string_format("<> RegisterCounter: Invalid usage counter index or name mismatch "
                           "\"%s\" [%zu]; reassign",
                           narrow.c_str(), static_cast<std::size_t>(current)));
    index = 0;
  }
  for (std::size_t position = 0; position < count; ++position) {
    if (descriptors_[position].name != narrow) continue;
    // Classes registered under one name share the first one's counter; the counter passed in this
    // time is not used.
    index = static_cast<unsigned>(position + 1);
    Log(log,
        string_format("<> RegisterCounter: Duplicate usage counter \"%s\" [%zu] = %ld",
                      narrow.c_str(), position + 1, CountValue(descriptors_[position].counter)));
    return;
  }
  if (count == kMaxCounters) {
    index = kUsageCounterOff;
    return;
  }
  auto* const typed = static_cast<UsageCount*>(counter);
  // Zeroed before the index is handed out, so no increment through the new index is wiped. A null
  // counter still takes a slot, but it is neither counted nor reported.
  if (typed) typed->store(0);
  descriptors_[count] = CounterDescriptor{narrow, typed};
  // Must come before the index is set, because whoever reads the index expects count_ to cover it.
  // With 4 counters present, slot 4 is filled, count_ becomes 5 and the index is 5.
  count_.store(count + 1, std::memory_order_release);
  index = static_cast<unsigned>(count + 1);
  Log(log, string_format("<> RegisterCounter: Create usage counter \"%s\" [%zu] = %ld",
                         narrow.c_str(), count + 1, CountValue(typed)));
}

UsageCount* UsageCounterManager::_Counter(unsigned index, char const* operation, char const* verb) {
  if (index == 0 || index == kUsageCounterOff) return nullptr;
  // The acquire load pairs with the release store in RegisterCounter, which makes the descriptor's
  // contents visible here. The result can still be null if the class registered without a counter.
  if (index - 1 < count_.load(std::memory_order_acquire)) return descriptors_[index - 1].counter;
  Log(ProcessDebugLog(), string_format("<> %s: Invalid usage counter index [%zu]; %s ignored",
                                       operation, static_cast<std::size_t>(index - 1), verb));
  return nullptr;
}

void UsageCounterManager::IncrementCounter(unsigned index) {
  if (UsageCount* counter = _Counter(index, "IncrementCounter", "increment")) counter->fetch_add(1);
}

void UsageCounterManager::DecrementCounter(unsigned index) {
  if (UsageCount* counter = _Counter(index, "DecrementCounter", "decrement")) counter->fetch_sub(1);
}

void UsageCounterManager::_ThreadBody(std::int64_t noted) {
  std::shared_ptr<IDebugLog> log;  // taken at the first report, kept to the end
  os::MutexLock lock(mutex_);
  while (running_) {
    // Wakes each second to look at the clock, so a new minute is noticed soon after it starts; the
    // destructor's notification ends the wait early.
    lock.WaitFor(wake_, std::chrono::seconds(1), [this]() REQUIRES(mutex_) { return !running_; });
    if (!running_) break;
    std::int64_t const minute = _Minute();
    std::size_t const count = count_.load(std::memory_order_relaxed);
    if (minute != noted && count != 0) {
      std::vector<std::string> lines;
      for (std::size_t i = 0; i < count; ++i) {
        CounterDescriptor const& descriptor = descriptors_[i];
        long const value = CountValue(descriptor.counter);
        if (descriptor.counter && value != 0)
          lines.push_back(string_format("STATISTICS: <> -- counter \"%s\" = %ld",
                                        descriptor.name.c_str(), value));
      }
      if (!lines.empty()) {
        // Written outside the mutex, so counted objects never wait for the log.
        lock.Unlock();
        bool stop = false;
        // The stream state is looked at only when a log is first obtained. While there is none,
        // the next report tries again.
        if (!log) {
          log = ProcessDebugLog();
          stop = log && log->GetLogStreamState(kAllCountersStream) == 1;
        }
        if (!stop) {
          Log(log, "<> Usage counter statistics <> ");
          for (std::string const& line : lines) Log(log, line);
        }
        // The mutex must be held again before running_ is touched or the loop goes round.
        lock.Lock();
        if (stop) {
          running_ = false;
          break;
        }
      }
    }
    // Moves on even when nothing was written. It takes the minute read before the log was written,
    // so a slow write that runs into the next minute does not swallow that minute's report.
    noted = minute;
  }
}

}  // namespace cmn
