// Runs a shell command (a test peer such as sox or python3) and captures
// its standard output.
#pragma once

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_support {

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not run or exit normally
  std::string out;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) result.out.append(buf, n);
  const int rc = ::pclose(pipe);
  if (rc != -1 && WIFEXITED(rc)) result.status = WEXITSTATUS(rc);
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

}  // namespace test_support
