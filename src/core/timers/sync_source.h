#pragma once
// The media clock's interfaces. A sync source calls OnSync on its targets
// once per tick with the media time (in units of 1/freq second) before the
// tick; a sync manager is a source with its own pacing that can itself be a
// target of another source, whose rate it then follows.
//
// Thread contract: see each operation; OnSync of a target runs on the
// source's thread.

#include <cstdint>
#include <memory>

#include "base/core/err_info.h"

namespace Network {

class ISyncSource;

class ISyncTarget {
 public:
  virtual ~ISyncTarget() = default;
  // Must return quickly, and must neither add or remove targets nor stop
  // the source that calls it.
  virtual void OnSync(ISyncSource* source, long long time, int freq) = 0;
};

class ISyncSource {
 public:
  virtual ~ISyncSource() = default;
  // While the source is stopped, or from the source's own thread.
  virtual void AddTarget(ISyncTarget* target) = 0;
  virtual ErrInfo DelTarget(ISyncTarget* target) = 0;
};

// A clock a manager may read instead of the monotonic clock.
class ISyncTime {
 public:
  virtual ~ISyncTime() = default;
  // The current time in ticks of GetFreq() per second.
  virtual std::int64_t GetTime() = 0;
  virtual std::uint32_t GetFreq() = 0;
};

struct SyncManagerInfo {
  unsigned int rate = 0;  // clock units per second
  unsigned int step = 0;  // clock units per tick
  int sourceKind = 0;     // 1: read `time`; otherwise the monotonic clock
  std::shared_ptr<ISyncTime> time;
};

// Thread contract: configuration, Start and Stop: the owner's thread;
// ManualSyncTact: the one thread that steps a manual clock; OnSync: the
// external source's thread.
class ISyncManager : public ISyncSource, public ISyncTarget {
 public:
  enum SyncType : int {
    kSyncThread = 0,  // the clock runs a thread of its own
    kSyncManual = 1,  // the clock is stepped by ManualSyncTact
  };

  // Rate and step must be positive.
  virtual ErrInfo Init(SyncManagerInfo const& info) = 0;
  // Rate and step must be positive; the media time runs on.
  virtual ErrInfo SetSyncFreq(int rate, int step) = 0;
  // Only while stopped.
  virtual ErrInfo SetSyncType(SyncType type) = 0;
  virtual int GetSyncFreq() = 0;
  // Scales every clock reading; set it while stopped.
  virtual ErrInfo SetSpeed(double speed) = 0;
  virtual double GetSpeed() = 0;
  // The first tick comes at once.
  virtual ErrInfo Start() = 0;
  virtual ErrInfo Stop() = 0;
  virtual bool IsStarted() = 0;
  // One step of a manual clock; false once it is stopped. A threaded clock
  // ignores it (true).
  virtual bool ManualSyncTact() = 0;
};

}  // namespace Network
