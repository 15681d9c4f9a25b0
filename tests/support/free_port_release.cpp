// Built into every test program (node_tests): the ports a test was given
// (support/free_port.h) go back when it ends.

#include <gtest/gtest.h>

#include "support/free_port.h"

namespace {

class TestPortsGoBack : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(::testing::TestInfo const&) override { test_support::port_detail::TestStarts(); }
  void OnTestEnd(::testing::TestInfo const&) override { test_support::port_detail::TestEnds(); }
};

// GoogleTest owns the listener.
[[maybe_unused]] bool const g_testPortsGoBack = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestPortsGoBack);
  return true;
}();

}  // namespace
