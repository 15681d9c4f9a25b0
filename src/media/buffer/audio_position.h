#pragma once
// A point in time (or a duration) of an audio stream: a signed count of
// sample frames at a sample rate in Hz; rate 0 marks an unset position. It
// converts to and from seconds, milliseconds and microseconds with fixed
// rounding directions, re-expresses positions of other rates (audio or
// video) at its own rate, compares them exactly and has a JSON form
// {"pos": count, "Fs": rate}.
// Counts that would leave the signed 64-bit range saturate at its limits; a
// re-expressed amount that does not fit leaves a compound operation without
// effect and makes a two-operand one give the unset position.
// Thread contract: any thread (a plain value); all but the JSON forms are
// realtime-safe: no lock, no allocation, no system call.

#include "media/buffer/sample_counter.h"

namespace JSON {
class Value;
}

namespace media {

class VideoPosition;

class AudioPosition {
 public:
  AudioPosition() = default;
  AudioPosition(SampleCounter count, unsigned int rate) : count_(count), rate_(rate) {}

  SampleCounter GetSampleCounter() const { return count_; }
  unsigned int GetSampleRate() const { return rate_; }
  void SetSampleCounter(SampleCounter count) { count_ = count; }
  bool IsValid() const { return rate_ != 0; }
  void SetInvalid() {
    count_ = 0;
    rate_ = 0;
  }
  // Moves the count toward 0 onto a multiple of `step`; false for step 0.
  bool Quantify(unsigned int step);

  // rate × seconds truncated toward 0 (NaN gives 0, the range's limits
  // beyond it); ms or us × rate rounded down.
  static AudioPosition FromSeconds(unsigned int rate, double seconds);
  static AudioPosition FromMillisecs(unsigned int rate, long long ms);
  static AudioPosition FromMicrosecs(unsigned int rate, long long us);

  // 0 for an unset position; milliseconds and microseconds rounded up (0
  // when they do not fit).
  double GetSeconds() const;
  long long GetMillisecs() const;
  long long GetMicrosecs() const;
  // Keep the rate; false and no change for an unset position.
  bool SetSeconds(double seconds);
  bool SetMillisecs(long long ms);  // rounded down
  bool SetMicrosecs(long long us);  // rounded down

  // The other position at this rate, rounded down; false and no change when
  // either is unset.
  bool Set(const AudioPosition& other);
  bool Set(const VideoPosition& video);

  // The amount added is rounded down, the amount taken off by the compound
  // minus rounded up (so the count is the exact difference rounded down),
  // by the two-operand minus rounded down.
  AudioPosition& operator+=(const AudioPosition& other);
  AudioPosition& operator-=(const AudioPosition& other);
  AudioPosition& operator+=(const VideoPosition& video);
  AudioPosition& operator-=(const VideoPosition& video);
  AudioPosition operator+(const AudioPosition& other) const;
  AudioPosition operator-(const AudioPosition& other) const;
  AudioPosition operator+(const VideoPosition& video) const;
  AudioPosition operator-(const VideoPosition& video) const;
  AudioPosition operator+(SampleCounter frames) const;
  AudioPosition operator-(SampleCounter frames) const;
  void AddSeconds(double seconds);
  void SubtractSeconds(double seconds);

  // Exact comparisons of the times. Two unset positions are equal and
  // neither is before the other; an unset and a set one are not equal.
  bool operator==(const AudioPosition& other) const;
  bool operator<(const AudioPosition& other) const;
  bool operator>(const AudioPosition& other) const;
  bool operator==(const VideoPosition& video) const;
  bool operator<(const VideoPosition& video) const;
  bool operator>(const VideoPosition& video) const;

  void GetToJson(JSON::Value& v) const;
  // True when a rate was read; a missing or unreadable member reads as 0.
  bool SetFromJson(const JSON::Value& v);

 private:
  SampleCounter count_ = 0;
  unsigned int rate_ = 0;
};

}  // namespace media
