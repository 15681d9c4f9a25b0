#include "base/core/termination_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace os {

namespace {

// Constant-initialised: set before main by a static initialiser of the
// process that turns it off.
std::atomic<bool> g_environmentTakes{true};

}  // namespace

void BlockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SetEnvironmentTakesTerminationSignals(bool takes) {
  g_environmentTakes.store(takes, std::memory_order_relaxed);
}

bool EnvironmentTakesTerminationSignals() {
  return g_environmentTakes.load(std::memory_order_relaxed);
}

}  // namespace os
