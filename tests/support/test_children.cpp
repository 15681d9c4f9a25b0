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
#include <string>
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
// Then it leaves the group ($1) for a session of its own, so that its
// SIGKILL to the group spares it; the children stop at once, though one
// may still finish a call that writes, hence the second looks.
// Without setsid it removes first and then kills the group and itself. A
// hangup (the group left without a parent in the session while a member
// is stopped, as a tree kill leaves it) does not end it.
constexpr char kKeeperScript[] = R"(group=$1
trap '' HUP
list=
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
command -v setsid >/dev/null && exec setsid sh -c "$sweep" sweep "$group" $list
for path in $list; do rm -rf -- "$path"; done
kill -s KILL 0)";

// Starts the keeper in the background, the first argument's script, with
// its standard input and its group's id, and ends: the keeper is then no
// child of the test program's, so that a kill of the program's process
// tree (ctest's at its time limit: every process whose parent it is) does
// not reach it. The group, named by this starter's pid, lives on with the
// keeper; a background command's standard input is /dev/null unless given.
constexpr char kStarterScript[] = R"(exec 3<&0
sh -c "$1" test-children-keeper "$$" <&3 3<&- &
exit 0)";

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
  std::string starterScript = kStarterScript;
  std::string keeperScript = kKeeperScript;
  char name[] = "test-children-starter";
  char* argv[] = {shell, option, starterScript.data(), name, keeperScript.data(), nullptr};
  pid_t starter = -1;
  int failed = posix_spawn(&starter, shell, &actions, attributes.Get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  bool const spawned = failed == 0;
  // The group must exist before a child is sent into it. posix_spawn
  // returns once the starter has made its group only where it really
  // shares the parent's memory until the exec; under an emulator it is a
  // plain fork, the spawn that joins the group could come first and fail
  // (its child ending with status 127). Setting the group from here too
  // closes that gap; EACCES says the starter has already run its exec, so
  // it made its group before.
  if (spawned && setpgid(starter, starter) != 0 && errno != EACCES) {
    kill(starter, SIGKILL);
    failed = 1;
  }
  // Once the starter has ended, the keeper runs in the group. Where it
  // could not start the keeper, the socket's end is closed and no child
  // joins a group.
  if (spawned) {
    int status = 0;
    pid_t waited = -1;
    do {
      waited = waitpid(starter, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != starter || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  }
  if (failed != 0) {
    close(ends[1]);
    return;
  }
  g_heldEnd = ends[1];
  g_group = starter;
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
