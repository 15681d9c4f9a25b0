/*
 * Measures the sample oscillator against the system clock and turns the difference into a trim
 * code. Start takes a baseline reading of both clocks; AdjustClockFreq returns early until a
 * period has passed, then compares, filters, computes the next code and makes its own readings the
 * new baseline. The code leaves through one atomic word, pendingCode_, which WritePendingCode
 * empties, while dacCode_ keeps the running value the next step starts from.
 */
#include "audio/servo/quartz_servo_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/thread/realtime_notes.h"
#include "base/thread/statistics_note.h"
#include "base/time/hrt.h"
#include "board/api/qn24_api.h"

namespace VelClient {

namespace {

// The clock ticks are nanoseconds.
std::int64_t MonotonicNs() { return static_cast<std::int64_t>(hrt::GetClock()); }

}  // namespace

// Board presence and the log switch are asked once, here, so a later change of either does not
// reach this servo. logging_ reads the member log_, which must stay declared before it, because
// the parameter has been moved from by then.
QuartzServoController::QuartzServoController(std::shared_ptr<IDebugLog> log,
                                             std::function<std::int64_t()> now,
                                             std::function<bool()> present)
    : now_(now ? std::move(now) : std::function<std::int64_t()>(MonotonicNs)),
      enabled_(present ? present() : qn24_get_sync_present() != 0),
      log_(std::move(log)),
      logging_(log_ != nullptr && log_->IsLogEnabled(kLogStream)),
      driftStatistic_(L"STATISTICS: Clock Drift (mks)"),
      minute_(1) {}

std::int64_t QuartzServoController::Now() const { return now_(); }

// Without these baselines the first step would measure from zero. The drift estimate, the filter
// terms and the DAC code are kept over a restart.
void QuartzServoController::Start() {
  wraps_ = 0;
  lastTime_ = Now();
  std::uint32_t const count = qn24_sample_counter();
  previousCount_ = count;
  lastCount_ = count;
}

std::uint32_t QuartzServoController::ReadFreqCounter() {
  std::uint32_t const count = qn24_sample_counter();
  // At 48 kHz the 32-bit counter goes round after about 24.8 hours; a reading below the previous
  // one counts as one wrap.
  if (count < previousCount_) ++wraps_;
  previousCount_ = count;
  return count;
}

void QuartzServoController::SetKalmanFilterParams(float measureError, float estimateError,
                                                  float q) {
  measureError_.store(measureError, std::memory_order_relaxed);
  estimateError_.store(estimateError, std::memory_order_relaxed);
  q_.store(q, std::memory_order_relaxed);
}

void QuartzServoController::GetKalmanFilterParams(float& measureError, float& estimateError,
                                                  float& q) const {
  measureError = measureError_.load(std::memory_order_relaxed);
  estimateError = estimateError_.load(std::memory_order_relaxed);
  q = q_.load(std::memory_order_relaxed);
}

void QuartzServoController::AdjustClockFreq() {
  if (!enabled_) return;
  std::int64_t const now = Now();
  std::int64_t const elapsed = now - lastTime_;
  // 64-bit: a period of more than 4294 ms must not wrap into a short one.
  std::int64_t const period =
      static_cast<std::int64_t>(periodMs_.load(std::memory_order_relaxed)) * 1000000;
  // No time passed (a period of 0, or a clock that stood): there is no
  // rate to measure, and the step would divide by zero.
  if (elapsed < period || elapsed <= 0) return;
  std::uint32_t const count = ReadFreqCounter();

  // The unsigned subtraction stays right over a wrap: from 4294967290 to 47994 is 48000 samples,
  // which is 1000000 us.
  float const quartzUs = static_cast<float>(count - lastCount_) * 1000.0f / kSamplesPerMs;
  float const systemUs = static_cast<float>(elapsed) / 1000.0f;

  float const r = measureError_.load(std::memory_order_relaxed);
  float p = estimateError_.load(std::memory_order_relaxed);
  // The gain k weighs the new difference against the old estimate. With p and r both 20, k is 0.5,
  // so a first difference of 10 us gives a drift of 5, and p becomes 0.5 * 20 + 5 * 0.05 = 10.25.
  // The p update needs the old drift_, so drift_ is assigned after it.
  float const k = p / (p + r);
  float const drift = drift_ + k * ((quartzUs - systemUs) - drift_);
  p = (1.0f - k) * p + std::fabs(drift_ - drift) * q_.load(std::memory_order_relaxed);
  estimateError_.store(p, std::memory_order_relaxed);
  drift_ = drift;

  driftStatistic_.AddStep(lastCount_ / kSamplesPerMs, count / kSamplesPerMs);

  // The correction and the new code stay in float until the code is inside
  // the DAC's range, so no drift estimate, however wild, converts an
  // out-of-range float.
  float const correction =
      drift / systemUs * 2048.0f * 50000.0f * gain_.load(std::memory_order_relaxed);
  // A drift of 1 us over 1000000 us at gain 0.05 gives 5.12, cut to 5, so code 2048 becomes 2043.
  // A correction smaller than one code moves nothing.
  float const truncated = std::trunc(correction);
  std::int32_t const lastCode = dacCode_.load(std::memory_order_relaxed);
  float const wanted = static_cast<float>(lastCode) - truncated;
  // A NaN would pass through the clamp and has no integer value, so the last code is kept instead.
  auto const code = static_cast<std::int32_t>(
      std::clamp(std::isnan(wanted) ? static_cast<float>(lastCode) : wanted, 0.0f,
                 static_cast<float>(kMaxCode)));
  // With apply off the step still moves dacCode_ below but hands nothing to the writer.
  if (apply_.load(std::memory_order_relaxed)) pendingCode_.store(code, std::memory_order_release);
  if (logging_) LogStep(quartzUs, drift, lastCode, truncated);

  dacCode_.store(code, std::memory_order_relaxed);
  // The baseline is this step's own reading, so a late step is measured over its real length.
  lastTime_ = now;
  lastCount_ = count;
}

bool QuartzServoController::WritePendingCode() {
  // Taking the code and marking the word empty is one atomic operation, so a code stored meanwhile
  // is either taken now or left for the next call.
  std::int32_t const code = pendingCode_.exchange(kNoCode, std::memory_order_acquire);
  if (code == kNoCode) return false;
  qn24_set_sync_freq(static_cast<unsigned>(code));
  return true;
}

namespace {

// The step's record, made from its figures (on the notes' writer when the
// step runs on the DMA thread).
void FormatStep(os::RealtimeNote const& note, std::wstring& out) {
  out = wstring_format(
      L"%ls: T-Elapsed-Quartz(ms) = [%d], T-Drift(ns) = [%d], "
      L"Last_PPM = [%u], PPM = [%d]",
      note.text, static_cast<int>(note.numbers[0]), static_cast<int>(note.numbers[1]),
      static_cast<unsigned>(note.numbers[2]), static_cast<int>(note.numbers[3]));
}

}  // namespace

void QuartzServoController::LogStep(float quartzUs, float drift, std::int32_t lastCode,
                                    float correction) {
  auto const toInt = [](float v) {
    float const limit = static_cast<float>(std::numeric_limits<std::int32_t>::max());
    return static_cast<int>(std::isnan(v) ? 0.0f : std::clamp(v, -limit, limit));
  };
  os::RealtimeNote step;
  step.format = &FormatStep;
  step.level = 3;
  step.SetText(name_);
  step.numbers[0] = toInt(std::trunc(quartzUs / 1000.0f));
  step.numbers[1] = toInt(std::trunc(drift * 1000.0f));
  // Whatever the label says, this is the DAC code before the step; the next number is the change
  // asked for, before the clamp to the code range.
  step.numbers[2] = static_cast<unsigned>(lastCode);
  step.numbers[3] = toInt(-correction);
  os::WriteNote(log_.get(), step);
  if (!minute_.CheckMinue()) return;
  // The snapshot shares the statistic's name: no copy is made here.
  os::WriteNote(log_.get(), os::StatisticsNote(driftStatistic_.GetStatData(true)));
}

}  // namespace VelClient
