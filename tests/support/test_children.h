#pragma once
// The processes a test program starts (node_main, python peers, tools run
// through a shell, forked copies of itself) end with it, however it ends: a
// SIGTERM, a SIGKILL (ctest's time limit, a CI step's), a crash or its own
// exit. A hung peer or a program blocked on a named pipe would otherwise
// run on for good, holding the descriptors of the run.
//
// They join one process group, kept by a small shell (the keeper) that
// waits for the end of a socket only the test program holds: when the test
// program's descriptors close, the keeper leaves the group (a session of
// its own), sends SIGKILL to the group, and so to whatever the children
// started in turn, and then removes what the test program left to it
// (RemovedWithTheTestProgram: a folder with a copy of the program under
// test, 137 MB, would otherwise stay for good). The keeper is no child of
// the test program (a starter forks it and ends), so a kill of the test
// program's process tree, as ctest's at its time limit, leaves it to do
// that. A process that leaves the group (a daemon, by setsid) is not
// followed.
//
//   posix_spawn(&pid, path, &actions, DefaultSignalsSpawnAttributes().Get(), ...);  // joins
//   if (fork() == 0) { test_support::JoinTestChildren(); ...; execve(...); }
//   RemovedWithTheTestProgram left(folder);  // removed by the keeper if this never ends
//
// Thread contract: any thread; JoinTestChildren in a forked child only.

#include <sys/types.h>

#include <string>

namespace test_support {

// A file or folder the keeper removes, with everything in it, once the test
// program and its children have ended, unless this has ended first: its
// owner removes it, and from then on the path is no longer the keeper's
// (another test program may make a folder of the same name). Left alone
// where the keeper could not be started, or for a path with a line break.
class RemovedWithTheTestProgram {
 public:
  explicit RemovedWithTheTestProgram(std::string path);
  ~RemovedWithTheTestProgram();
  RemovedWithTheTestProgram(RemovedWithTheTestProgram const&) = delete;
  RemovedWithTheTestProgram& operator=(RemovedWithTheTestProgram const&) = delete;

 private:
  std::string path_;
};

// The group's id; the keeper is started on the first call. -1 when it could
// not be started (the children then run in the test program's own group).
pid_t TestChildrenGroup();

// In a child made by fork(), before its exec or its own work: joins the
// group and closes this process's copy of the keeper's pipe, so that the
// keeper still sees the test program's end. Async-signal-safe: allocates
// nothing. The parent must have called TestChildrenGroup() before the fork.
void JoinTestChildren();

}  // namespace test_support
