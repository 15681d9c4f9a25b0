// Runs a shell command (a test peer such as sox or python3) and captures
// its standard output.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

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

}  // namespace test_support
