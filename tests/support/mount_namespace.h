#pragma once
// A mount namespace of its own for a forked test child, so that it can mount
// a tmpfs (small, full or read-only) over a folder without touching the
// machine's mounts. Call it in a child process that has no other thread.

#include <errno.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace test_support {

// Enters a mount namespace whose mounts are private; without the privilege
// for one, a user namespace too (which a process with threads, as under
// ThreadSanitizer, cannot make). 0 when done; 77, with the failing step and
// its error in `report`, when this machine does not allow it.
inline int EnterPrivateMountNamespace(std::string& report) {
  uid_t const uid = getuid();
  gid_t const gid = getgid();
  auto unavailable = [&](char const* step) {
    report = std::string(step) + ": " + std::strerror(errno);
    return 77;
  };
  auto write = [](char const* path, std::string const& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
  };
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return unavailable("unshare");
    if (!write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return unavailable("user mapping");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return unavailable("private mounts");
  return 0;
}

}  // namespace test_support
