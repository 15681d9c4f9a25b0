#pragma once
// What the panel simulator shows, against the device's own screen: asked
// of the simulator as the panel's bytes ("shown"), so that a test can wait
// for the panel to show the screen without writing and comparing pictures
// over and over. A panel that missed frames shows the screen again only
// once the device has sent it anew; the wait is for that, not for a count
// of frames.
//
//   ASSERT_EQ(panel_test::WaitPanelShows(sim, gui.GetScreen()), 0);

#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "panel/graphics/screen.h"
#include "support/panel_sim_process.h"
#include "support/patience.h"

namespace panel_test {

// The pixels in which two screens in the panel's bytes differ; -1 when they
// are not both whole screens.
inline int DifferingBits(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b) {
  if (a.size() != b.size() || a.size() != 128 * 64 / 8) return -1;
  int count = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    count += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
  return count;
}

// The simulator's screen now, as the panel's bytes; empty when it did not
// answer.
inline std::vector<std::uint8_t> PanelShown(PanelSimProcess& sim) {
  std::size_t const from = sim.LineCount();
  sim.Command("shown");
  auto const line =
      sim.WaitLine([](std::string const& text) { return text.starts_with("shown "); }, from);
  std::vector<std::uint8_t> bytes;
  if (!line) return bytes;
  std::string const hex = line->substr(6);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Asks the simulator until it shows `screen` (which must not change
// meanwhile): 0, or, when the simulator's patience ran out first, the
// pixels that still differ (-1: it did not answer). `pump`, when given,
// runs before each question, on this thread (a test whose core has no
// queue thread hands it the events the link's thread recorded).
inline int WaitPanelShows(PanelSimProcess& sim, VelClient::IScreen& screen,
                          std::function<void()> const& pump = {}) {
  std::vector<std::uint8_t> expected;
  screen.GetData(expected, screen.screenRect);
  int differing = -1;
  for (test_support::Patience patience(sim.Pid()); !patience.Over();
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (pump) pump();
    std::vector<std::uint8_t> const shown = PanelShown(sim);
    if (shown.empty()) return -1;
    differing = DifferingBits(expected, shown);
    if (differing == 0) return 0;
  }
  return differing;
}

}  // namespace panel_test
