// Runs a shell command (a test peer such as sox or python3) and captures
// its standard output. The shell and what it starts are among the test's
// children (support/test_children.h): they end with the test program.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"

extern char** environ;

namespace test_support {

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not run or exit normally
  std::string out;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  DefaultSignalsSpawnAttributes const attributes;
  std::string shell = "/bin/sh";
  std::string option = "-c";
  std::string text = command;
  char* argv[] = {shell.data(), option.data(), text.data(), nullptr};
  pid_t pid = -1;
  int const failed = ::posix_spawn(&pid, "/bin/sh", &actions, attributes.Get(), argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (failed == 0) {
    char buf[4096];
    for (;;) {
      ssize_t const n = ::read(out[0], buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  if (failed != 0) return result;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// The shell words that start this test program again (for a child run in a
// namespace). Where the tests run under an emulator, as the armhf cross
// build's do under qemu-user, the kernel cannot start the program itself:
// NODE_TEST_EMULATOR then names the emulator command to put in front.
inline std::string SelfCommand() {
  char path[4096];
  ssize_t const length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string const self =
      length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
  char const* emulator = std::getenv("NODE_TEST_EMULATOR");
  std::string const prefix =
      emulator != nullptr && *emulator != '\0' ? std::string(emulator) + " " : std::string();
  return prefix + "'" + self + "'";
}

// The descriptor a test program started by SpawnSelf finds `passed` at.
inline constexpr int kSelfPassedFd = 3;

// Starts this test program again, running only the tests `filter` names,
// with `settings` ("NAME=value", the first telling the test its role) added
// to its environment and `passed` as its descriptor kSelfPassedFd; its
// standard output goes to /dev/null. Started anew rather than forked: a
// child made by fork() of a threaded process inherits the locks its other
// threads held (support/self_child.h), and ThreadSanitizer refuses a fork of
// a process whose earlier tests left threads running. Its pid, -1 when it
// could not be started.
inline pid_t SpawnSelf(std::string const& filter, std::vector<std::string> settings, int passed) {
  std::string const command =
      "exec " + SelfCommand() + " '--gtest_filter=" + filter + "' >/dev/null";
  std::vector<std::string> words{"/bin/sh", "-c", command};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, passed, kSelfPassedFd);
  DefaultSignalsSpawnAttributes const attributes;
  pid_t pid = -1;
  int const failed =
      ::posix_spawn(&pid, "/bin/sh", &actions, attributes.Get(), argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}
inline pid_t SpawnSelf(std::string const& filter, std::string const& setting, int passed) {
  return SpawnSelf(filter, std::vector<std::string>{setting}, passed);
}

}  // namespace test_support
