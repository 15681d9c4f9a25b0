#pragma once
// A point or span on a video time line: a signed frame counter and the
// frame rate that gives it its meaning, held as the duration of one frame in
// seconds ({1, 25} for 25 frames per second); a rate with a zero term marks
// an unset position. It converts to and from seconds, milliseconds,
// microseconds and audio positions, adds and takes away positions of other
// rates, compares them exactly and has a JSON form {"pos": counter,
// "FP": [numerator, denominator]}.
// Counts that would leave the signed 64-bit range saturate at its limits; a
// converted amount that does not fit leaves a compound operation without
// effect and makes a two-operand one give the unset position.
// Thread contract: any thread (a plain value); all but the JSON forms are
// realtime-safe: no lock, no allocation, no system call.

#include "base/time/ratio.h"
#include "media/buffer/sample_counter.h"

namespace JSON {
class Value;
}

namespace media {

class AudioPosition;

class VideoPosition {
 public:
  VideoPosition() = default;
  explicit VideoPosition(const ratio::NaturalRatio32& rate) : rate_(rate) {}
  VideoPosition(FrameCounter counter, const ratio::NaturalRatio32& rate)
      : counter_(counter), rate_(rate) {}

  FrameCounter GetFrameCounter() const { return counter_; }
  const ratio::NaturalRatio32& GetFrameRate() const { return rate_; }
  void SetFrameCounter(FrameCounter counter) { counter_ = counter; }
  bool IsValid() const { return rate_.numerator != 0 && rate_.denominator != 0; }
  void SetInvalid() {
    counter_ = 0;
    rate_ = {};
  }
  // Moves the counter toward 0 onto a multiple of `step`; false for step 0.
  bool Quantify(unsigned int step);

  // 0 for an unset position; milliseconds and microseconds rounded up.
  double GetSeconds() const;
  long long GetMillisecs() const;
  long long GetMicrosecs() const;
  // Keep the rate; false and no change for an unset position. Seconds are
  // truncated (NaN gives 0, the range's limits beyond it), milliseconds and
  // microseconds rounded down.
  bool SetSeconds(double seconds);
  bool SetMillisecs(long long ms);
  bool SetMicrosecs(long long us);
  void AddSeconds(double seconds);
  void SubtractSeconds(double seconds);

  // The other position at this frame rate, rounded down; false and no
  // change when either is unset.
  bool Set(const AudioPosition& audio);
  bool Set(const VideoPosition& other);

  // Converted amounts are rounded down, except what the minus operators
  // with a video position take off, which is rounded up.
  VideoPosition& operator+=(const VideoPosition& other);
  VideoPosition& operator-=(const VideoPosition& other);
  VideoPosition& operator+=(const AudioPosition& audio);
  VideoPosition& operator-=(const AudioPosition& audio);
  VideoPosition operator+(FrameCounter frames) const;
  VideoPosition operator-(FrameCounter frames) const;
  VideoPosition operator+(const VideoPosition& other) const;
  VideoPosition operator-(const VideoPosition& other) const;
  VideoPosition operator+(const AudioPosition& audio) const;
  VideoPosition operator-(const AudioPosition& audio) const;

  // Exact comparisons of the times. Two unset positions are equal and
  // neither is before the other.
  bool operator==(const VideoPosition& other) const;
  bool operator<(const VideoPosition& other) const;
  bool operator>(const VideoPosition& other) const;
  bool operator==(const AudioPosition& audio) const;
  bool operator<(const AudioPosition& audio) const;
  bool operator>(const AudioPosition& audio) const;

  void GetToJson(JSON::Value& v) const;
  // The counter from "pos" (0 when missing), then the rate from "FP"; the
  // result is whether "FP" was read. Raises JSON::Exception when `v` is not
  // an object.
  bool SetFromJson(const JSON::Value& v);

 private:
  FrameCounter counter_ = 0;
  ratio::NaturalRatio32 rate_;
};

}  // namespace media
