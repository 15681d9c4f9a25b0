#pragma once
// tools/panel_sim as a child process of a test: commands go to its
// standard input, and the lines it prints are collected, so a test can
// wait for "ready", "req ...", "ack ..." and the rest.
//
//   PanelSimProcess sim(dir / "panel", {"--ack-delay", "5"});
//   ASSERT_TRUE(sim.WaitLine("ready"));
//   sim.Command("key enter");

#include <string>
#include <vector>

#include "support/python_process.h"

namespace panel_test {

class PanelSimProcess : public test_support::PythonProcess {
 public:
  PanelSimProcess(std::string const& link, std::vector<std::string> const& options)
      : PythonProcess(Arguments(link, options)) {}

 private:
  static std::vector<std::string> Arguments(std::string const& link,
                                            std::vector<std::string> const& options) {
    std::vector<std::string> words = {NODE_SOURCE_DIR "/tools/panel_sim/panel_sim.py", "--link",
                                      link};
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }
};

}  // namespace panel_test
