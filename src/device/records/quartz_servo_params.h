#pragma once
// The parameters of the servo that trims the sample oscillator, under
// "QuartzServoParams", kept across restarts: whether it runs, its loop gain
// and interval, the last trimming value it applied and the errors and noise
// of its estimator.
// Thread contract: value type; one thread per object.

#include <cstdint>

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t QuartzServoParamsTypeId[] = L"QuartzServoParams";

struct QuartzServoParams {
  bool EnableFreqControl = false;
  float ServoControlGain = 0.02f;
  std::uint32_t FreqControlIntervalMs = 1000;
  std::int32_t LastFreqPpmValue = 2048;
  float ErrMeasure = 20.0f;
  float ErrEstimate = 20.0f;
  float Q = 0.05f;

  // The floats as real numbers.
  void GetToJson(JSON::Value& out) const;
  // A missing or unreadable key reads the reader's defaults, which differ
  // from a new record's: the servo on, interval 1000 ms (read as a signed
  // 32-bit number keeping its bits), trimming value 2048, errors 40.0 and
  // noise 0.5; the gain keeps its value. Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
