#pragma once
// The processes a test program starts (node_main, python peers, tools run
// through a shell, forked copies of itself) end with it, however it ends: a
// SIGTERM, a SIGKILL (ctest's time limit, a CI step's), a crash or its own
// exit. A hung peer or a program blocked on a named pipe would otherwise
// run on for good, holding the descriptors of the run.
//
// They join one process group, kept by a small shell (the keeper) that
// waits for the end of a pipe only the test program holds: when the test
// program's descriptors close, the keeper sends SIGKILL to the group, and
// so to itself and whatever the children started in turn. A process that
// leaves the group (a daemon, by setsid) is not followed.
//
//   posix_spawn(&pid, path, &actions, DefaultSignalsSpawnAttributes().Get(), ...);  // joins
//   if (fork() == 0) { test_support::JoinTestChildren(); ...; execve(...); }
//
// Thread contract: any thread; JoinTestChildren in a forked child only.

#include <sys/types.h>

namespace test_support {

// The group's id; the keeper is started on the first call. -1 when it could
// not be started (the children then run in the test program's own group).
pid_t TestChildrenGroup();

// In a child made by fork(), before its exec or its own work: joins the
// group and closes this process's copy of the keeper's pipe, so that the
// keeper still sees the test program's end. Async-signal-safe: allocates
// nothing. The parent must have called TestChildrenGroup() before the fork.
void JoinTestChildren();

}  // namespace test_support
