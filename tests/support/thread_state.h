#pragma once
// What the scheduler says of one thread of this process, for a test that
// must know another thread is blocked (asleep in the kernel, on a lock or a
// condition) before it goes on, instead of sleeping and hoping the thread
// got there in time.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "support/patience.h"

namespace test_support {

// The calling thread's kernel id.
inline pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The scheduler state of one thread of this process ('R', 'S', ...; '?'
// once it has gone).
inline char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string const line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t const end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// Waits until the thread whose id `tid` will hold is found asleep twice,
// 20 ms apart: blocked, not passing through a short wait. Gives up at once
// when `over` says the thread went past the point where it should block, and
// after `limit` in any case.
inline bool WaitUntilBlocked(std::atomic<pid_t> const& tid, std::function<bool()> const& over,
                             std::chrono::milliseconds limit = kPatience) {
  auto const asleep = [&] {
    if (tid.load() == 0 || ThreadState(tid.load()) != 'S') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ThreadState(tid.load()) == 'S';
  };
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!asleep()) {
    if (over() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !over();
}

// Waits until every other thread of this process is found asleep at once:
// each one started has then run its start-up (under the sanitizers, the
// stacks they map for a thread when it first runs, not when it is made) and
// waits for work. On a busy machine a thread made a moment ago may not have
// run at all yet. False after `limit`, the time this process stood ready to
// run not counted.
inline bool WaitUntilOtherThreadsAsleep(std::chrono::milliseconds limit = kPatience) {
  Patience patience(::getpid(), limit);
  auto const othersAsleep = [] {
    for (pid_t const id : ThreadIds(::getpid())) {
      char const state = id == CurrentThreadId() ? 'S' : ThreadState(id);
      if (state != 'S' && state != '?') return false;
    }
    return true;
  };
  while (!othersAsleep()) {
    if (patience.Over()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
