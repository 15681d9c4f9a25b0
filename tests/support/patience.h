#pragma once
// The bound of a wait for what a test expects to happen. A wait ends as
// soon as its condition holds (or, for a child's lines, when the child has
// ended), so a healthy run never spends it; the bound only turns a hang
// into a failure with a message.
//
//   ASSERT_TRUE(sim.WaitLine("ready")) << sim.Describe();   // uses kPatience
//
// A wait for a helper program (a python peer that has to start) is bounded
// by the helper's own time instead, a Patience: the time its threads stood
// ready to run while the machine gave the processors to others does not
// count, up to kLongestPatience. A hung helper (asleep for good) fails
// after kPatience whatever the load; one that a machine at load 80 keeps
// waiting minutes for a processor before it can say "ready" does not.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(120);
// Below ctest's 600 s for a case, so that the test says what it saw.
inline constexpr std::chrono::milliseconds kLongestPatience = std::chrono::seconds(480);

// The kernel ids of the threads of process `pid`; none once it has gone.
inline std::vector<pid_t> ThreadIds(pid_t pid) {
  std::vector<pid_t> ids;
  if (DIR* const dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent const* entry = readdir(dir))
      if (entry->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    closedir(dir);
  }
  return ids;
}

// The path of one thread's file in /proc.
inline std::string ThreadFile(pid_t pid, pid_t tid, char const* name) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/" + name;
}

// How long the threads of process `pid` together stood ready to run without
// a processor (each thread's schedstat); 0 when the kernel does not say.
inline std::chrono::nanoseconds RunQueueWait(pid_t pid) {
  long long total = 0;
  for (pid_t const tid : ThreadIds(pid)) {
    std::ifstream stat(ThreadFile(pid, tid, "schedstat"));
    long long onCpu = 0;
    long long waiting = 0;
    if (stat >> onCpu >> waiting) total += waiting;
  }
  return std::chrono::nanoseconds(total);
}

// How long the calling thread stood ready to run without a processor.
inline std::chrono::nanoseconds OwnRunQueueWait() {
  std::ifstream stat("/proc/thread-self/schedstat");
  long long onCpu = 0;
  long long waiting = 0;
  return std::chrono::nanoseconds(stat >> onCpu >> waiting ? waiting : 0);
}

// A deadline `limit` ahead that moves on by what process `pid` waited for
// a processor since it was made, never further than kLongestPatience (or
// `limit`, when larger) from its start. A shorter limit than kPatience is
// a test's own (a wait for what must not come) and stays as it is. Polled
// by the waiting thread.
class Patience {
 public:
  explicit Patience(pid_t pid, std::chrono::milliseconds limit = kPatience)
      : pid_(pid),
        start_(std::chrono::steady_clock::now()),
        limit_(limit),
        longest_(limit < kPatience ? limit : limit > kLongestPatience ? limit : kLongestPatience),
        waitedAtStart_(RunQueueWait(pid)) {}

  // Whether the time has run out; the time left otherwise.
  bool Over() { return Left() <= std::chrono::milliseconds(0); }
  std::chrono::milliseconds Left() {
    auto const excused = std::chrono::duration_cast<std::chrono::milliseconds>(
        RunQueueWait(pid_) - waitedAtStart_);
    auto bound = limit_ + (excused > std::chrono::milliseconds(0) ? excused
                                                                  : std::chrono::milliseconds(0));
    if (bound > longest_) bound = longest_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        start_ + bound - std::chrono::steady_clock::now());
  }

 private:
  pid_t const pid_;
  std::chrono::steady_clock::time_point const start_;
  std::chrono::milliseconds const limit_;
  std::chrono::milliseconds const longest_;
  std::chrono::nanoseconds const waitedAtStart_;
};

// A stopwatch for a check of how long something took at most, which a
// loaded machine would otherwise break: the wall time since its start and
// the time the threads of process `pid` (this one unless given) stood ready
// to run without a processor meanwhile, which the check excuses.
//
//   test_support::Stopwatch watch;
//   dog.Stop();
//   EXPECT_LT(watch.Elapsed(), 500ms + watch.Waited());
class Stopwatch {
 public:
  explicit Stopwatch(pid_t pid = getpid())
      : pid_(pid), start_(std::chrono::steady_clock::now()), waitedAtStart_(RunQueueWait(pid)) {}

  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_);
  }
  std::chrono::milliseconds Waited() const {
    auto const waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(RunQueueWait(pid_) - waitedAtStart_);
    return std::max(waited, std::chrono::milliseconds(0));
  }

 private:
  pid_t const pid_;
  std::chrono::steady_clock::time_point const start_;
  std::chrono::nanoseconds const waitedAtStart_;
};

}  // namespace test_support
