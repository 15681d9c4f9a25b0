#pragma once
// Keeps the board's 48 kHz sample oscillator in step with the system
// clock. About once a period it compares how many sample periods the board
// counted with how much system time passed, smooths the difference with a
// one-state Kalman filter and moves the oscillator's trim DAC against the
// estimated drift. Without the clock board it does nothing.
//
//   VelClient::QuartzServoController servo(log);
//   servo.SetApply(true);
//   servo.Start();                 // when the hardware is initialised
//   servo.AdjustClockFreq();       // after every mixer cycle; acts once a period
//   servo.WritePendingCode();      // an ordinary thread (ServoDacWriter)
//
// A step does not write the DAC itself: the write takes the extension
// bus's lock, which the board's modules hold for whole transactions, and
// opens, writes and closes the bus, none of which the DMA thread may wait
// for. The step hands the code over in an atomic word; WritePendingCode
// writes the newest code handed over, so codes that come faster than the
// writer collapse into the last one, which is the one the DAC must hold.
//
// The DAC code is cumulative: every step moves it by the correction from
// where the last step left it, so a steady drift is worked off in small
// steps; at the default gain 1 ppm moves it by about 5 codes a step.
//
// Thread contract: Start and AdjustClockFreq on one thread at a time (the
// main thread before the DMA thread runs, then the DMA thread);
// WritePendingCode on one other thread at a time. The parameters (apply,
// gain, period, DAC code, filter terms) are single atomic words that the
// event-queue thread may set and read at any time. AdjustClockFreq
// allocates nothing and takes no lock; with its log switch on, its records
// (each step's, and the drift statistics once a minute) are realtime notes
// on a thread that has them (the DMA thread), made and written by the
// notes' writer, and written at once on any other.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/stats/dur_statistic.h"
#include "base/stats/error_state.h"

class IDebugLog;

namespace VelClient {

class QuartzServoController {
 public:
  static constexpr wchar_t kLogStream[] = L"QuartzServoController";
  static constexpr std::int32_t kMidScale = 2048;
  static constexpr std::int32_t kMaxCode = 4095;
  // Counts of the 48 kHz sample counter per millisecond.
  static constexpr std::uint32_t kSamplesPerMs = 48;

  // `now` gives the system clock in ns (the monotonic clock when empty);
  // `present` says whether the clock board is there (asked of the board
  // when empty).
  explicit QuartzServoController(std::shared_ptr<IDebugLog> log,
                                 std::function<std::int64_t()> now = {},
                                 std::function<bool()> present = {});

  void Init(std::uint32_t periodMs) { SetPeriodMs(periodMs); }
  void Start();
  void Stop() {}
  // The sample counter, counting its wraps.
  std::uint32_t ReadFreqCounter();
  void AdjustClockFreq();
  // Writes the code the last applied step handed over to the DAC; false
  // when no step handed one over since the last write.
  bool WritePendingCode();

  void SetKalmanFilterParams(float measureError, float estimateError, float q);
  void GetKalmanFilterParams(float& measureError, float& estimateError, float& q) const;

  bool IsEnabled() const { return enabled_; }
  bool GetApply() const { return apply_.load(std::memory_order_relaxed); }
  void SetApply(bool apply) { apply_.store(apply, std::memory_order_relaxed); }
  float GetGain() const { return gain_.load(std::memory_order_relaxed); }
  void SetGain(float gain) { gain_.store(gain, std::memory_order_relaxed); }
  std::uint32_t GetPeriodMs() const { return periodMs_.load(std::memory_order_relaxed); }
  void SetPeriodMs(std::uint32_t ms) { periodMs_.store(ms, std::memory_order_relaxed); }
  std::int32_t GetDacCode() const { return dacCode_.load(std::memory_order_relaxed); }
  void SetDacCode(std::int32_t code) { dacCode_.store(code, std::memory_order_relaxed); }
  // The filter's drift estimate: us of quartz time minus system time per
  // period.
  float GetDriftEstimate() const { return drift_; }
  std::uint32_t GetCounterWraps() const { return wraps_; }

 private:
  std::int64_t Now() const;
  void LogStep(float quartzUs, float drift, std::int32_t lastCode, float correction);

  std::function<std::int64_t()> const now_;
  bool const enabled_;
  std::shared_ptr<IDebugLog> const log_;
  bool const logging_;
  std::wstring const name_ = L" DMA Clock SYNC ";
  DurStatistic driftStatistic_;
  MinuteDetector minute_;

  std::int64_t lastTime_ = 0;
  std::uint32_t lastCount_ = 0;
  // The counter as last read and how often it went round; one servo runs
  // per device, so these are its own rather than shared.
  std::uint32_t previousCount_ = 0;
  std::uint32_t wraps_ = 0;

  std::atomic<float> measureError_{20.0f};
  std::atomic<float> estimateError_{20.0f};
  std::atomic<float> q_{0.05f};
  float drift_ = 0.0f;

  std::atomic<bool> apply_{false};
  std::atomic<float> gain_{0.05f};
  std::atomic<std::uint32_t> periodMs_{1000};
  std::atomic<std::int32_t> dacCode_{kMidScale};
  // The code an applied step wants on the DAC; kNoCode once written.
  static constexpr std::int32_t kNoCode = -1;
  std::atomic<std::int32_t> pendingCode_{kNoCode};
};

}  // namespace VelClient
