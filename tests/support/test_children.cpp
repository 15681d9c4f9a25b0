#include "support/test_children.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "support/child_process.h"

extern char** environ;

namespace test_support {

namespace {

std::once_flag g_started;
std::atomic<pid_t> g_group{-1};
// The pipe's end that only the test program holds (close-on-exec, so a
// started program never holds it; a forked child lets go of it itself).
std::atomic<int> g_heldEnd{-1};

// Reads its standard input, the pipe, until nobody holds the other end any
// more; nothing is ever written there.
constexpr char kKeeperScript[] = "while read -r _; do :; done; kill -KILL 0";

void StartKeeper() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  // Nothing of the run's own output (ctest waits for its pipes to close),
  // nor of the test's: it starts when a test first starts a child, and
  // would keep the pipes the test made before open for as long as the test
  // program runs.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  DefaultSignalsSpawnAttributes const attributes(0);  // a group of its own, named by its pid
  char shell[] = "/bin/sh";
  char option[] = "-c";
  char script[sizeof(kKeeperScript)];
  for (std::size_t i = 0; i < sizeof(kKeeperScript); ++i) script[i] = kKeeperScript[i];
  char name[] = "test-children-keeper";
  char* argv[] = {shell, option, script, name, nullptr};
  pid_t keeper = -1;
  int failed = posix_spawn(&keeper, shell, &actions, attributes.Get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  // The group must exist before a child is sent into it. posix_spawn
  // returns once the keeper has made its group only where it really
  // shares the parent's memory until the exec; under an emulator it is a
  // plain fork, the spawn that joins the group could come first and fail
  // (its child ending with status 127). Setting the group from here too
  // closes that gap; EACCES says the keeper has already run its exec, so
  // it made its group before.
  if (failed == 0 && setpgid(keeper, keeper) != 0 && errno != EACCES) {
    kill(keeper, SIGKILL);
    waitpid(keeper, nullptr, 0);
    failed = 1;
  }
  if (failed != 0) {
    close(ends[1]);
    return;
  }
  g_heldEnd = ends[1];
  g_group = keeper;
}

}  // namespace

pid_t TestChildrenGroup() {
  std::call_once(g_started, StartKeeper);
  return g_group.load();
}

void JoinTestChildren() {
  pid_t const group = g_group.load();
  if (group <= 0) return;
  setpgid(0, group);
  int const held = g_heldEnd.exchange(-1);
  if (held >= 0) close(held);
}

}  // namespace test_support
