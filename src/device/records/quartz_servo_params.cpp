/*
 * Stores the oscillator servo's parameters as JSON and reads them back under the same keys.
 * Reading an empty object is not the same as starting with a new record, because most fallbacks
 * are the reader's own constants.
 */
#include "device/records/quartz_servo_params.h"

#include "base/json/json_value.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_enable_freq_control[] = L"EnableFreqControl";
constexpr wchar_t kvnm_servo_control_gain[] = L"ServoControlGain";
constexpr wchar_t kvnm_freq_control_interval_ms[] = L"FreqControlIntervalMs";
constexpr wchar_t kvnm_last_freq_ppm_value[] = L"LastFreqPpmValue";
constexpr wchar_t kvnm_err_measure[] = L"ErrMeasure";
constexpr wchar_t kvnm_err_estimate[] = L"ErrEstimate";
constexpr wchar_t kvnm_servo_q[] = L"Q";

}  // namespace

void QuartzServoParams::GetToJson(JSON::Value& out) const {
  out[kvnm_enable_freq_control] = EnableFreqControl;
  // A double holds each float value exactly, so widening here loses nothing of the gain.
  out[kvnm_servo_control_gain] = static_cast<double>(ServoControlGain);
  out[kvnm_freq_control_interval_ms] = FreqControlIntervalMs;
  out[kvnm_last_freq_ppm_value] = LastFreqPpmValue;
  out[kvnm_err_measure] = static_cast<double>(ErrMeasure);
  out[kvnm_err_estimate] = static_cast<double>(ErrEstimate);
  out[kvnm_servo_q] = static_cast<double>(Q);
}

bool QuartzServoParams::SetFromJson(const JSON::Value& in) {
  EnableFreqControl = in.TryGet(kvnm_enable_freq_control, true);
  // The gain alone falls back to the object's present value.
  ServoControlGain = in.TryGet(kvnm_servo_control_gain, ServoControlGain);
  // The fallback 1000 is an int, so the number is read as signed and cast back; -1 would become
  // 4294967295.
  FreqControlIntervalMs =
      static_cast<std::uint32_t>(in.TryGet(kvnm_freq_control_interval_ms, 1000));
  LastFreqPpmValue = in.TryGet(kvnm_last_freq_ppm_value, 2048);
  ErrMeasure = in.TryGet(kvnm_err_measure, 40.0f);
  ErrEstimate = in.TryGet(kvnm_err_estimate, 40.0f);
  Q = in.TryGet(kvnm_servo_q, 0.5f);
  return true;
}

}  // namespace VelClient
