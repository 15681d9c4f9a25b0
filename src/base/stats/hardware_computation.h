#pragma once
// The load the program's own process puts on the machine: its CPU share
// (sampled each second; current, minimum, average and maximum over a period),
// its resident memory split into shared and private kilobytes, and its open
// descriptors, each turned into one "STATISTICS: " line:
//
//   STATISTICS: CPU: avg = 12.5 %, min = 3.0 %, max = 40.0 %
//   STATISTICS: Memory: total = 1200 kB, shared = 480 kB, private = 720 kB
//   STATISTICS: PID 1234 Handles: 17
//
// No lock: one thread (the event queue) drives it.
//
// Thread contract: owner thread.

#include <sys/times.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/stats/error_state.h"

class IHardwareComputation {
 public:
  virtual ~IHardwareComputation();
  // CalculateCPU, then CalculateMem.
  virtual void Calculate() = 0;
  virtual double CurrentCpu() const = 0;
  // Over the period's samples; 0 while it has none.
  virtual double MinCpu() const = 0;
  virtual double AverageCpu() const = 0;
  virtual double MaxCpu() const = 0;
  // Kilobytes.
  virtual std::uint32_t CurrentTotalMemory() const = 0;
  virtual std::uint32_t CurrentSharedMemory() const = 0;
  virtual std::uint32_t CurrentPrivateMemory() const = 0;
  virtual std::wstring GetMemoryLogRecord() const = 0;
  // One CPU sample: the share of one CPU since the previous sample, in %.
  virtual void CalculateCPU() = 0;
  virtual void CalculateMem() = 0;
  virtual void ReadHandles() = 0;
  virtual std::wstring GetCpuLogRecord() const = 0;
  // Starts a new period of CPU samples.
  virtual void RestartCounting() = 0;
  virtual std::wstring GetHandlesLogRecord() const = 0;
};

// Where the figures come from; every empty field means the real process.
struct HardwareSources {
  std::function<clock_t(struct tms*)> times;  // ::times
  std::string procFolder;                     // "/proc/<pid>"
  long pageSize = 0;                          // sysconf(_SC_PAGESIZE)
  cmn::WallClock clock;                       // paces the error notes
};

class HardwareComputation : public IHardwareComputation {
 public:
  explicit HardwareComputation(HardwareSources sources = {});

  void Calculate() override;
  double CurrentCpu() const override { return cpu_; }
  // 0 for a period without samples, whose bounds are still at their
  // starting values (the largest double and the smallest positive one).
  double MinCpu() const override { return cpuSamples_ ? minCpu_ : 0.0; }
  double AverageCpu() const override { return cpuSamples_ ? avgCpu_ : 0.0; }
  double MaxCpu() const override { return cpuSamples_ ? maxCpu_ : 0.0; }
  std::uint32_t CurrentTotalMemory() const override { return totalMemory_; }
  std::uint32_t CurrentSharedMemory() const override { return sharedMemory_; }
  std::uint32_t CurrentPrivateMemory() const override { return privateMemory_; }
  std::wstring GetMemoryLogRecord() const override;
  void CalculateCPU() override;
  void CalculateMem() override;
  void ReadHandles() override;
  std::wstring GetCpuLogRecord() const override;
  void RestartCounting() override;
  std::wstring GetHandlesLogRecord() const override;
  std::uint32_t Handles() const { return handles_; }

  // Adds one sample to the period's count, sum, minimum, maximum and average.
  void CalculateCpuMinMaxAverage(double cpu);

 private:
  void Init();
  clock_t ReadTimes(struct tms& cpuTimes) const;

  HardwareSources sources_;
  long pageSize_ = 0;
  std::string pidText_;
  clock_t lastTicks_ = 0;
  clock_t lastSystemTime_ = 0;
  clock_t lastUserTime_ = 0;
  double cpu_ = 0;
  double cpuSum_ = 0;
  double minCpu_ = 0;
  double avgCpu_ = 0;
  double maxCpu_ = 0;
  std::uint32_t cpuSamples_ = 0;
  std::uint32_t totalMemory_ = 0;
  std::uint32_t sharedMemory_ = 0;
  std::uint32_t privateMemory_ = 0;
  std::uint32_t handles_ = 0;
  ErrorState errorState_;
  ErrorState handlesState_;
};

std::shared_ptr<IHardwareComputation> CreateHardwareComputation();
std::shared_ptr<IHardwareComputation> CreateHardwareComputation(HardwareSources sources);
