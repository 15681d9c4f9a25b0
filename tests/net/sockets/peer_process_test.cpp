// The peer processes of the socket tests end when the test stops them,
// whatever signal set-up the test process has.

#include <gtest/gtest.h>
#include <signal.h>

#include "../net_test_util.h"
#include "support/temp_dir.h"

namespace {

using namespace net_test;

std::chrono::steady_clock::duration TimeToStop(Peer& peer, std::chrono::milliseconds limit) {
  auto const start = std::chrono::steady_clock::now();
  peer.Stop(limit);
  return std::chrono::steady_clock::now() - start;
}

// SIGTERM ignored by the test process (as its environment may leave it) is
// not passed on: the peer ends at once. A peer that ignores SIGTERM itself
// is killed when the limit has passed.
TEST(PeerProcessTest, StopEndsThePeerWithinItsLimit) {
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
  Peer sleeper({"sleep", "600"});
  ASSERT_EQ(::sigaction(SIGTERM, &previous, nullptr), 0);
  ASSERT_TRUE(sleeper.Running());
  EXPECT_LT(TimeToStop(sleeper, 20s), 10s);

  test_support::TempDir dir;
  std::string const ready = dir.path() + "/ready";
  Peer stubborn({"python3", "-c",
                 "import signal, sys, time\n"
                 "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                 "open(sys.argv[1], 'w').close()\n"
                 "time.sleep(600)\n",
                 ready});
  ASSERT_TRUE(stubborn.Running());
  ASSERT_TRUE(Eventually([&] { return std::ifstream(ready).good(); }));
  auto const took = TimeToStop(stubborn, 500ms);
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 60s);
  EXPECT_FALSE(stubborn.Running());
}

}  // namespace
