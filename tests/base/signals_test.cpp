#include "base/process/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/termination_signals.h"
#include "base/thread/my_thread.h"
#include "support/child_process.h"
#include "support/self_child.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

// The process as the real environment sets it up: the environment is
// created first (blocking SIGINT and SIGTERM), SIGINT and SIGTERM are set to
// be ignored as the crash logger does, and a service thread runs while the
// main thread waits. Only the waiting thread may take the signals.
// The children here are fresh test programs (support/self_child.h): they
// build the environment and start threads, which a child made by fork()
// of the threaded test program must not.
int WaitLikeTheDevice(bool ignoreSigint) {
  os::SetEnvironmentTakesTerminationSignals(true);  // as in the program, not a test program
  Environment env;
  env.Get();
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  std::atomic<bool> stop{false};
  std::thread service([&] {
    while (!stop.load()) os::MyThread::Sleep(1);
  });
  if (ignoreSigint) IgnoreSigint();
  test_support::SelfChildReady();
  // The signal arrives while the main thread is still busy, as it may at
  // any time: it must wait for the main thread, not go to the service one.
  os::MyThread::Sleep(200);
  WaitForSigterm();
  stop.store(true);
  service.join();
  return 0;
}

TEST(WaitForSigterm, EndsOnTerminationSignalsOnly) {
  test_support::RunAsSelfChild("waits", [] { return WaitLikeTheDevice(false); });
  test_support::RunAsSelfChild("waits, SIGINT ignored", [] { return WaitLikeTheDevice(true); });
  struct Case {
    char const* name;
    int sent;
    bool ignoreSigint;
    bool stillWaiting;  // after the signal; SIGTERM then ends the wait
    int killedBy;       // 0: exits normally
  };
  Case const cases[] = {
      {"SIGTERM", SIGTERM, false, false, 0},
      {"SIGINT", SIGINT, false, false, 0},
      {"SIGINT ignored", SIGINT, true, true, 0},
      {"SIGHUP is ignored by the process environment", SIGHUP, false, true, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::SelfChild child(c.ignoreSigint ? "waits, SIGINT ignored" : "waits");
    pid_t const pid = child.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(child.WaitReady());
    // Sent to the process, not to a thread: the kernel may pick any thread.
    ASSERT_EQ(kill(pid, c.sent), 0);
    if (c.stillWaiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(StillRunning(pid));
      kill(pid, SIGTERM);
    }
    ChildResult const r = child.Wait();
    ASSERT_TRUE(r.finished) << "the wait never ended";
    if (c.killedBy) {
      EXPECT_EQ(r.signal, c.killedBy);
    } else {
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.exitCode, 0);
    }
  }
}

TEST(SelfShutdown, EndsTheWaitFromAnotherThread) {
  test_support::RunAsSelfChild("waits", [] {
    os::BlockTerminationSignals();
    // Before anyone waits: nothing is sent.
    if (SelfShutdown() != 0) return 1;
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGINT)) return 2;
    std::atomic<bool> returned{false};
    std::thread requester([&] {
      while (!returned.load()) {
        if (SelfShutdown() != 0) _exit(3);
        os::MyThread::Sleep(20);
      }
    });
    WaitForSigterm();
    returned.store(true);
    requester.join();
    return 0;
  });
  test_support::SelfChild child("waits");
  ASSERT_GT(child.Pid(), 0);
  ChildResult const r = child.Wait();
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
}

bool IsDevNull(int fd) {
  struct stat of {
  }, null{};
  if (fstat(fd, &of) != 0 || stat("/dev/null", &null) != 0) return false;
  return S_ISCHR(of.st_mode) && of.st_rdev == null.st_rdev;
}

// Runs Daemonize in a child, a fresh test program whose standard output
// goes to a file; each of the processes that come back from it reports one
// line to the parent: "<result> <pid> <working folder> <0-2 are /dev/null>".
struct DaemonRun {
  std::string console;
  std::vector<std::string> reports;
  pid_t caller = 0;
};

// The child's part: `prepare`, then Daemonize, and the report of each
// process that comes back.
int Daemonize(std::function<void()> const& prepare) {
  int const console =
      open(test_support::SelfChildSetting("CONSOLE").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (console < 0 || dup2(console, 1) < 0) return 93;
  close(console);
  prepare();
  int const result = os::Daemonize();
  char folder[PATH_MAX] = {};
  if (!getcwd(folder, sizeof(folder))) std::strcpy(folder, "?");
  bool const nulls = IsDevNull(0) && IsDevNull(1) && IsDevNull(2);
  test_support::SelfChildWrite(std::to_string(result) + " " + std::to_string(getpid()) + " " +
                               folder + " " + (nulls ? "null" : "console") + "\n");
  return 0;
}

DaemonRun RunDaemonize(std::string const& role) {
  test_support::TempDir dir;
  std::string const console = dir / "console.txt";
  test_support::SelfChild child(role, {{"CONSOLE", console}});
  DaemonRun run;
  run.caller = child.Pid();
  // The pipe reaches its end once the daemon, the last writer, is gone.
  std::string reports;
  EXPECT_TRUE(child.ReadToEnd(reports)) << "a process of the daemon still runs";
  child.Wait();
  run.console = test_support::ReadAll(console);
  std::istringstream lines(reports);
  for (std::string line; std::getline(lines, line);) run.reports.push_back(line);
  return run;
}

TEST(Daemonize, TwoProcessesReturn0AndTheDaemonRunsDetached) {
  test_support::RunAsSelfChild("daemon", [] { return Daemonize([] {}); });
  DaemonRun const run = RunDaemonize("daemon");
  ASSERT_GT(run.caller, 0);
  ASSERT_EQ(run.reports.size(), 3u) << run.console;
  std::map<int, std::vector<std::string>> byResult;
  std::string daemonPid;
  for (auto const& line : run.reports) {
    std::istringstream fields(line);
    int result = 0;
    std::string pid, folder, descriptors;
    fields >> result >> pid >> folder >> descriptors;
    byResult[result].push_back(pid);
    if (result == 1) {
      daemonPid = pid;
      EXPECT_EQ(folder, "/");
      EXPECT_EQ(descriptors, "null");
    }
  }
  EXPECT_EQ(byResult[0].size(), 2u);
  ASSERT_EQ(byResult[1].size(), 1u);
  EXPECT_EQ(byResult[-1].size(), 0u);
  EXPECT_NE(std::find(byResult[0].begin(), byResult[0].end(), std::to_string(run.caller)),
            byResult[0].end());
  EXPECT_EQ(run.console, "Daemon started; PID = " + daemonPid + "\n");
}

TEST(Daemonize, AFailedForkIsReportedAndReturnsMinusOne) {
  test_support::RunAsSelfChild("no fork", [] {
    return Daemonize([] {
      // Without privilege a process limit of 0 refuses every fork.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(92);
      rlimit const none{0, 0};
      setrlimit(RLIMIT_NPROC, &none);
    });
  });
  DaemonRun const run = RunDaemonize("no fork");
  ASSERT_EQ(run.reports.size(), 1u) << run.console;
  EXPECT_EQ(run.reports[0].substr(0, 3), "-1 ");
  EXPECT_EQ(run.console,
            "Start Daemon failed; Error code = 11 (11: Resource temporarily unavailable)\n");
}

TEST(SignalNames, NamesAndNumberedNames) {
  struct Case {
    int sig;
    char const* name;
  };
  Case const cases[] = {{15, "SIGTERM"},   {9, "SIGKILL"},     {1, "SIGHUP"},     {31, "SIGSYS"},
                        {16, "SIGSTKFLT"}, {256, "SIGUNUSED"}, {0, "*UNKNOWN*"},  {32, "*UNKNOWN*"},
                        {-1, "*UNKNOWN*"}, {255, "*UNKNOWN*"}, {257, "*UNKNOWN*"}};
  for (auto const& c : cases) EXPECT_STREQ(os::GetSignalName(c.sig), c.name) << c.sig;
  char buffer[23];
  EXPECT_STREQ(os::GetSignalName(9, buffer), "9(SIGKILL)");
  EXPECT_STREQ(os::GetSignalName(INT_MIN, buffer), "-2147483648(*UNKNOWN*)");
}

std::vector<int> BlockedSignals() {
  sigset_t set;
  pthread_sigmask(SIG_BLOCK, nullptr, &set);
  std::vector<int> blocked;
  for (int sig = 1; sig <= 31; ++sig)
    if (sigismember(&set, sig) == 1) blocked.push_back(sig);
  return blocked;
}

// Masks are per thread: each check runs on a fresh thread with an empty mask.
TEST(SignalMasks, BlockUnblockAndLogTheMask) {
  ScopedTestEnvironment env;
  std::thread([&] {
    sigset_t empty;
    sigemptyset(&empty);
    pthread_sigmask(SIG_SETMASK, &empty, nullptr);
    os::WriteLogSignalMask();

    os::BlockSignal(SIGTERM);
    os::BlockSignal(os::kSigUnused);
    int const list[] = {SIGINT, os::kSigUnused, SIGUSR1};
    os::BlockSignals(list, 3);
    EXPECT_EQ(BlockedSignals(), (std::vector<int>{SIGINT, SIGUSR1, SIGTERM}));
    os::WriteLogSignalMask();
    os::UnblockSignal(SIGUSR1);
    os::UnblockSignals(list, 1);
    EXPECT_EQ(BlockedSignals(), (std::vector<int>{SIGTERM}));

    os::BlockAllSignals();
    std::vector<int> all(std::begin(os::all_blockable_signal_list),
                         std::end(os::all_blockable_signal_list));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(BlockedSignals(), all);
    os::UnblockQuitSignals();
    for (int sig : {SIGINT, SIGQUIT, SIGTERM}) all.erase(std::find(all.begin(), all.end(), sig));
    EXPECT_EQ(BlockedSignals(), all);
  }).join();
  auto const records = env.Log().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, L"blocked signals: none.");
  EXPECT_EQ(records[1].text, L"blocked signals: SIGINT, SIGUSR1, SIGTERM ");
  EXPECT_EQ(records[1].level, 0);
}

class CountingHandler : public os::SignalHandler {
 public:
  void HandleSignal(int sig) override {
    last = sig;
    count = count + 1;
  }
  volatile sig_atomic_t last = 0;
  volatile sig_atomic_t count = 0;
};

void (*Disposition(int sig))(int) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler;
}

class SignalRegistry : public testing::Test {
 protected:
  void SetUp() override { os::impl::signals_cpp_startup(); }
  void TearDown() override {
    os::impl::signals_cpp_cleanup();
    signal(SIGUSR1, SIG_DFL);
    signal(SIGUSR2, SIG_DFL);
  }
  ScopedTestEnvironment env;
};

TEST_F(SignalRegistry, RoutesRegisteredSignalsAndRestoresDefaults) {
  CountingHandler first, second;
  EXPECT_EQ(first.Register(SIGUSR1), nullptr);
  EXPECT_EQ(Disposition(SIGUSR1), &os::SignalHandlerCollection::common_signal_handler_entry);
  raise(SIGUSR1);
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(first.last, SIGUSR1);

  EXPECT_EQ(second.Register(SIGUSR1), &first) << "the entry now points to the second handler";
  raise(SIGUSR1);
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(first.count, 1);
  EXPECT_TRUE(os::sighancol->lookup_and_call_handler(SIGUSR1));
  EXPECT_FALSE(os::sighancol->lookup_and_call_handler(SIGUSR2));

  EXPECT_EQ(first.Register(os::kSigUnused), nullptr);
  EXPECT_EQ(os::sighancol->Find(os::kSigUnused), nullptr);

  int const both[] = {SIGUSR2, os::kSigUnused};
  second.Register(both, 2);
  EXPECT_EQ(os::sighancol->Find(SIGUSR2), &second);
  second.Unregister();
  EXPECT_EQ(os::sighancol->Find(SIGUSR1), nullptr);
  EXPECT_EQ(os::sighancol->Find(SIGUSR2), nullptr);
  EXPECT_EQ(Disposition(SIGUSR1), SIG_DFL);
  EXPECT_EQ(Disposition(SIGUSR2), SIG_DFL);

  // A null handler removes an entry and restores the default.
  first.Register(SIGUSR2);
  EXPECT_EQ(os::sighancol->Register(nullptr, SIGUSR2), &first);
  EXPECT_EQ(Disposition(SIGUSR2), SIG_DFL);
  EXPECT_EQ(os::sighancol->Register(nullptr, SIGUSR2), nullptr);
  EXPECT_TRUE(env.Log().Records().empty());
}

TEST_F(SignalRegistry, FailuresAreLoggedAsBacktraceRecords) {
  CountingHandler first, second;
  first.Register(SIGUSR1);
  second.Unregister(SIGUSR1);  // another handler's entry
  first.Unregister(SIGUSR2);   // no entry
  EXPECT_EQ(os::sighancol->Find(SIGUSR1), &first);
  first.Unregister(SIGUSR1);
  EXPECT_EQ(Disposition(SIGUSR1), SIG_DFL);
  first.Register(SIGKILL);  // the system refuses a handler for SIGKILL

  std::wstring const notFound =
      L"SignalHandlerCollection::Unregister(): signal handler not found for remove; signal = ";
  std::vector<CapturingDebugLog::Record> const expected = {
      {notFound + L"10(SIGUSR1)", IDebugLog::kNoLevel, CapturingDebugLog::Kind::Backtrace},
      {notFound + L"12(SIGUSR2)", IDebugLog::kNoLevel, CapturingDebugLog::Kind::Backtrace},
      {L"SignalHandlerCollection::set_signal_handler(): sigaction() error - handler not set; "
       L"signal = 9(SIGKILL)",
       IDebugLog::kNoLevel, CapturingDebugLog::Kind::Backtrace},
  };
  EXPECT_EQ(env.Log().Records(), expected);
  os::sighancol->Register(nullptr, SIGKILL);
}

TEST(SignalRegistryAbsent, RegistrationWithoutARegistryDoesNothing) {
  ASSERT_EQ(os::sighancol, nullptr);
  CountingHandler handler;
  EXPECT_EQ(handler.Register(SIGUSR1), nullptr);
  int const list[] = {SIGUSR1};
  handler.Register(list, 1);
  handler.Unregister(SIGUSR1);
  handler.Unregister();
  EXPECT_EQ(Disposition(SIGUSR1), SIG_DFL);
}

}  // namespace
