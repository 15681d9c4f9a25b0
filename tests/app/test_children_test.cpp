// A test program that is ended from outside (SIGTERM, SIGKILL, or a kill
// of its whole process tree as ctest's time limit ends it) takes the
// processes it started with it: the program under test, here blocked at
// its start on a named pipe nobody writes, and a python peer. Left
// running, they held the run's descriptors for as long as they lived. The
// program's folder goes too: it holds the program's copy, 137 MB a run
// under the sanitizers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "support/child_process.h"
#include "support/patience.h"
#include "support/python_process.h"
#include "support/run_command.h"

namespace {

using apptest::DeviceFolder;
using apptest::ProgramRun;

constexpr char kChildrenRole[] = "NODE_TEST_CHILDREN_ROLE";
constexpr char kChildrenRoleSetting[] = "NODE_TEST_CHILDREN_ROLE=1";
constexpr char kChildrenTestName[] = "TestChildren.EndWithTheTestProgramHoweverItIsEnded";

// Whether the process has ended: gone, or a zombie left for its new parent
// to collect.
bool ProcessEnded(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::string const stat = StatAfterName("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat[0] == 'Z';
}

std::string DescribeProcess(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  for (char& c : words)
    if (c == '\0') c = ' ';
  return "pid " + std::to_string(pid) + " (" + words + ")";
}

// What a folder holds: its files' count and their bytes, the largest named.
std::string DescribeFolder(std::string const& folder) {
  std::error_code error;
  std::uintmax_t bytes = 0;
  std::uintmax_t largest = 0;
  std::string largestName;
  int files = 0;
  for (auto const& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::uintmax_t const size = entry.file_size(error);
    if (error) continue;
    ++files;
    bytes += size;
    if (size >= largest) {
      largest = size;
      largestName = entry.path().lexically_relative(folder).string();
    }
  }
  return std::to_string(files) + " files, " + std::to_string(bytes) + " bytes (the largest " +
         largestName + ", " + std::to_string(largest) + ")";
}

// The processes whose parent `pid` is.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string const name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    std::istringstream fields(StatAfterName(entry.path() / "stat"));
    std::string state;
    pid_t parent = -1;
    if (fields >> state >> parent && parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

// As ctest ends a test at its time limit: the process is stopped, then each
// of its children in turn, with theirs, is stopped and killed, then the
// process itself.
void KillTree(pid_t pid) {
  kill(pid, SIGSTOP);
  for (pid_t const child : ChildrenOf(pid)) KillTree(child);
  kill(pid, SIGKILL);
}

// The started test program's part: the program and a peer started, their
// pids on the passed descriptor, then a hang, as in a test that never
// returns. It gives up by itself after the suite's patience.
[[noreturn]] void RunAsTheTestProgram() {
  DeviceFolder folder;
  // The simulated platform's settings: the program waits to open them.
  if (folder.Pipe("simulated_platform.json").empty()) _exit(10);
  ProgramRun run(folder, {});
  test_support::PythonProcess peer(
      {"-c", "import time; print('ready', flush=True); time.sleep(600)"});
  // Started once its command line is the program's (it blocks on the pipe
  // before it writes a word).
  test_support::Patience starting(run.Pid());
  while (DescribeProcess(run.Pid()).find(apptest::kProgramName) == std::string::npos) {
    if (starting.Over()) _exit(11);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!peer.WaitLine("ready")) _exit(12);
  std::string const pids =
      std::to_string(run.Pid()) + " " + std::to_string(peer.Pid()) + " " + folder.path() + "\n";
  if (write(test_support::kSelfPassedFd, pids.data(), pids.size()) !=
      static_cast<ssize_t>(pids.size()))
    _exit(90);
  std::this_thread::sleep_for(test_support::kPatience);
  _exit(13);
}

TEST(TestChildren, EndWithTheTestProgramHoweverItIsEnded) {
  if (std::getenv(kChildrenRole) != nullptr) RunAsTheTestProgram();
  struct Ending {
    char const* name;
    int signal;  // what the test program ends by
    bool tree;   // its whole process tree killed
  };
  Ending const endings[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGKILL", SIGKILL, false},
      {"its process tree killed, as by ctest's time limit", SIGKILL, true},
  };
  for (Ending const& ending : endings) {
    SCOPED_TRACE(ending.name);
    int const signal = ending.signal;
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t testProgram = test_support::SpawnSelf(kChildrenTestName, kChildrenRoleSetting, ready[1]);
    close(ready[1]);
    ASSERT_GT(testProgram, 0) << "the test program could not be started";
    std::string said;
    test_support::Patience patience(testProgram);
    for (auto left = patience.Left(); said.find('\n') == std::string::npos && left.count() > 0;
         left = patience.Left()) {
      pollfd readable{ready[0], POLLIN, 0};
      int const polled =
          poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (polled <= 0) continue;
      char buffer[64];
      ssize_t const n = read(ready[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    std::istringstream words(said);
    pid_t program = -1;
    pid_t peer = -1;
    std::string folder;  // the program's, which the test program left
    if (!(words >> program >> peer >> folder)) {
      std::string const state = PollChildState(testProgram);
      if (testProgram > 0) WaitChild(testProgram, std::chrono::seconds(0));
      FAIL() << "the test program never named its children (said \"" << said << "\"; it " << state
             << "; 10: no pipe, 11: the program never started, 12: no peer)";
    }

    if (ending.tree)
      KillTree(testProgram);
    else
      ASSERT_EQ(kill(testProgram, signal), 0);
    ChildResult const ended = WaitChild(testProgram, std::chrono::seconds(60));
    EXPECT_TRUE(ended.finished) << "the test program still ran 60 s after the signal";
    EXPECT_EQ(ended.signal, signal);

    test_support::Patience waiting(getpid());
    while (!(ProcessEnded(program) && ProcessEnded(peer)) && !waiting.Over())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (pid_t const child : {program, peer}) {
      if (ProcessEnded(child)) continue;
      ADD_FAILURE() << "still running after its test program ended: " << DescribeProcess(child);
      kill(child, SIGKILL);
    }
    // Removed by the keeper, once the children have ended.
    std::error_code ignored;
    test_support::Patience removing(getpid());
    while (std::filesystem::exists(folder, ignored) && !removing.Over())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (std::filesystem::exists(folder, ignored)) {
      ADD_FAILURE() << "left behind by its test program: " << folder << ", "
                    << DescribeFolder(folder);
      std::filesystem::remove_all(folder, ignored);
    }
  }
}

}  // namespace

// A forked child that hangs before it says it is ready (on a lock a thread
// of the test program held at the fork, say) is killed at the bound, and
// the test goes on to fail with a message instead of waiting for ever.
TEST(TestChildren, AForkedChildThatIsNeverReadyIsKilledAtTheBound) {
  int pidPipe[2];
  ASSERT_EQ(pipe(pidPipe), 0);
  pid_t const forked = Fork(
      [&](std::function<void()> const&) {
        pid_t const self = getpid();
        if (write(pidPipe[1], &self, sizeof(self)) != static_cast<ssize_t>(sizeof(self))) return 90;
        for (;;) pause();
      },
      std::chrono::seconds(1));
  close(pidPipe[1]);
  pid_t child = -1;
  ssize_t const got = read(pidPipe[0], &child, sizeof(child));
  close(pidPipe[0]);
  EXPECT_EQ(forked, -1) << "Fork said the child was ready";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof(child)));
  EXPECT_TRUE(ProcessEnded(child)) << DescribeProcess(child);
}
