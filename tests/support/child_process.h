#pragma once
// Child processes of tests: waiting for one within the patience bound, what
// its threads are doing, the attributes of a spawned one, and a forked
// child for a body that takes no lock (support/self_child.h runs the others
// as fresh test programs).

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/patience.h"
#include "support/test_children.h"

struct ChildResult {
  bool finished = false;
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
};

// The fields of a process's or thread's stat file (`path`) after its name,
// from its state (the third field) on; empty when it cannot be read (the
// process is gone). The name may hold spaces and parentheses.
inline std::string StatAfterName(std::string const& path) {
  std::ifstream file(path);
  std::string stat;
  std::getline(file, stat);
  auto const afterName = stat.rfind(") ");
  return afterName == std::string::npos ? std::string() : stat.substr(afterName + 2);
}

// What the threads of a process are doing, for a failure message: each
// thread's state letter and the kernel function it sleeps in.
inline std::string DescribeThreads(pid_t pid) {
  std::string text;
  for (pid_t const tid : test_support::ThreadIds(pid)) {
    std::string const stat = StatAfterName(test_support::ThreadFile(pid, tid, "stat"));
    std::ifstream wchanFile(test_support::ThreadFile(pid, tid, "wchan"));
    std::string wchan;
    std::getline(wchanFile, wchan);
    text += std::string(text.empty() ? "" : "; ") + "thread " + std::to_string(tid) + " state " +
            (stat.empty() ? "?" : stat.substr(0, 1)) + " in " + (wchan.empty() ? "?" : wchan);
  }
  return text.empty() ? "no threads to be seen" : text;
}

// Collects a child that was sent SIGKILL; false when it still has not ended
// after a bound (a process stuck in the kernel, writing a core dump say).
inline bool ReapKilled(pid_t pid, int& status) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits for a child without blocking forever: `limit` of the child's own
// run time (a Patience: the time it stood ready to run while the machine
// gave the processors to others does not count). A child still running
// then is killed and reported as unfinished (what its threads were doing
// goes to stderr).
inline ChildResult WaitChild(pid_t pid, std::chrono::milliseconds limit = test_support::kPatience) {
  ChildResult result;
  test_support::Patience patience(pid, limit);
  int status = 0;
  for (;;) {
    pid_t const done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (patience.Over()) {
      std::string const threads = DescribeThreads(pid);
      kill(pid, SIGKILL);
      bool const reaped = ReapKilled(pid, status);
      std::fprintf(stderr, "child %d still ran after %lld ms (%s)%s\n", static_cast<int>(pid),
                   static_cast<long long>(limit.count()), threads.c_str(),
                   reaped ? "" : "; it did not end on SIGKILL either");
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.finished = true;
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

// posix_spawn attributes for a child that starts as a shell starts it: no
// signal blocked and every one at its default action. The process
// environment blocks the stop signals on its threads and may ignore them;
// a child inheriting either would not end on a SIGTERM. The child joins the
// group of the test's children, which ends with the test program
// (support/test_children.h).
class DefaultSignalsSpawnAttributes {
 public:
  DefaultSignalsSpawnAttributes()
      : DefaultSignalsSpawnAttributes(test_support::TestChildrenGroup()) {}
  // The child joins process group `group` instead: 0 makes it a group of
  // its own, named by its pid; -1 leaves it in the parent's.
  explicit DefaultSignalsSpawnAttributes(pid_t group) {
    posix_spawnattr_init(&attributes_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group >= 0) {
      posix_spawnattr_setpgroup(&attributes_, group);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes_, flags);
  }
  ~DefaultSignalsSpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  DefaultSignalsSpawnAttributes(DefaultSignalsSpawnAttributes const&) = delete;
  DefaultSignalsSpawnAttributes& operator=(DefaultSignalsSpawnAttributes const&) = delete;
  posix_spawnattr_t const* Get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// For a failure message: how a child ended, once it has (it is then
// collected and pid becomes -1), or "still running".
inline std::string PollChildState(pid_t& pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return "still running";
  pid = -1;
  return WIFEXITED(status)     ? "exited with status " + std::to_string(WEXITSTATUS(status))
         : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                               : "ended";
}

inline bool StillRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// Forks a child that runs body and exits with its result. A child made by
// fork() of a threaded test program starts with a copy of every lock the
// other threads held at the fork: its body must take none (no allocation,
// no log record, no thread); one that does runs as a fresh test program
// instead (support/self_child.h). The child writes
// one byte to the ready pipe when body calls ready(); Fork returns after it,
// or once the child ended without it. A child that neither gets ready nor
// ends within the patience bound (support/patience.h) is killed, what its
// threads were doing goes to stderr, and Fork returns -1.
// The child is one of the test's children (support/test_children.h).
inline pid_t Fork(std::function<int(std::function<void()> const& ready)> const& body,
                  std::chrono::milliseconds readyLimit = test_support::kPatience) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  test_support::TestChildrenGroup();
  pid_t const pid = fork();
  if (pid == 0) {
    test_support::JoinTestChildren();
    close(pipeFds[0]);
    int const fd = pipeFds[1];
    int const rc = body([fd] {
      char const byte = 1;
      if (write(fd, &byte, 1) != 1) _exit(90);
    });
    _exit(rc);
  }
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return pid;
  }
  // A byte, or the end of the pipe when the child died before it was
  // ready (WaitChild then tells how).
  test_support::Patience patience(pid, readyLimit);
  for (;;) {
    pollfd readable{pipeFds[0], POLLIN, 0};
    int const left = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
        0, std::min<std::chrono::milliseconds::rep>(patience.Left().count(), 1000)));
    int const polled = poll(&readable, 1, left);
    if (polled > 0 || (polled < 0 && errno != EINTR)) break;
    if (polled == 0 && patience.Over()) {
      std::string const threads = DescribeThreads(pid);
      kill(pid, SIGKILL);
      int status = 0;
      bool const reaped = ReapKilled(pid, status);
      std::fprintf(stderr, "child %d was not ready within %lld ms and was killed (%s)%s\n",
                   static_cast<int>(pid), static_cast<long long>(readyLimit.count()),
                   threads.c_str(), reaped ? "" : "; it did not end on SIGKILL either");
      close(pipeFds[0]);
      return -1;
    }
  }
  close(pipeFds[0]);
  return pid;
}
