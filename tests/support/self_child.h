#pragma once
// A part of a test that must run in a process of its own (a crash, a
// signal, dropped privileges, a watchdog's abort, a mount namespace) runs in
// a fresh copy of the test program: started with that test alone in its
// filter and the part's role in its environment, the program runs the
// test, which finds its role and runs the part instead, and ends with the
// part's result. A child made by fork() of the test program would start
// with a copy of every lock another thread of it held at the fork (the
// sanitizer's, the allocator's, a log's, the program's own): one that then
// allocates, logs or starts threads can wait on such a lock for good.
//
//   TEST(Suite, Name) {
//     test_support::RunAsSelfChild("crash", [] {
//       std::string const folder = test_support::SelfChildSetting("FOLDER");
//       ...; test_support::SelfChildReady(); ...;
//       return 0;                              // the child's exit status
//     });
//     test_support::SelfChild child("crash", {{"FOLDER", dir.path()}});
//     ASSERT_TRUE(child.WaitReady());
//     ChildResult const result = child.Wait();
//
// The child's descriptor kSelfPassedFd is a pipe to the parent: its ready
// byte comes first (SelfChildReady), then whatever it writes (SelfChildWrite),
// which the parent reads with ReadToEnd. The child is one of the test's
// children (support/test_children.h).
//
// Thread contract: a SelfChild belongs to its owner thread; the child's
// functions are called by the part.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/patience.h"
#include "support/run_command.h"

namespace test_support {

inline constexpr char kSelfChildRole[] = "NODE_TEST_SELF_CHILD";
inline constexpr char kSelfChildSettingPrefix[] = "NODE_TEST_SELF_CHILD_";

// The child's side.

// Runs `part` and ends the process with its result when this program is the
// running test's child in `role`; returns at once in any other program.
inline void RunAsSelfChild(std::string_view role, std::function<int()> const& part) {
  char const* const mine = std::getenv(kSelfChildRole);
  if (mine == nullptr || role != mine) return;
  // Programs the part starts do not hold the parent's pipe open.
  ::fcntl(kSelfPassedFd, F_SETFD, FD_CLOEXEC);
  int const result = part();
  std::fflush(nullptr);
  ::_exit(result);
}

// A setting the parent gave the child; empty when it gave none.
inline std::string SelfChildSetting(std::string const& name) {
  char const* const value = std::getenv((kSelfChildSettingPrefix + name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

// Writes `text` to the parent; ends the process (status 90) when the parent
// has gone.
inline void SelfChildWrite(std::string_view text) {
  while (!text.empty()) {
    ssize_t const written = ::write(kSelfPassedFd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) ::_exit(90);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Tells the parent the child is ready (SelfChild::WaitReady returns).
inline void SelfChildReady() { SelfChildWrite(std::string_view("\1", 1)); }

// A child that reports in text what went wrong: runs `part` as
// RunAsSelfChild does, and writes the report it leaves to the parent
// (RunReportingSelfChild).
inline void RunAsReportingSelfChild(std::string_view role,
                                    std::function<int(std::string& report)> const& part) {
  RunAsSelfChild(role, [&part] {
    std::string report;
    int const result = part(report);
    SelfChildWrite(report);
    return result;
  });
}

// The parent's side.

class SelfChild {
 public:
  using Settings = std::vector<std::pair<std::string, std::string>>;

  // Starts the running test again in a fresh test program as its child in
  // `role`, with `settings` (SelfChildSetting) and `variables` ("NAME=value")
  // in its environment. Pid() is -1 when it could not be started.
  explicit SelfChild(std::string const& role, Settings const& settings = {},
                     std::vector<std::string> variables = {}) {
    ::testing::TestInfo const* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    int ends[2];
    if (test == nullptr || ::pipe2(ends, O_CLOEXEC) != 0) return;
    variables.insert(variables.begin(), std::string(kSelfChildRole) + "=" + role);
    for (auto const& [name, value] : settings)
      variables.push_back(kSelfChildSettingPrefix + name + "=" + value);
    pid_ = SpawnSelf(std::string(test->test_suite_name()) + "." + test->name(), variables, ends[1]);
    ::close(ends[1]);
    fd_ = ends[0];
  }
  ~SelfChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ReapKilled(pid_, status);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  SelfChild(SelfChild const&) = delete;
  SelfChild& operator=(SelfChild const&) = delete;

  // -1 when it could not be started, or once it has been collected.
  pid_t Pid() const { return pid_; }

  // Until the child's ready byte came, or the child ended before it (Wait
  // then tells how). A child that does neither within `limit` of its own
  // run time (a Patience) is killed, what its threads were doing goes to
  // stderr, and the answer is false.
  bool WaitReady(std::chrono::milliseconds limit = kPatience) {
    if (pid_ <= 0) return false;
    char byte = 0;
    Patience patience(pid_, limit);
    for (;;) {
      pollfd readable{fd_, POLLIN, 0};
      int const polled = ::poll(&readable, 1, PollSlice(patience));
      if (polled > 0) {
        ssize_t const got = ::read(fd_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        return true;  // the byte, or the end of the pipe: the child ended
      }
      if (polled < 0 && errno != EINTR) return true;
      if (polled == 0 && patience.Over()) {
        std::string const threads = DescribeThreads(pid_);
        ::kill(pid_, SIGKILL);
        int status = 0;
        bool const reaped = ReapKilled(pid_, status);
        std::fprintf(stderr, "child %d was not ready within %lld ms and was killed (%s)%s\n",
                     static_cast<int>(pid_), static_cast<long long>(limit.count()), threads.c_str(),
                     reaped ? "" : "; it did not end on SIGKILL either");
        pid_ = -1;
        return false;
      }
    }
  }

  // Appends what the child writes from now on to `text` until it has
  // closed the pipe (it ended; true), or until `limit` of its own run time
  // has passed (false).
  bool ReadToEnd(std::string& text, std::chrono::milliseconds limit = kPatience) {
    if (pid_ <= 0) return false;
    Patience patience(pid_, limit);
    char buffer[4096];
    while (!patience.Over()) {
      pollfd readable{fd_, POLLIN, 0};
      int const polled = ::poll(&readable, 1, PollSlice(patience));
      if (polled < 0 && errno != EINTR) return true;
      if (polled <= 0) continue;
      ssize_t const got = ::read(fd_, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return true;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
  }

  // Its end (WaitChild); it is then collected.
  ChildResult Wait(std::chrono::milliseconds limit = kPatience) {
    if (pid_ <= 0) return {};
    ChildResult const result = WaitChild(pid_, limit);
    pid_ = -1;
    return result;
  }

 private:
  static int PollSlice(Patience& patience) {
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(patience.Left().count(), 0, 1000));
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

// A child that reports in text what went wrong.
struct ReportedChild {
  ChildResult result;
  std::string report;
};

// Runs the running test's child in `role` (RunAsReportingSelfChild) to its
// end and collects its report.
inline ReportedChild RunReportingSelfChild(std::string const& role,
                                           SelfChild::Settings const& settings = {}) {
  ReportedChild reported;
  SelfChild child(role, settings);
  bool const ended = child.ReadToEnd(reported.report);
  // One that is past the bound is killed at once; one that is exiting gets
  // the bound again.
  reported.result = child.Wait(ended ? kPatience : std::chrono::milliseconds(0));
  return reported;
}

}  // namespace test_support
