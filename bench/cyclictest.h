#pragma once
// cyclictest (rt-tests) run beside a benchmark of a periodic thread: the
// machine's own wake-up lateness at the same period and at the same time,
// so that a tail of ours can be told from the scheduler's.

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The lateness (us) of `loops` wake-ups every `intervalUs` of one thread at
// SCHED_FIFO 99 with relative sleeps, read from cyclictest's histogram
// ("latency count" lines); empty when it did not run. It inherits this
// process's CPU affinity.
inline std::vector<double> CyclictestLatencies(unsigned intervalUs, unsigned loops) {
  std::string const command = "cyclictest -q -r -t1 -p99 -i" + std::to_string(intervalUs) + " -l" +
                              std::to_string(loops) + " -h2000 2>/dev/null";
  std::vector<double> late;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return late;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    unsigned latency = 0, count = 0;
    if (line[0] != '#' && std::sscanf(line, "%u %u", &latency, &count) == 2)
      late.insert(late.end(), count, double(latency));
  }
  ::pclose(pipe);
  return late;
}

}  // namespace bench
