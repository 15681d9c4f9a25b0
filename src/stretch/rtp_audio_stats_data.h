#pragma once
// The interface of every RTP metrics object: its owner resets it, has it
// add its metrics to the registry, and collects its statistics text, which
// ToLog writes to the debug log as one record.
// Thread contract: as each implementation says; ToLog from the thread that
// collects the statistics.

#include <cstdint>
#include <sstream>
#include <string>

namespace Network {

// The monotonic clock the metrics objects time their calls with, in
// microseconds; tests hand in one of their own.
using MicrosecondClock = std::int64_t (*)();

class IRtpAudioStatsData {
 public:
  virtual ~IRtpAudioStatsData();
  virtual void Reset() = 0;
  virtual void InitMetrics() = 0;
  // Collects this object's statistics and writes the text as one record
  // without level, also when it is empty. The argument is not used.
  virtual void ToLog(const std::wstring& text);
  // Appends the statistics text of the period since the previous
  // collection; true when there was something to say.
  virtual bool CollectStatistics(std::wostringstream& out) = 0;
};

}  // namespace Network
