#include "base/process/environment_common.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/core/simple_environment.h"
#include "base/core/termination_signals.h"
#include "base/fs/paths.h"
#include "base/process/debug_log.h"
#include "base/process/signals.h"
#include "base/process/stack_trace_logger.h"
#include "base/process/usage_counter.h"
#include "support/child_process.h"
#include "support/log_test_support.h"
#include "support/self_child.h"

using namespace logtest;

namespace {

std::string ExecutableName() { return text::UTF16_UTF8(fs::GetRunningModuleNameW(false, true, 0)); }

// A working folder whose settings file sends the log into the folder itself.
void PrepareWorkingFolder(logtest::TempDir const& dir) {
  WriteFile(dir / (ExecutableName() + ".log_settings.json"), R"({"LogFolderPath":"."})");
}

std::vector<std::string> LogLines(std::string const& dir) {
  std::string const folder = dir + "/" + ExecutableName() + ".logs";
  std::vector<std::string> const files = FileNames(folder);
  if (files.empty()) return {};
  return CrLfLines(ReadFile(folder + "/" + files.back()));
}

bool HandlerInstalled(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &on_exit_action;
}

bool Ignored(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

// Logs a record and waits until it is in the file, so that nothing of the
// writer is still on its way when the fault comes.
bool LogAndWaitForTheFile(std::string const& dir, std::wstring const& text) {
  Environment env;
  env->DebugLog()->LogRecord(std::wstring(text));
  std::string const wanted = text::UTF16_UTF8(text);
  return WaitUntil([&] {
    auto const lines = LogLines(dir);
    return !lines.empty() && AfterPrefix(lines.back()) == wanted;
  });
}

// The children of the tests below are fresh test programs
// (support/self_child.h): they build the process environment, whose
// threads and locks a child made by fork() must not touch. Each works in
// the parent's folder, its setting FOLDER.
std::string ChildFolder() { return test_support::SelfChildSetting("FOLDER"); }

// The child of the next test: the environment built, a record in its file,
// then the fault. For a SIGSEGV it tells the parent the address first.
int FaultAfterALine(bool segv) {
  // As on the device: no handler there before (a sanitizer's would take
  // the fault: see the next test).
  for (int sig : StackTraceLogger::TraceSignals) signal(sig, SIG_DFL);
  if (!Environment().InitWithWorkingPath(text::UTF8_UTF16(ChildFolder()).c_str())) return 1;
  if (!LogAndWaitForTheFile(ChildFolder(), L"before the fault")) return 2;
  void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 4;
  char address[32];
  std::snprintf(address, sizeof(address), "%p", page);
  test_support::SelfChildReady();
  if (segv) {
    test_support::SelfChildWrite(address);
    *static_cast<int volatile*>(page) = 1;
  } else {
    abort();
  }
  return 3;
}

}  // namespace

// A SIGSEGV names the address it faulted at; an abort (a signal the process
// sent itself) names its sender, the process and its user.
TEST(CrashSignalLogger, AFaultLeavesItsLastLineAndEndsByAbort) {
  test_support::RunAsSelfChild("SIGSEGV", [] { return FaultAfterALine(true); });
  test_support::RunAsSelfChild("SIGABRT", [] { return FaultAfterALine(false); });
  struct Case {
    char const* signalName;
    bool sent;  // by the process itself: the sender, not an address, is named
  } const cases[] = {
      {"SIGSEGV", false},
      {"SIGABRT", true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.signalName);
    logtest::TempDir dir;
    PrepareWorkingFolder(dir);
    test_support::SelfChild child(c.signalName, {{"FOLDER", dir.Path()}});
    pid_t const pid = child.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(child.WaitReady());
    std::string address;  // where the SIGSEGV faulted
    child.ReadToEnd(address);
    ChildResult const r = child.Wait();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.signal, SIGABRT) << "exit code " << r.exitCode;
    std::vector<std::string> const lines = LogLines(dir.Path());
    ASSERT_GE(lines.size(), 3u);
    std::string const& last = lines[lines.size() - 2];
    char pidText[32], upperTid[16], lowerTid[16];
    std::snprintf(pidText, sizeof(pidText), "%d", pid);
    std::snprintf(upperTid, sizeof(upperTid), "%08X", pid);
    std::snprintf(lowerTid, sizeof(lowerTid), "%x", pid);
    EXPECT_EQ(AfterPrefix(lines[lines.size() - 3]), "before the fault");
    EXPECT_EQ(last.substr(26, 8), upperTid) << "the faulting thread";
    std::string const text = AfterPrefix(last);
    std::string const signalText =
        std::string("Have been received terminating SIGNAL:") + c.signalName;
    std::string const uidText = std::to_string(getuid());
    std::string const expectedStart =
        c.sent ? signalText + ", PID:" + pidText + ", SELF PID:" + pidText + ", UID:" + uidText +
                     ", ERROR:"
               : signalText + ", ADDRESS:" + address + ", SELF PID:" + pidText + ", ERROR:";
    EXPECT_EQ(text.rfind(expectedStart, 0), 0u) << text;
    EXPECT_NE(text.find(", CODE:"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen(lowerTid) - 12),
              std::string(", on thread:") + lowerTid);
    EXPECT_EQ(lines.back().size(), 37u) << "the empty dump: a line holding only the prefix";
    EXPECT_EQ(lines.back().substr(26, 8), upperTid);
    EXPECT_EQ(lines.back().substr(34), " @ ");
  }
}

namespace {

void FaultOnAPageWithoutAccess() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<int volatile*>(page) = 1;
}

// Stands in for a sanitizer's handler: says it ran and ends the process.
void HandlerThatWasThereFirst(int, siginfo_t*, void*) {
  static char const text[] = "the first handler took the fault\n";
  if (write(STDERR_FILENO, text, sizeof(text) - 1) < 0) _exit(43);
  _exit(42);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The child of the next test: with a handler of its own first (or the
// sanitizer's), standard error into the file ERRORS, the environment built
// and a record in its file, then the fault.
int FaultWithAHandlerThere(bool ownHandler) {
  if (ownHandler) {
    struct sigaction first {};
    first.sa_sigaction = &HandlerThatWasThereFirst;
    first.sa_flags = SA_SIGINFO;
    sigemptyset(&first.sa_mask);
    if (sigaction(SIGSEGV, &first, nullptr) != 0) return 4;
  }
  std::string const errors = test_support::SelfChildSetting("ERRORS");
  int const fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return 5;
  if (!Environment().InitWithWorkingPath(text::UTF8_UTF16(ChildFolder()).c_str())) return 1;
  if (!LogAndWaitForTheFile(ChildFolder(), L"before the fault")) return 2;
  test_support::SelfChildReady();
  FaultOnAPageWithoutAccess();
  return 3;
}

}  // namespace

// A fault signal that had a handler before the logger (a sanitizer's, in a
// sanitized build of the program or of its tests) goes on to that handler
// once the last line is written: its report is not swallowed by the abort.
TEST(CrashSignalLogger, AHandlerThatWasThereFirstTakesTheFaultAfterTheLine) {
  test_support::RunAsSelfChild("own handler", [] { return FaultWithAHandlerThere(true); });
  test_support::RunAsSelfChild("sanitizer", [] { return FaultWithAHandlerThere(false); });
  struct Case {
    char const* name;
    bool sanitizer;     // the build's own sanitizer handler, else HandlerThatWasThereFirst
    char const* heard;  // on the child's standard error
  } const cases[] = {
      {"a handler of the process", false, "the first handler took the fault"},
      {"AddressSanitizer's handler", true, "ERROR: AddressSanitizer: SEGV"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sanitizer && !kAddressSanitizer) {
      std::printf("%s: not in this build\n", c.name);
      continue;
    }
    logtest::TempDir dir;
    PrepareWorkingFolder(dir);
    std::string const errors = dir / "stderr.txt";
    test_support::SelfChild child(c.sanitizer ? "sanitizer" : "own handler",
                                  {{"FOLDER", dir.Path()}, {"ERRORS", errors}});
    ASSERT_GT(child.Pid(), 0);
    ChildResult const r = child.Wait();
    ASSERT_TRUE(r.finished);
    std::string const heard = ReadFile(errors);
    EXPECT_NE(heard.find(c.heard), std::string::npos)
        << "exited: " << r.exited << ", exit code " << r.exitCode << ", signal "
        << os::GetSignalName(r.signal) << "; standard error:\n"
        << heard;
    if (!c.sanitizer) {
      EXPECT_EQ(r.exitCode, 42);
    }
    std::vector<std::string> const lines = LogLines(dir.Path());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(AfterPrefix(lines[lines.size() - 3]), "before the fault");
    EXPECT_EQ(AfterPrefix(lines[lines.size() - 2])
                  .rfind("Have been received terminating SIGNAL:SIGSEGV, ADDRESS:0x", 0),
              0u)
        << lines[lines.size() - 2];
  }
}

// siginfo_t holds a sender's PID and UID or a fault's address in the same
// place: the line reads the one the signal's code says is there.
TEST(CrashSignalLogger, TheLineNamesAFaultsAddressOrASignalsSender) {
  std::string const self = ", SELF PID:" + std::to_string(getpid());
  struct Case {
    char const* what;
    int signal;
    int code;
    char const* middle;  // between the signal's name and ", ERROR:"
  } const cases[] = {
      {"a segmentation fault", SIGSEGV, SEGV_MAPERR, ", ADDRESS:0xdeadbee0%s"},
      {"a bus error", SIGBUS, BUS_ADRALN, ", ADDRESS:0xdeadbee0%s"},
      {"an illegal instruction", SIGILL, ILL_ILLOPC, ", ADDRESS:0xdeadbee0%s"},
      {"a division by zero", SIGFPE, FPE_INTDIV, ", ADDRESS:0xdeadbee0%s"},
      {"kill", SIGSEGV, SI_USER, ", PID:4321%s, UID:4000000000"},
      {"sigqueue", SIGTERM, SI_QUEUE, ", PID:4321%s, UID:4000000000"},
      {"tgkill (abort, raise)", SIGFPE, SI_TKILL, ", PID:4321%s, UID:4000000000"},
      {"a timer", SIGALRM, SI_TIMER, "%s"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    siginfo_t info{};
    info.si_signo = c.signal;
    info.si_code = c.code;
    info.si_errno = 3;
    if (c.code > 0) {
      info.si_addr = reinterpret_cast<void*>(std::uintptr_t{0xdeadbee0});
    } else {
      info.si_pid = 4321;
      info.si_uid = 4000000000u;
    }
    char middle[128];
    std::snprintf(middle, sizeof(middle), c.middle, self.c_str());
    char line[512];
    std::string const text(line, FormatTerminatingSignalLine(line, sizeof(line), c.signal, &info));
    std::string const expected = std::string("Have been received terminating SIGNAL:") +
                                 os::GetSignalName(c.signal) + middle + ", ERROR:3, CODE:" +
                                 std::to_string(c.code) + ", on thread:";
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  }
}

TEST(CrashSignalLogger, HandlerLineFitsItsFixedBuffer) {
  siginfo_t info{};
  info.si_pid = -5;
  info.si_uid = 4000000000u;
  info.si_errno = 3;
  info.si_code = SI_TKILL;
  char line[512];
  std::size_t const length = FormatTerminatingSignalLine(line, sizeof(line), SIGFPE, &info);
  std::string const text(line, length);
  EXPECT_EQ(text.rfind("Have been received terminating SIGNAL:SIGFPE, PID:-5, SELF PID:", 0), 0u)
      << text;
  EXPECT_NE(text.find(", UID:4000000000, ERROR:3, CODE:-6, on thread:"), std::string::npos) << text;
  char tiny[20];
  EXPECT_EQ(FormatTerminatingSignalLine(tiny, sizeof(tiny), SIGSEGV, &info), 19u);
  EXPECT_EQ(std::string(tiny), "Have been received ");
}

namespace {

// The child of the next test: 0, or the step that failed.
int BuildTheEnvironmentTwice() {
  std::string const dir = ChildFolder();
  std::wstring const wideDir = text::UTF8_UTF16(dir);
  os::SetEnvironmentTakesTerminationSignals(true);  // as in the program
  for (int sig : StackTraceLogger::TraceSignals) signal(sig, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  if (!Environment().InitWithWorkingPath(wideDir.c_str())) return 10;
  std::shared_ptr<IDebugLog> firstLog;
  {
    Environment env;
    if (env.InitWithWorkingPath(L"/elsewhere")) return 11;
    if (env->GetWorkingPath() != wideDir) return 12;
    firstLog = env->DebugLog();
    if (!firstLog || text::UTF16_UTF8(firstLog->GetLogSettingsPath()) !=
                         dir + "/" + ExecutableName() + ".log_settings.json")
      return 13;
    if (!env->UsageCounterManager() || !env->StackTraceLogger()) return 14;
  }
  for (int sig : StackTraceLogger::TraceSignals)
    if (!HandlerInstalled(sig)) return 15;
  for (int sig : StackTraceLogger::IgnoreSignals)
    if (!Ignored(sig)) return 16;
  // A write to a closed pipe fails with EPIPE instead of ending the process.
  int fds[2];
  if (pipe(fds) != 0) return 17;
  close(fds[0]);
  if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 18;
  close(fds[1]);
  kill(getpid(), SIGHUP);
  Environment::Finalize();
  if (Environment::Exists()) return 19;
  firstLog.reset();
  for (int sig : StackTraceLogger::TraceSignals) signal(sig, SIG_DFL);
  Environment env;
  if (!env->DebugLog() || env->DebugLog() == firstLog) return 20;
  if (!HandlerInstalled(SIGSEGV)) return 21;
  return 0;
}

// The child of the test after it: a termination request `sig` sent before
// the environment exists still waits to be taken.
int RequestTerminationBeforeTheEnvironment(int sig) {
  os::SetEnvironmentTakesTerminationSignals(true);  // as in the program
  os::BlockTerminationSignals();
  kill(getpid(), sig);
  if (!Environment().InitWithWorkingPath(text::UTF8_UTF16(ChildFolder()).c_str())) return 10;
  if (!Ignored(sig)) return 11;
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, sig);
  timespec const none{0, 0};
  int const taken = sigtimedwait(&wanted, nullptr, &none);
  Environment::Finalize();
  return taken == sig ? 0 : 12;
}

}  // namespace

TEST(ProcessEnvironment, BuildsItsPartsInOrderAndAgainAfterFinalize) {
  test_support::RunAsSelfChild("twice", BuildTheEnvironmentTwice);
  logtest::TempDir dir;
  PrepareWorkingFolder(dir);
  test_support::SelfChild child("twice", {{"FOLDER", dir.Path()}});
  ASSERT_GT(child.Pid(), 0);
  ChildResult const r = child.Wait();
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exitCode, 0);
}

// A termination request sent before the environment exists (while the
// program starts) is not lost when the crash-signal logger makes SIGINT and
// SIGTERM ignored: the waiting thread, which blocks them, still takes it.
TEST(ProcessEnvironment, TerminationRequestsSentBeforeItIsBuiltStillReachTheWait) {
  test_support::RunAsSelfChild("SIGTERM",
                               [] { return RequestTerminationBeforeTheEnvironment(SIGTERM); });
  test_support::RunAsSelfChild("SIGINT",
                               [] { return RequestTerminationBeforeTheEnvironment(SIGINT); });
  for (int const sig : {SIGTERM, SIGINT}) {
    logtest::TempDir dir;
    PrepareWorkingFolder(dir);
    test_support::SelfChild child(os::GetSignalName(sig), {{"FOLDER", dir.Path()}});
    ASSERT_GT(child.Pid(), 0);
    ChildResult const r = child.Wait();
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0) << os::GetSignalName(sig);
  }
}

namespace {

std::atomic<int> g_reached{0};

// An environment whose parts log through handles while it is built: before
// it announced itself they find no environment, afterwards the parts built
// so far.
class LoggingWhileBuilt final : public IEnvironment {
 public:
  explicit LoggingWhileBuilt(wchar_t const*) {
    if (!Environment().Get() && !ProcessDebugLog()) ++g_reached;
    AnnounceUnderConstruction();
    if (Environment().Get() == this && !ProcessDebugLog()) ++g_reached;
    log_ = std::make_shared<CDebugLog>(Sniffers(), L"/tmp");
    if (std::shared_ptr<IDebugLog> log = ProcessDebugLog()) {
      log->LogRecord(std::wstring(L"while building"));
      ++g_reached;
    }
  }
  std::shared_ptr<IDebugLog> DebugLog() override { return log_; }
  std::shared_ptr<IStackTraceLogger> StackTraceLogger() override { return nullptr; }
  std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() override { return nullptr; }
  std::wstring const& GetWorkingPath() const override { return path_; }

 private:
  static IDebugLog::CreateParameters Sniffers() {
    IDebugLog::CreateParameters p;
    p.writeToDisk = false;
    return p;
  }
  std::shared_ptr<IDebugLog> log_;
  std::wstring path_ = L"/tmp";
};

}  // namespace

TEST(ProcessEnvironment, LoggingWhileTheEnvironmentIsBuiltDoesNotDeadlock) {
  test_support::RunAsSelfChild("logging while built", [] {
    IEnvironment::SetFactory([](wchar_t const* path) -> std::unique_ptr<IEnvironment> {
      return std::make_unique<LoggingWhileBuilt>(path);
    });
    Environment env;
    if (!env.Get()) return 1;
    return g_reached.load() == 3 ? 0 : 2;
  });
  test_support::SelfChild child("logging while built");
  ASSERT_GT(child.Pid(), 0);
  ChildResult const r = child.Wait();
  ASSERT_TRUE(r.finished) << "the creation deadlocked";
  EXPECT_EQ(r.exitCode, 0);
}
