/*
 * Implements a video position as a frame counter times the duration of one frame. Amounts in other
 * units pass through Convert, which yields whole frames in integer arithmetic, and are then added
 * or taken off with saturation; the functions in seconds use floating point instead. Comparisons
 * at different rates skip conversion and cross-multiply in CompareTimes, so rounding cannot make
 * two different times equal.
 */
#include "media/buffer/video_position.h"

#include "base/json/json_value.h"
#include "media/buffer/audio_position.h"
#include "media/internal/position_math.h"

namespace media {
namespace {

using impl::Convert;
using impl::kMicrosecond;
using impl::kMillisecond;
using ratio::NaturalRatio32;

// One sample lasts 1/rate seconds. An unset audio position gives {1, 0}; Set and the compound
// operators do not test for it and rely on Convert refusing such a unit.
NaturalRatio32 AudioUnit(const AudioPosition& audio) { return {1, audio.GetSampleRate()}; }

}  // namespace

bool VideoPosition::Quantify(unsigned int step) {
  if (step == 0) return false;
  // The remainder takes the counter's sign, which is what moves negative values toward 0: -7 with
  // step 5 has remainder -2 and becomes -5.
  counter_ -= counter_ % static_cast<std::int64_t>(step);
  return true;
}

double VideoPosition::GetSeconds() const {
  return IsValid() ? static_cast<double>(counter_) * rate_.GetValue() : 0.0;
}

// Rounding up here matches rounding down in SetMillisecs: frame 1 at {1, 30} is 33.3 ms and reads
// as 34, which converts back to 1.02 and so to frame 1. Reading 33 would give frame 0.
long long VideoPosition::GetMillisecs() const {
  FrameCounter ms = 0;
  return Convert(counter_, rate_, kMillisecond, ratio::kUp, ms) ? ms : 0;
}

long long VideoPosition::GetMicrosecs() const {
  FrameCounter us = 0;
  return Convert(counter_, rate_, kMicrosecond, ratio::kUp, us) ? us : 0;
}

bool VideoPosition::SetSeconds(double seconds) {
  if (!IsValid()) return false;
  counter_ = impl::TruncateToCount(seconds / rate_.GetValue());
  return true;
}

bool VideoPosition::SetMillisecs(long long ms) {
  return Convert(ms, kMillisecond, rate_, ratio::kDown, counter_);
}

bool VideoPosition::SetMicrosecs(long long us) {
  return Convert(us, kMicrosecond, rate_, ratio::kDown, counter_);
}

// The amount is truncated to whole frames before it is added, so fractions are lost on each call:
// at {1, 25} two calls with 0.03 s add nothing, one with 0.06 s adds 1 frame.
void VideoPosition::AddSeconds(double seconds) {
  if (IsValid())
    counter_ =
        impl::SaturatingAdd(counter_, impl::TruncateToCount(seconds * rate_.GetInversionValue()));
}

void VideoPosition::SubtractSeconds(double seconds) {
  if (IsValid())
    counter_ = impl::SaturatingSubtract(counter_,
                                        impl::TruncateToCount(seconds * rate_.GetInversionValue()));
}

bool VideoPosition::Set(const AudioPosition& audio) {
  return IsValid() &&
         Convert(audio.GetSampleCounter(), AudioUnit(audio), rate_, ratio::kDown, counter_);
}

bool VideoPosition::Set(const VideoPosition& other) {
  if (!IsValid() || !other.IsValid()) return false;
  // At the same rate the counter carries over as it is, with no conversion that could fail.
  if (rate_ == other.rate_) {
    counter_ = other.counter_;
    return true;
  }
  return Convert(other.counter_, other.rate_, rate_, ratio::kDown, counter_);
}

VideoPosition& VideoPosition::operator+=(const VideoPosition& other) {
  if (!IsValid() || !other.IsValid() || !other.counter_) return *this;
  FrameCounter amount = other.counter_;
  // `amount` already holds the other counter, which is right for equal rates; Convert runs only
  // when they differ, and its failure skips the addition.
  if (rate_ == other.rate_ || Convert(other.counter_, other.rate_, rate_, ratio::kDown, amount))
    counter_ = impl::SaturatingAdd(counter_, amount);
  return *this;
}

VideoPosition& VideoPosition::operator-=(const VideoPosition& other) {
  if (!IsValid() || !other.IsValid() || !other.counter_) return *this;
  FrameCounter amount = other.counter_;
  // Rounding the amount up rounds the difference down: 10 frames at {1, 25} minus 1 frame at {1,
  // 50} takes off 1 for 0.5 and leaves 9, the floor of 9.5.
  if (rate_ == other.rate_ || Convert(other.counter_, other.rate_, rate_, ratio::kUp, amount))
    counter_ = impl::SaturatingSubtract(counter_, amount);
  return *this;
}

VideoPosition& VideoPosition::operator+=(const AudioPosition& audio) {
  FrameCounter amount = 0;
  if (IsValid() && audio.GetSampleCounter() &&
      Convert(audio.GetSampleCounter(), AudioUnit(audio), rate_, ratio::kDown, amount))
    counter_ = impl::SaturatingAdd(counter_, amount);
  return *this;
}

// Audio amounts are rounded down here too, unlike video ones: 960 samples at 48000 Hz are half a
// frame at {1, 25}, so 10 stays 10.
VideoPosition& VideoPosition::operator-=(const AudioPosition& audio) {
  FrameCounter amount = 0;
  if (IsValid() && audio.GetSampleCounter() &&
      Convert(audio.GetSampleCounter(), AudioUnit(audio), rate_, ratio::kDown, amount))
    counter_ = impl::SaturatingSubtract(counter_, amount);
  return *this;
}

// No validity check is needed: the rate is copied, so an unset position stays unset.
VideoPosition VideoPosition::operator+(FrameCounter frames) const {
  return {impl::SaturatingAdd(counter_, frames), rate_};
}

VideoPosition VideoPosition::operator-(FrameCounter frames) const {
  return {impl::SaturatingSubtract(counter_, frames), rate_};
}

VideoPosition VideoPosition::operator+(const VideoPosition& other) const {
  if (!IsValid() || !other.IsValid()) return {};
  FrameCounter amount = other.counter_;
  if (rate_ != other.rate_ && !Convert(other.counter_, other.rate_, rate_, ratio::kDown, amount))
    return {};
  return {impl::SaturatingAdd(counter_, amount), rate_};
}

VideoPosition VideoPosition::operator-(const VideoPosition& other) const {
  if (!IsValid() || !other.IsValid()) return {};
  FrameCounter amount = other.counter_;
  // Rounds up as the compound minus does, so both forms give the same count whenever the
  // conversion fits.
  if (rate_ != other.rate_ && !Convert(other.counter_, other.rate_, rate_, ratio::kUp, amount))
    return {};
  return {impl::SaturatingSubtract(counter_, amount), rate_};
}

VideoPosition VideoPosition::operator+(const AudioPosition& audio) const {
  // An unset audio position makes the result unset even when its count is 0, whereas the compound
  // form ignores a zero count.
  if (!IsValid() || !audio.IsValid()) return {};
  FrameCounter amount = 0;
  if (!Convert(audio.GetSampleCounter(), AudioUnit(audio), rate_, ratio::kDown, amount)) return {};
  return {impl::SaturatingAdd(counter_, amount), rate_};
}

VideoPosition VideoPosition::operator-(const AudioPosition& audio) const {
  if (!IsValid() || !audio.IsValid()) return {};
  FrameCounter amount = 0;
  if (!Convert(audio.GetSampleCounter(), AudioUnit(audio), rate_, ratio::kDown, amount)) return {};
  return {impl::SaturatingSubtract(counter_, amount), rate_};
}

bool VideoPosition::operator==(const VideoPosition& other) const {
  if (!IsValid() || !other.IsValid()) return !IsValid() && !other.IsValid();
  // Different terms can still mean the same rate; {1, 25} and {2, 50} go on to CompareTimes, where
  // equal counters compare equal.
  if (rate_.numerator == other.rate_.numerator && rate_.denominator == other.rate_.denominator)
    return counter_ == other.counter_;
  return impl::CompareTimes(counter_, rate_, other.counter_, other.rate_) == 0;
}

bool VideoPosition::operator<(const VideoPosition& other) const {
  if (!IsValid() || !other.IsValid()) return false;
  if (rate_ == other.rate_) return counter_ < other.counter_;
  return impl::CompareTimes(counter_, rate_, other.counter_, other.rate_) < 0;
}

bool VideoPosition::operator>(const VideoPosition& other) const { return other < *this; }

// Mixed comparisons are left to AudioPosition with the operands swapped, which turns < into > and
// back. Its operators must not call these in turn, or the recursion would never end.
bool VideoPosition::operator==(const AudioPosition& audio) const { return audio == *this; }

bool VideoPosition::operator<(const AudioPosition& audio) const { return audio > *this; }

bool VideoPosition::operator>(const AudioPosition& audio) const { return audio < *this; }

void VideoPosition::GetToJson(JSON::Value& v) const {
  v.Clear();
  v.SetTypeObject();
  v[L"pos"] = static_cast<long long>(counter_);
  rate_.GetToJson(v[L"FP"]);
}

bool VideoPosition::SetFromJson(const JSON::Value& v) {
  // The counter is replaced before the rate is looked up, so a missing "FP" leaves the new counter
  // beside the old rate. A caller that must keep its position on failure should read into a copy.
  counter_ = v.TryGet<long long>(L"pos", 0);
  const JSON::Value* rate = v.Find(L"FP");  // raises on a value that is not an object
  return rate != nullptr && rate_.SetFromJson(*rate);
}

}  // namespace media
