#include "support/test_children.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include "support/child_process.h"

extern char** environ;

namespace test_support {

namespace {

std::once_flag g_started;
std::atomic<pid_t> g_group{-1};
// The socket's end that only the test program holds (close-on-exec, so a
// started program never holds it; a forked child lets go of it itself). A
// socket rather than a pipe: a keeper killed from outside costs a write
// its error, not the test program its life (SIGPIPE).
std::atomic<int> g_heldEnd{-1};
// One line at a time.
std::mutex g_telling;

// Reads its standard input, the socket, until nobody holds the other end
// any more: lines "+path" (to remove at the end) and "-path" (no longer).
// Then it leaves the group, a group leader's setsid forking first, so that
// its SIGKILL to the group spares it; the children stop at once, though
// one may still finish a call that writes, hence the second looks.
// Without setsid it removes first and then kills the group and itself.
constexpr char kKeeperScript[] = R"(list=
while IFS= read -r line; do
  case $line in
    +?*) list="$list${line#+}
" ;;
    -?*) list=$(printf %s "$list" | grep -vxF -e "${line#-}")
      [ -z "$list" ] || list="$list
" ;;
  esac
done
set -f
IFS='
'
sweep='kill -s KILL -- "-$1" 2>/dev/null
shift
for look in 1 2 3 4 5 6 7 8 9 10; do
  left=
  for path do rm -rf -- "$path" 2>/dev/null; [ -e "$path" ] && left=1; done
  [ -z "$left" ] && exit 0
  sleep 0.1
done'
command -v setsid >/dev/null && exec setsid sh -c "$sweep" sweep "$$" $list
for path in $list; do rm -rf -- "$path"; done
kill -s KILL 0)";

// Hands the keeper one line; false when there is no keeper to hear it.
bool TellKeeper(char mark, std::string const& path) {
  if (path.empty() || path.find('\n') != std::string::npos) return false;
  if (TestChildrenGroup() <= 0) return false;
  std::string const line = mark + path + "\n";
  std::lock_guard<std::mutex> lock(g_telling);
  int const end = g_heldEnd.load();
  std::size_t sent = 0;
  while (end >= 0 && sent < line.size()) {
    ssize_t const n = send(end, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return sent == line.size();
}

void StartKeeper() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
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

RemovedWithTheTestProgram::RemovedWithTheTestProgram(std::string path) {
  if (TellKeeper('+', path)) path_ = std::move(path);
}

RemovedWithTheTestProgram::~RemovedWithTheTestProgram() {
  if (!path_.empty()) (void)TellKeeper('-', path_);
}

void JoinTestChildren() {
  pid_t const group = g_group.load();
  if (group <= 0) return;
  setpgid(0, group);
  int const held = g_heldEnd.exchange(-1);
  if (held >= 0) close(held);
}

}  // namespace test_support
