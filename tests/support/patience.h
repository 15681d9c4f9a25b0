#pragma once
// The bound of a wait for what a test expects to happen. A wait ends as
// soon as its condition holds (or, for a child's lines, when the child has
// ended), so a healthy run never spends it; the bound only turns a hang
// into a failure with a message. On a machine at load 40 a python peer
// alone may take 30 s and more to start, so it is generous.
//
//   ASSERT_TRUE(sim.WaitLine("ready")) << sim.Describe();   // uses kPatience

#include <chrono>

namespace test_support {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(120);

}  // namespace test_support
