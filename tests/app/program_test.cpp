// The program as a user runs it: its options, a first start and a restart,
// the simulated platform's settings, SIGTERM and SIGINT in every phase
// (start-up, running, a slow shutdown), daemon mode, and a start that fails.
// Each run is the built node_main in a folder of its own, under the
// sanitizers of the build. A device that starts finds a stored server list
// whose servers refuse it, its only record at a first start: its defaults
// are scripts/run.sh's ports.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/brain/build_banner.h"
#include "base/core/build_info.h"
#include "base/text/text.h"
#include "first_start_records.h"
#include "program_run.h"
#include "server_peer_run.h"
#include "support/child_process.h"
#include "support/free_port.h"
#include "support/patience.h"

namespace {

using apptest::DeviceFolder;
using apptest::ProgramRun;
using test_support::ClosedPort;
using namespace std::chrono_literals;

constexpr char kStarting[] = "Starting Velmora device...\n";
constexpr char kStarted[] = "Velmora device QN24 started.\n";
constexpr char kBye[] = "Bye\n";

#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif

constexpr char kUsage[] =
    "Usage: node_main [OPTIONS]...\nAllowed options:\n    -h, --help\n        print this message "
    "and exit\n    --verbose\n        print diagnostic messages to console\n    -d\n        run "
    "in the background (daemonize)\n    -r\n        reboot on dma shift\n    --version\n        "
    "print version info and exit\n";

std::string VersionText(std::string const& firmware) {
  VelClient::BuildBannerParts const banner = VelClient::SplitBuildBanner(build::wversion_string);
  return "BuildVersion: " + text::UTF16_UTF8(banner.version) +
         "\nBuildDate:" + text::UTF16_UTF8(banner.date) + "\nHardwareFirmware:" + firmware +
         "\nFrontPanelFirmware:\n";
}

// The files of a folder (not its subfolders) with their contents.
std::map<std::string, std::string> Files(std::string const& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto const& entry : std::filesystem::directory_iterator(folder, error))
    if (!entry.is_directory())
      files[entry.path().filename().string()] = test_support::ReadAll(entry.path().string());
  return files;
}

std::vector<std::string> Names(std::map<std::string, std::string> const& files) {
  std::vector<std::string> names;
  for (auto const& [name, content] : files) names.push_back(name);
  return names;
}

// The names in a folder, in order.
std::vector<std::string> Listing(std::string const& folder) {
  std::vector<std::string> names;
  for (auto const& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> const& kStoredRecords = apptest::FirstStartRecordFiles();

// The servers of a device that must reach none.
void StoreRefusingServers(DeviceFolder const& folder, ClosedPort const& refusing) {
  folder.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(refusing.Port()));
}

int Count(std::vector<std::string> const& texts, std::string const& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// The text of the first record that starts with `prefix`.
std::string Find(std::vector<std::string> const& texts, std::string const& prefix) {
  for (std::string const& text : texts)
    if (text.rfind(prefix, 0) == 0) return text;
  return {};
}

// Milliseconds of the day of a record "2025/01/02 03:04:05.678 @ ...".
long RecordMs(std::string const& record) {
  int h = 0, m = 0, s = 0, ms = 0;
  if (std::sscanf(record.c_str(), "%*d/%*d/%*d %d:%d:%d.%d", &h, &m, &s, &ms) != 4) return -1;
  return ((h * 60L + m) * 60L + s) * 1000L + ms;
}

long SpanMs(std::vector<std::string> const& records, std::string const& from,
            std::string const& to) {
  long start = -1;
  long end = -1;
  for (std::string const& record : records) {
    if (start < 0 && record.find(" @ " + from) != std::string::npos) start = RecordMs(record);
    if (start >= 0 && record.find(" @ " + to) != std::string::npos) end = RecordMs(record);
  }
  if (start < 0 || end < 0) return -1;
  return end >= start ? end - start : end + 86400000L - start;
}

TEST(ProgramOptions, HelpAndVersionPrintTheirTextsAndCreateNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firmware;
    std::string output;
  };
  Case const cases[] = {
      {{"--help"}, "1.9", kUsage},
      {{"-h"}, "1.9", kUsage},
      {{"-x", "--verbose", "-r", "-h", "--version"}, "1.9", kUsage},
      {{"--version"}, "2.5", VersionText("2.5")},
      {{"unknown", "--version", "-h"}, "1.9", VersionText("1.9")},
      {{"--version"}, "", VersionText("")},
  };
  for (Case const& c : cases) {
    std::string const named = c.arguments.front() + " ...";
    DeviceFolder folder("");
    ProgramRun run(folder, c.arguments, {{"NODE_SIM_FIRMWARE_VERSION", c.firmware}});
    ChildResult const result = run.Wait();
    EXPECT_TRUE(result.exited) << named;
    EXPECT_EQ(result.exitCode, 0) << named;
    EXPECT_EQ(run.Out(), c.output) << named;
    EXPECT_EQ(run.Err(), "") << named;
    // No environment, log or store was made on these paths.
    EXPECT_EQ(Listing(folder.path()),
              (std::vector<std::string>{apptest::kProgramName, "resources"}))
        << named;
    EXPECT_FALSE(std::filesystem::exists(folder / "storage")) << named;
  }
}

TEST(ProgramRuns, AFirstStartCreatesTheRecordsAndARestartFindsThemUnchanged) {
  DeviceFolder folder;
  ClosedPort const refusing;
  StoreRefusingServers(folder, refusing);
  std::map<std::string, std::string> afterFirst;
  std::string identity;
  // SIGTERM ends the first run, SIGINT (what the panel's restart sends) the second.
  for (int sig : {SIGTERM, SIGINT}) {
    ProgramRun run(folder, {});
    ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
    run.Signal(sig);
    ChildResult const result = run.Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(run.Out(), std::string(kStarting) + kStarted + kBye);
    EXPECT_EQ(run.Err(), "");

    std::map<std::string, std::string> const stored = Files(folder / "storage");
    EXPECT_EQ(Names(stored), kStoredRecords);
    std::vector<std::string> copies = kStoredRecords;
    copies.push_back("_transaction.state");
    EXPECT_EQ(Names(Files(folder / "storage/copy")), copies);
    std::vector<std::string> const texts = folder.LogTexts();
    std::string const line = Find(texts, "Brain: Init DeviceInfo: Id = ");
    EXPECT_NE(line.find("; NumChans = 17; Validity: OK"), std::string::npos) << line;
    // The stop, by the device's own clock.
    std::vector<std::string> const records = folder.LogRecords();
    // This run's stop: the records from its "Stopping" on (the panel link and
    // the other services log their own ends in between).
    auto const stop = std::find_if(records.rbegin(), records.rend(), [](std::string const& record) {
      return record.find(" @ Stopping Velmora client...") != std::string::npos;
    });
    long const stopping =
        SpanMs(std::vector<std::string>(stop.base() - (stop != records.rend()), records.end()),
               "Stopping Velmora client...", "BaseBrain object deleted");
    EXPECT_GE(stopping, 0);
    // Well under a second on a quiet machine (the benchmark gives the
    // figure); a loaded one may delay the stopping threads, and only a stop
    // that waits seconds on something is the program's fault.
    EXPECT_LT(stopping, 3000);
    if (sig == SIGTERM) {
      afterFirst = stored;
      identity = line;
      EXPECT_EQ(Count(texts, "Brain: Create new DeviceInfo"), 1);
    } else {
      // The same identity and not one stored value changed or lost.
      EXPECT_EQ(Count(texts, "Brain: Create new DeviceInfo"), 1);
      EXPECT_EQ(Count(texts, identity), 2);
      EXPECT_EQ(stored, afterFirst);
    }
  }
}

TEST(ProgramRuns, TheSimulatedPlatformTakesItsSettingsFromTheFileAndTheEnvironment) {
  DeviceFolder folder;
  ClosedPort const refusing;
  StoreRefusingServers(folder, refusing);
  folder.Write("simulated_platform.json", R"({"BoardType": 1, "ClockOffsetPpm": "fast"})");
  ProgramRun run(folder, {"-r", "--verbose"}, {{"NODE_SIM_FIRMWARE_VERSION", "1.9"}});
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(run.Out().find("Velmora device QN27 started.\n"), std::string::npos) << run.Out();
  // "--verbose": the log's records on the console too, between the texts,
  // from the first one on.
  EXPECT_NE(run.Out().find(" @ Starting Velmora client...\r\n"), std::string::npos);
  std::size_t const echoed = run.Out().find("Brain: Init DeviceInfo: Id = ");
  ASSERT_NE(echoed, std::string::npos) << run.Out();
  EXPECT_NE(run.Out().find("; NumChans = 8; Validity: OK", echoed), std::string::npos);
  EXPECT_LT(run.Out().find(kStarting), echoed);
  EXPECT_EQ(run.Err(), "Simulated platform: " + (folder / "simulated_platform.json") +
                           ": \"ClockOffsetPpm\": \"fast\" is not a number from -1000 to 1000; "
                           "the setting keeps its default\n");
}

// The scheduling policy of each thread of process `pid` now, by name
// (SCHED_OTHER 0, SCHED_FIFO 1, SCHED_RR 2, ...).
std::vector<std::pair<std::string, int>> ThreadPolicies(pid_t pid) {
  std::vector<std::pair<std::string, int>> policies;
  std::error_code error;
  for (auto const& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    // From the state (field 3) on; the policy is field 41.
    std::istringstream fields(StatAfterName(entry.path() / "stat"));
    std::string field;
    for (int number = 3; number <= 41 && fields >> field; ++number)
      if (number == 41) policies.emplace_back(entry.path().filename().string(), std::stoi(field));
  }
  return policies;
}

// Among other tests a device runs at ordinary priority: the test program
// refuses realtime scheduling to what it starts, and the device takes the
// refusal as in a container, logs it for each realtime thread and runs on.
// A test run alone (the end-to-end audio test) keeps it.
TEST(ProgramRuns, AmongOtherTestsTheRealtimeThreadsRunOrdinaryAndSaySo) {
  char const* const alone = std::getenv("NODE_TEST_REALTIME");
  if (alone != nullptr && std::string(alone) == "1") GTEST_SKIP() << "run alone: realtime allowed";
  DeviceFolder folder;
  ClosedPort const refusing;
  StoreRefusingServers(folder, refusing);
  ProgramRun run(folder, {});
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  // The DMA thread is the last to start.
  std::string const dmaRefusal = "can't set realtime priority for sync thread";
  auto const refusals = [&](std::string const& text) {
    int count = 0;
    for (std::string const& record : folder.LogTexts())
      count += record.find(text) != std::string::npos ? 1 : 0;
    return count;
  };
  test_support::Patience patience(run.Pid());
  while (refusals(dmaRefusal) == 0 && run.Running() && !patience.Over())
    std::this_thread::sleep_for(10ms);
  std::string realtime;
  for (auto const& [thread, policy] : ThreadPolicies(run.Pid()))
    if (policy != SCHED_OTHER)
      realtime += " " + thread + " (policy " + std::to_string(policy) + ")";
  EXPECT_EQ(realtime, "") << "threads of the device at realtime priority";
  EXPECT_EQ(refusals(dmaRefusal), 1);
  // The socket services, the timer manager's clock and the panel's port.
  EXPECT_GE(refusals("Can not set realtime priority"), 3);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait().exitCode, 0);
}

// A file the program reads at start is a named pipe, which holds the
// program at that point until the test opens it: SIGTERM arrives while the
// device starts. The simulated platform's settings are read before anything
// else, before the process has a second thread; a value file of the store
// is read inside the brain's Init, with every start-up thread running, and
// reads as an unreadable value, which ends the start unless
// "IgnoreStorageReadFailure" is set.
TEST(ProgramSignals, SigtermDuringStartUpStopsTheDeviceOnceItHasStarted) {
  struct Case {
    char const* pipe;
    char const* content;
    bool ignoreReadFailure;
    int exitCode;
  };
  Case const cases[] = {
      {"simulated_platform.json", "{}", false, 0},
      {"storage/DebugData-DebugData.json", "", true, 0},
      {"storage/DebugData-DebugData.json", "", false, 1},
  };
  for (Case const& c : cases) {
    std::string const named = std::string(c.pipe) + (c.ignoreReadFailure ? " ignored" : "");
    DeviceFolder folder;
    ClosedPort const refusing;
    StoreRefusingServers(folder, refusing);
    folder.Write("storage/BaseBrainConfig-BaseBrainConfig.json",
                 std::string(R"({"key": "BaseBrainConfig", "type": "BaseBrainConfig", )") +
                     R"("value": {"IgnoreStorageReadFailure": )" +
                     (c.ignoreReadFailure ? "true" : "false") + "}}");
    std::string const pipe = folder.Pipe(c.pipe);
    ASSERT_FALSE(pipe.empty());
    ProgramRun run(folder, {});
    int fd = -1;
    test_support::Patience opening(run.Pid());
    while (fd < 0 && run.Running() && !opening.Over()) {
      fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(fd, 0) << named << ": the program never opened the file";
    run.Signal(SIGTERM);
    // Gone before the program writes a value there, so that it writes a file.
    std::filesystem::remove(pipe);
    ssize_t const written = ::write(fd, c.content, std::strlen(c.content));
    EXPECT_EQ(written, static_cast<ssize_t>(std::strlen(c.content)));
    ::close(fd);
    ChildResult const result = run.Wait();
    EXPECT_TRUE(result.exited) << named << ": signal " << result.signal;
    EXPECT_EQ(result.exitCode, c.exitCode) << named;
    if (c.exitCode == 0) {
      EXPECT_EQ(run.Err(), "") << named;
      EXPECT_EQ(run.Out(), std::string(kStarting) + kStarted + kBye) << named;
      EXPECT_EQ(Names(Files(folder / "storage")), kStoredRecords) << named;
    } else {
      EXPECT_EQ(run.Err().rfind("Brain init error: CANNOT READ STORAGE", 0), 0u) << run.Err();
      // A pipe, which the store does not read as a file.
      EXPECT_NE(run.Err().find("storage/DebugData-DebugData.json: it cannot be read"),
                std::string::npos)
          << run.Err();
      EXPECT_EQ(run.Out(), kStarting) << named;
      EXPECT_EQ(Count(folder.LogTexts(), "Brain init error: "), 1) << named;
    }
  }
}

// The log file is a named pipe that nobody reads: the log's writer waits to
// open it, and the program, having said "Bye", waits for its log to end.
// SIGTERM and SIGINT then find it shutting down and must not end it.
TEST(ProgramSignals, SignalsDuringASlowShutdownAreHeld) {
  DeviceFolder folder(R"({"LogFolderPath": ".", "LogSegmentSize": 0})");
  ClosedPort const refusing;
  StoreRefusingServers(folder, refusing);
  std::string const log = folder.Pipe("node_main.logs/node_main.log");
  ASSERT_FALSE(log.empty());
  ProgramRun run(folder, {});
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.WaitForOutput(kBye)) << run.Out() << run.Err();
  ASSERT_TRUE(run.Running());
  // Left: main, the log's writer, the process-wide timer thread and the
  // usage counters' thread (the audio manager's buffers are counted), and
  // the thread sanitizer's own thread in such a build. On a loaded machine
  // a thread that is ending may be listed a moment longer (a fifth thread
  // was seen in 2 of about 250 runs there): the count is awaited.
  int const left = 4 + kSanitizerThreads;
  test_support::Patience ending(run.Pid());
  while (run.Threads() > left && !ending.Over()) std::this_thread::sleep_for(5ms);
  EXPECT_LE(run.Threads(), left) << run.ThreadNames();
  run.Signal(SIGTERM);
  run.Signal(SIGINT);
  int const fd = ::open(log.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
    written.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  ChildResult const result = run.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(run.Out(), std::string(kStarting) + kStarted + kBye);
  // Records written after the environment ended still reached the log.
  std::vector<std::string> const texts = DeviceFolder::Texts(DeviceFolder::Lines(written));
  EXPECT_EQ(Count(texts, "Stopping Velmora client..."), 1);
  EXPECT_EQ(Count(texts, "Brain: Destroyed"), 1);
}

// The daemon is adopted by the test process, which can then wait for it.
class Subreaper {
 public:
  Subreaper() : adopts_(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}
  ~Subreaper() {
    if (adopts_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  Subreaper(Subreaper const&) = delete;
  Subreaper& operator=(Subreaper const&) = delete;

  // qemu-user (the armhf cross build's tests) refuses the request: the
  // daemon then goes to init, and only init learns how it ended.
  bool Adopts() const { return adopts_; }

  // Whether `pid`, not the test's child, has ended (gone, or a zombie not
  // yet reaped) within the limit.
  static bool Ended(pid_t pid, std::chrono::milliseconds limit = test_support::kPatience) {
    test_support::Patience patience(pid, limit);
    for (;;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) return true;
      std::size_t const name = line.rfind(')');
      if (name != std::string::npos && line.compare(name, 3, ") Z") == 0) return true;
      if (patience.Over()) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // Waits for `pid` to end once it has become the test's child.
  static ChildResult Wait(pid_t pid, std::chrono::milliseconds limit = test_support::kPatience) {
    test_support::Patience patience(pid, limit);
    int status = 0;
    for (;;) {
      pid_t const done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (patience.Over()) return {};
      std::this_thread::sleep_for(5ms);
    }
    ChildResult result;
    result.finished = true;
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
  }

 private:
  bool const adopts_;
};

TEST(ProgramRuns, DaemonModeDetachesAndLogsToItsFile) {
  Subreaper const subreaper;
  DeviceFolder folder;
  ClosedPort const refusing;
  StoreRefusingServers(folder, refusing);
  ProgramRun run(folder, {"-d"});
  ChildResult const parent = run.Wait();
  EXPECT_EQ(parent.exitCode, 0);
  // The line comes from the intermediate process, which may write after
  // the program has ended (seen under qemu-user).
  EXPECT_TRUE(run.ReadUntilClosed()) << "the program's output is still open";
  std::smatch match;
  std::string const out = run.Out();
  ASSERT_TRUE(std::regex_match(out, match, std::regex("Daemon started; PID = ([0-9]+)\n"))) << out;
  pid_t const daemon = static_cast<pid_t>(std::stol(match[1]));
  // Started once the timer's clock runs, the last step of its start.
  test_support::Patience starting(daemon);
  while (Find(folder.LogTexts(), "SyncManager: Sync thread started").empty() && !starting.Over())
    std::this_thread::sleep_for(10ms);
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(
                  "/proc/" + std::to_string(daemon) + "/fd/" + std::to_string(fd), error),
              "/dev/null")
        << "descriptor " << fd;
  }
  ::kill(daemon, SIGTERM);
  if (subreaper.Adopts()) {
    ChildResult const result = Subreaper::Wait(daemon);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
  } else {
    EXPECT_TRUE(Subreaper::Ended(daemon));
  }
  std::vector<std::string> const texts = folder.LogTexts();
  EXPECT_EQ(Count(texts, "Starting Velmora client..."), 1);
  EXPECT_EQ(Count(texts, "Stopping Velmora client..."), 1);
  EXPECT_EQ(Count(texts, "Brain: Destroyed"), 1);
}

// The start is refused, and standard error says why: which file, what
// was wrong with it and its copy, and the setting that starts the device
// all the same. A value file of a type this build does not know (left by
// another version) is told, and logged, as that.
TEST(ProgramRuns, AStoreThatCannotBeReadEndsTheStartWithStatusOneAndSaysWhy) {
  struct Case {
    char const* name;
    char const* text;
    char const* why;
  };
  Case const cases[] = {
      {"broken", "{", "it contains syntax errors"},
      {"of an unknown type", R"({"key":"DeviceInfo","type":"DeviceInfoOfTomorrow","value":{}})",
       "its value type 'DeviceInfoOfTomorrow' is unknown to this program"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFolder folder;
    folder.Write("storage/DeviceInfo-DeviceInfo.json", c.text);
    ProgramRun run(folder, {"--verbose"});
    ChildResult const result = run.Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(run.Out().rfind(kStarting, 0), 0u) << run.Out();
    EXPECT_EQ(run.Out().find("started."), std::string::npos);
    EXPECT_EQ(run.Out().find(kBye), std::string::npos);
    std::string const file = folder / "storage/DeviceInfo-DeviceInfo.json";
    std::string const copy = folder / "storage/copy/DeviceInfo-DeviceInfo.json";
    EXPECT_EQ(run.Err(), "Brain init error: CANNOT READ STORAGE - JSON FILE(S) CORRUPTED\n    " +
                             file + ": " + c.why + "; its copy " + copy +
                             ": it does not exist\n    The files are left as they are. To start "
                             "with what could be read, set \"IgnoreStorageReadFailure\": true in "
                             "the settings value \"BaseBrainConfig\"\n");
    std::vector<std::string> const texts = folder.LogTexts();
    auto const label = std::find(texts.begin(), texts.end(), "Brain init error: ");
    ASSERT_NE(label, texts.end());
    ASSERT_NE(label + 1, texts.end());
    EXPECT_NE((label + 1)->find("CANNOT READ STORAGE - JSON FILE(S) CORRUPTED"), std::string::npos)
        << *(label + 1);
    EXPECT_EQ(Count(texts, "Brain: Destroyed"), 1);
    std::size_t syntax = 0;
    for (std::string const& text : texts)
      syntax += text.find("because it contains syntax errors") != std::string::npos;
    EXPECT_EQ(syntax, std::string(c.why) == "it contains syntax errors" ? 1u : 0u);
  }
}

// A storage name that is there but is no folder (a file, a link to a
// medium that is not mounted) would keep no record, make a new unit id at
// every start and lose the server list: the start is refused as for a
// root that is not there, and standard error says why.
TEST(ProgramRuns, AStorageNameThatIsNoFolderEndsTheStartWithStatusOneAndSaysWhy) {
  struct Case {
    char const* name;
    std::function<void(DeviceFolder const&)> make;
  };
  Case const cases[] = {
      {"a file", [](DeviceFolder const& folder) { folder.Write("storage", "not a folder"); }},
      {"a link to a medium that is not mounted",
       [](DeviceFolder const& folder) {
         std::filesystem::create_directory_symlink(folder / "medium/not-mounted",
                                                   folder / "storage");
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFolder folder;
    c.make(folder);
    ProgramRun run(folder, {});
    ChildResult const result = run.Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(run.Out().find("started."), std::string::npos) << run.Out();
    EXPECT_EQ(run.Err(), "Brain init error: CANNOT CREATE STORAGE FOLDER: cannot create the "
                         "folder \"" + (folder / "storage") +
                             "\": something that is not a folder is there\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "medium"));
  }
}

}  // namespace
