#pragma once
// A thread of the thread library at a realtime (SCHED_FIFO) priority on one
// processor, for tests of priority inversion: several such threads on one
// processor run strictly by priority. Starting one is refused without the
// right to realtime scheduling; the test then skips.
//
//   test_support::PinnedFifoThread high;
//   if (int const refusal = high.Start(cpu, 30, body); refusal != 0) GTEST_SKIP() << ...;
//   high.Join();
//
// Thread contract: owner thread; the body outlives the thread (Join, or the
// destructor, waits for it).

#include <pthread.h>
#include <sched.h>

namespace test_support {

class PinnedFifoThread {
 public:
  PinnedFifoThread() = default;
  PinnedFifoThread(PinnedFifoThread const&) = delete;
  PinnedFifoThread& operator=(PinnedFifoThread const&) = delete;
  ~PinnedFifoThread() { Join(); }

  // 0, or the error that refused the thread.
  template <class Body>
  int Start(int cpu, int priority, Body& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(cpu, &cpus);
    sched_param parameter{};
    parameter.sched_priority = priority;
    pthread_attr_setaffinity_np(&attributes, sizeof cpus, &cpus);
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
    pthread_attr_setschedparam(&attributes, &parameter);
    int const refusal = pthread_create(
        &thread_, &attributes,
        [](void* argument) -> void* {
          (*static_cast<Body*>(argument))();
          return nullptr;
        },
        &body);
    pthread_attr_destroy(&attributes);
    started_ = refusal == 0;
    return refusal;
  }
  void Join() {
    if (started_) pthread_join(thread_, nullptr);
    started_ = false;
  }

 private:
  pthread_t thread_{};
  bool started_ = false;
};

// The first processor this process may run on.
inline int FirstAllowedCpu() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  return cpu < CPU_SETSIZE ? cpu : 0;
}

}  // namespace test_support
