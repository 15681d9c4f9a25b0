#pragma once
// Two clocks that never agree, simulated: a sender whose clock runs fast by
// a drift sends packets of audio that arrive late by a random jitter, some
// are lost (the receiver fills a lost packet with silence when the next one
// arrives, as its input queue does) and all are delivered in order; the
// mixer pulls fixed blocks on the local clock. Everything happens in
// simulated time, so hours of audio take seconds and every run is the same.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "media/buffer/sample_counter.h"

namespace stretch_test {

struct TwoClocks {
  double localRate = 16000;      // frames per second of the puller
  double driftPpm = 100;         // the sender's clock against ours
  unsigned packetFrames = 16;    // 1 ms packets
  unsigned pullFrames = 16;      // 1 ms blocks
  double jitterSeconds = 0.004;  // arrival delay, uniform in [0, jitter]
  double lossProbability = 0.01;
  std::uint64_t seed = 20240611;
};

// Runs pushes and pulls in time order until `pulls` blocks were pulled.
// `push` gets the packet number and whether it is the silence standing for
// a lost one; `pull` gets the block number. Pushes due at the same moment as
// a pull come first.
class TwoClockRun {
 public:
  explicit TwoClockRun(const TwoClocks& clocks) : clocks_(clocks), random_(clocks.seed) {}

  void Run(std::uint64_t pulls, const std::function<void(std::uint64_t, bool)>& push,
           const std::function<void(std::uint64_t)>& pull) {
    const double sendRate = clocks_.localRate * (1.0 + clocks_.driftPpm * 1e-6);
    std::uniform_real_distribution<double> jitter(0.0, clocks_.jitterSeconds);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uint64_t packet = 0;
    std::uint64_t lostSince = 0;  // lost packets waiting for the next arrival
    double lastDelivery = 0;
    double nextDelivery = -1;
    bool nextLost = false;
    const auto schedule = [&] {
      const double sent = double(packet) * clocks_.packetFrames / sendRate;
      nextLost = chance(random_) < clocks_.lossProbability;
      nextDelivery = std::max(sent + jitter(random_), lastDelivery);
    };
    schedule();
    for (std::uint64_t block = 0; block < pulls; ++block) {
      const double now = double(block) * clocks_.pullFrames / clocks_.localRate;
      while (nextDelivery <= now) {
        if (nextLost) {
          ++lostSince;
        } else {
          for (std::uint64_t k = packet - lostSince; k < packet; ++k) push(k, true);
          lostSince = 0;
          push(packet, false);
          lastDelivery = nextDelivery;
        }
        ++packet;
        schedule();
      }
      pull(block);
    }
  }

 private:
  TwoClocks clocks_;
  std::mt19937_64 random_;
};

}  // namespace stretch_test
