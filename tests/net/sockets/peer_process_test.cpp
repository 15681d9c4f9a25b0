// The peer processes of the socket tests end when the test stops them,
// whatever signal set-up the test process has.

#include <gtest/gtest.h>
#include <signal.h>

#include "../net_test_util.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace {

using namespace net_test;

// How long the stop took, and how long of it this process stood ready to
// run without a processor (which a loaded machine adds).
struct StopTime {
  std::chrono::milliseconds took;
  std::chrono::milliseconds waited;
};

StopTime TimeToStop(Peer& peer, std::chrono::milliseconds limit) {
  test_support::Stopwatch const watch;
  peer.Stop(limit);
  return {watch.Elapsed(), watch.Waited()};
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
  StopTime const atOnce = TimeToStop(sleeper, 20s);
  EXPECT_LT(atOnce.took, 10s + atOnce.waited);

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
  StopTime const killed = TimeToStop(stubborn, 500ms);
  EXPECT_GE(killed.took, 500ms);
  EXPECT_LT(killed.took, 60s + killed.waited);
  EXPECT_FALSE(stubborn.Running());
}

}  // namespace
