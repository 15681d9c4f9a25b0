#pragma once
// tools/panel_sim as a child process of a test: commands go to its
// standard input, and the lines it prints are collected, so a test can
// wait for "ready", "req ...", "ack ..." and the rest.
//
//   PanelSimProcess sim(dir / "panel", {"--ack-delay", "5"});
//   ASSERT_TRUE(sim.WaitLine("ready"));
//   sim.Command("key enter");
//
// The line is the test's own. A link opens its path (a symbolic link to
// a pseudo-terminal, in the test's folder) again about once a second
// after the line was lost, and pseudo-terminals' numbers are taken again
// by whichever program asks next: a path left naming a number that has
// been let go leads a link, which may be another program's device, to a
// panel simulator of another test, each then reading the other's frames.
// So the pseudo-terminal is made here and handed to the simulator, and
// this object holds one end of it until the simulator has ended and the
// path no longer names it, however the simulator ended (a simulator
// killed cannot remove its path).
//
// Thread contract: the owner's thread; the waits of PythonProcess any.

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/python_process.h"

namespace panel_test {

class PanelSimProcess : public test_support::PythonProcess {
 public:
  PanelSimProcess(std::string const& link, std::vector<std::string> const& options)
      : PanelSimProcess(link, options, Line::Open()) {}
  ~PanelSimProcess() { Quit(); }

  // The pseudo-terminal's own path ("/dev/pts/N"); empty when none could
  // be made (the simulator then makes one itself).
  std::string const& Device() const { return line_.device; }

  // The processes that have the line's device open now, "PID NAME" each,
  // for a failure's message. Besides the device, this test and the
  // simulator (which hold the line's two ends), a program there reads what
  // the panel sends, keys among it: on a machine shared with other runs,
  // another program's device may have opened the line.
  std::string LineHolders() const {
    std::string holders;
    if (line_.device.empty()) return holders;
    // Processes come and go meanwhile: every step may fail, none throws.
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
      std::string const pid = process->path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code fdError;
      for (std::filesystem::directory_iterator fd(process->path() / "fd", fdError);
           !fdError && fd != end; fd.increment(fdError)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd->path(), linkError) != line_.device) continue;
        std::string name;
        std::getline(std::ifstream(process->path() / "comm"), name);
        holders += (holders.empty() ? "" : ", ") + pid + " " + name;
        break;
      }
    }
    return holders;
  }

  // Ends the simulator as PythonProcess::Quit does, then lets the line go.
  void Quit() {
    PythonProcess::Quit();
    line_.Release(link_);
  }

 private:
  struct Line {
    int master = -1;
    int slave = -1;
    std::string device;

    // A pseudo-terminal, its ends close-on-exec and numbered 10 or above
    // (the simulator's 3 and 4), the far end raw.
    static Line Open() {
      Line line;
      int const master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0) return line;
      char name[64];
      int slave = -1;
      if (grantpt(master) == 0 && unlockpt(master) == 0 &&
          ptsname_r(master, name, sizeof(name)) == 0)
        slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios settings{};
      if (slave < 0 || tcgetattr(slave, &settings) != 0) {
        if (slave >= 0) close(slave);
        close(master);
        return line;
      }
      cfmakeraw(&settings);
      static_cast<void>(tcsetattr(slave, TCSANOW, &settings));
      line.master = fcntl(master, F_DUPFD_CLOEXEC, 10);
      line.slave = fcntl(slave, F_DUPFD_CLOEXEC, 10);
      close(master);
      close(slave);
      if (line.master < 0 || line.slave < 0) {
        line.Release("");
        return Line{};
      }
      line.device = name;
      return line;
    }
    // Once nothing runs that could make `link` anew: `link` is removed
    // while it names this line, then the line is let go, so that its
    // number can be taken again only when no path of the test leads to it.
    void Release(std::string const& link) {
      std::error_code error;
      if (!link.empty() && !device.empty() && std::filesystem::is_symlink(link, error) &&
          std::filesystem::read_symlink(link, error) == device)
        std::filesystem::remove(link, error);
      for (int* end : {&master, &slave})
        if (*end >= 0) {
          close(*end);
          *end = -1;
        }
    }
  };

  PanelSimProcess(std::string const& link, std::vector<std::string> const& options, Line line)
      : PythonProcess(
            Arguments(link, options, line),
            line.master >= 0 ? std::vector<int>{line.master, line.slave} : std::vector<int>{}),
        link_(link),
        line_(line) {
    // The simulator holds the master end alone, so that its end hangs the
    // line up.
    if (line_.master >= 0) {
      close(line_.master);
      line_.master = -1;
    }
  }

  static std::vector<std::string> Arguments(std::string const& link,
                                            std::vector<std::string> const& options,
                                            Line const& line) {
    std::vector<std::string> words = {NODE_SOURCE_DIR "/tools/panel_sim/panel_sim.py", "--link",
                                      link};
    if (line.master >= 0) words.insert(words.end(), {"--line-fds", "3", "4"});
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }

  std::string const link_;
  Line line_;
};

}  // namespace panel_test
