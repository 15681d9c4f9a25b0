/*
 * Represents a point in time as a sample count at a sample rate, and sets, reads, shifts, compares
 * and stores it. Times in other units, including video positions, pass through Convert or
 * CompareTimes, with each unit given as a fraction of a second. A rate of 0 marks a position
 * without a time base, which the operations between positions treat as a special case. Results
 * keep the rate of the left operand, and sums and differences of counts saturate instead of
 * wrapping. Conversions into samples mostly round down while reads in milliseconds and
 * microseconds round up, so values set and read back agree at usual rates.
 */
#include "media/buffer/audio_position.h"

#include "base/json/json_value.h"
#include "base/time/ratio.h"
#include "media/buffer/video_position.h"
#include "media/internal/position_math.h"

namespace media {
namespace {

using impl::Convert;
using impl::kMicrosecond;
using impl::kMillisecond;
using ratio::NaturalRatio32;

// Length of one sample in seconds, for example 1/48000. A rate of 0 gives a zero denominator,
// which is why many callers test the rate first.
NaturalRatio32 SampleUnit(unsigned int rate) { return {1, rate}; }

// A failed conversion gives 0, which the caller cannot tell from a true zero. Rounding up undoes
// the rounding down of the setters: 1 ms at 44100 is 44.1 samples, stored as 44, and 44 samples
// are 0.998 ms, read as 1.
long long ConvertOrZero(SampleCounter count, const NaturalRatio32& from, const NaturalRatio32& to) {
  SampleCounter out = 0;
  return Convert(count, from, to, ratio::kUp, out) ? out : 0;
}

}  // namespace

// Moves the count toward zero to a multiple of `step`, because the remainder has the sign of the
// count: with step 480, 1000 becomes 960 and -1000 becomes -960. Step 0 is refused, as it would
// divide by zero.
bool AudioPosition::Quantify(unsigned int step) {
  if (step == 0) return false;
  count_ -= count_ % static_cast<std::int64_t>(step);
  return true;
}

AudioPosition AudioPosition::FromSeconds(unsigned int rate, double seconds) {
  return {rate ? impl::TruncateToCount(static_cast<double>(rate) * seconds) : 0, rate};
}

// The rate must be in place before SetMillisecs runs, since that converts into the position's own
// rate.
AudioPosition AudioPosition::FromMillisecs(unsigned int rate, long long ms) {
  AudioPosition position(0, rate);
  position.SetMillisecs(ms);
  return position;
}

AudioPosition AudioPosition::FromMicrosecs(unsigned int rate, long long us) {
  AudioPosition position(0, rate);
  position.SetMicrosecs(us);
  return position;
}

double AudioPosition::GetSeconds() const {
  return rate_ ? static_cast<double>(count_) / static_cast<double>(rate_) : 0.0;
}

long long AudioPosition::GetMillisecs() const {
  return ConvertOrZero(count_, SampleUnit(rate_), kMillisecond);
}

long long AudioPosition::GetMicrosecs() const {
  return ConvertOrZero(count_, SampleUnit(rate_), kMicrosecond);
}

// Changes the count and keeps the rate; without a rate there is nothing to convert into, and the
// count stays untouched.
bool AudioPosition::SetSeconds(double seconds) {
  if (!rate_) return false;
  count_ = impl::TruncateToCount(static_cast<double>(rate_) * seconds);
  return true;
}

bool AudioPosition::SetMillisecs(long long ms) {
  return Convert(ms, kMillisecond, SampleUnit(rate_), ratio::kDown, count_);
}

bool AudioPosition::SetMicrosecs(long long us) {
  return Convert(us, kMicrosecond, SampleUnit(rate_), ratio::kDown, count_);
}

// Takes over the other's time, not its rate: 441 samples at 44100 become 480 in a position at
// 48000. Equal rates copy the count directly, which needs no rounding and cannot fail.
bool AudioPosition::Set(const AudioPosition& other) {
  if (!rate_ || !other.rate_) return false;
  if (rate_ == other.rate_) {
    count_ = other.count_;
    return true;
  }
  return Convert(other.count_, SampleUnit(other.rate_), SampleUnit(rate_), ratio::kDown, count_);
}

// The video's frame rate value goes in where SampleUnit gives seconds per sample, so it acts as
// the length of one frame. With a length of 1/25, 10 frames are 19200 samples at 48000.
bool AudioPosition::Set(const VideoPosition& video) {
  return video.IsValid() && Convert(video.GetFrameCounter(), video.GetFrameRate(),
                                    SampleUnit(rate_), ratio::kDown, count_);
}

// If either rate is 0 or the conversion fails, the left side stays as it is, whereas the binary +
// returns a default position in those cases.
AudioPosition& AudioPosition::operator+=(const AudioPosition& other) {
  SampleCounter amount = 0;
  if (rate_ && other.rate_ && other.count_ &&
      Convert(other.count_, SampleUnit(other.rate_), SampleUnit(rate_), ratio::kDown, amount))
    count_ = impl::SaturatingAdd(count_, amount);
  return *this;
}

// The amount is rounded up here but down in +=. One sample at 44100 is 1.09 samples at 48000, so
// += adds 1 and -= takes away 2; adding and then subtracting the same value can end one sample
// lower.
AudioPosition& AudioPosition::operator-=(const AudioPosition& other) {
  SampleCounter amount = 0;
  if (rate_ && other.rate_ && other.count_ &&
      Convert(other.count_, SampleUnit(other.rate_), SampleUnit(rate_), ratio::kUp, amount))
    count_ = impl::SaturatingSubtract(count_, amount);
  return *this;
}

AudioPosition& AudioPosition::operator+=(const VideoPosition& video) {
  SampleCounter amount = 0;
  if (rate_ && video.IsValid() && video.GetFrameCounter() &&
      Convert(video.GetFrameCounter(), video.GetFrameRate(), SampleUnit(rate_), ratio::kDown,
              amount))
    count_ = impl::SaturatingAdd(count_, amount);
  return *this;
}

AudioPosition& AudioPosition::operator-=(const VideoPosition& video) {
  SampleCounter amount = 0;
  if (rate_ && video.IsValid() && video.GetFrameCounter() &&
      Convert(video.GetFrameCounter(), video.GetFrameRate(), SampleUnit(rate_), ratio::kUp, amount))
    count_ = impl::SaturatingSubtract(count_, amount);
  return *this;
}

AudioPosition AudioPosition::operator+(const AudioPosition& other) const {
  if (!rate_ || !other.rate_) return {};
  SampleCounter amount = 0;
  if (!Convert(other.count_, SampleUnit(other.rate_), SampleUnit(rate_), ratio::kDown, amount))
    return {};
  return {impl::SaturatingAdd(count_, amount), rate_};
}

// Rounds the amount down, unlike -=, so across different rates the two forms can differ by one
// sample.
AudioPosition AudioPosition::operator-(const AudioPosition& other) const {
  if (!rate_ || !other.rate_) return {};
  SampleCounter amount = 0;
  if (!Convert(other.count_, SampleUnit(other.rate_), SampleUnit(rate_), ratio::kDown, amount))
    return {};
  return {impl::SaturatingSubtract(count_, amount), rate_};
}

AudioPosition AudioPosition::operator+(const VideoPosition& video) const {
  if (!rate_ || !video.IsValid()) return {};
  SampleCounter amount = 0;
  if (!Convert(video.GetFrameCounter(), video.GetFrameRate(), SampleUnit(rate_), ratio::kDown,
               amount))
    return {};
  return {impl::SaturatingAdd(count_, amount), rate_};
}

AudioPosition AudioPosition::operator-(const VideoPosition& video) const {
  if (!rate_ || !video.IsValid()) return {};
  SampleCounter amount = 0;
  if (!Convert(video.GetFrameCounter(), video.GetFrameRate(), SampleUnit(rate_), ratio::kDown,
               amount))
    return {};
  return {impl::SaturatingSubtract(count_, amount), rate_};
}

// `frames` counts in this position's own rate, so nothing is converted and the rate is not tested;
// a position with rate 0 still moves its count and keeps rate 0.
AudioPosition AudioPosition::operator+(SampleCounter frames) const {
  return {impl::SaturatingAdd(count_, frames), rate_};
}

AudioPosition AudioPosition::operator-(SampleCounter frames) const {
  return {impl::SaturatingSubtract(count_, frames), rate_};
}

// Each call truncates to whole samples before adding, so small steps lose their fractions: at
// 44100, ten steps of 0.0001 s add 4 samples each, 40 in all, while one step of 0.001 s adds 44.
void AudioPosition::AddSeconds(double seconds) {
  if (rate_)
    count_ =
        impl::SaturatingAdd(count_, impl::TruncateToCount(static_cast<double>(rate_) * seconds));
}

void AudioPosition::SubtractSeconds(double seconds) {
  if (rate_)
    count_ = impl::SaturatingSubtract(count_,
                                      impl::TruncateToCount(static_cast<double>(rate_) * seconds));
}

// Two positions without a rate are equal whatever their counts, and one without a rate never
// equals one with a rate. Different rates compare as times, so 441 at 44100 equals 480 at 48000.
bool AudioPosition::operator==(const AudioPosition& other) const {
  if (!rate_ || !other.rate_) return !rate_ && !other.rate_;
  if (rate_ == other.rate_) return count_ == other.count_;
  return impl::CompareTimes(count_, SampleUnit(rate_), other.count_, SampleUnit(other.rate_)) == 0;
}

// A position without a rate is neither less nor greater than any other. Keep such positions out of
// sorted containers, where they would break the ordering.
bool AudioPosition::operator<(const AudioPosition& other) const {
  if (!rate_ || !other.rate_) return false;
  if (rate_ == other.rate_) return count_ < other.count_;
  return impl::CompareTimes(count_, SampleUnit(rate_), other.count_, SampleUnit(other.rate_)) < 0;
}

bool AudioPosition::operator>(const AudioPosition& other) const { return other < *this; }

// Follows the same rule across types: an invalid video position equals an audio position without a
// rate, and nothing else.
bool AudioPosition::operator==(const VideoPosition& video) const {
  if (!video.IsValid()) return !rate_;
  if (!rate_) return false;
  return impl::CompareTimes(count_, SampleUnit(rate_), video.GetFrameCounter(),
                            video.GetFrameRate()) == 0;
}

bool AudioPosition::operator<(const VideoPosition& video) const {
  return rate_ && video.IsValid() &&
         impl::CompareTimes(count_, SampleUnit(rate_), video.GetFrameCounter(),
                            video.GetFrameRate()) < 0;
}

bool AudioPosition::operator>(const VideoPosition& video) const {
  return rate_ && video.IsValid() &&
         impl::CompareTimes(count_, SampleUnit(rate_), video.GetFrameCounter(),
                            video.GetFrameRate()) > 0;
}

void AudioPosition::GetToJson(JSON::Value& v) const {
  v.Clear();
  v.SetTypeObject();
  // The cast matches the long long that SetFromJson asks for under the same key.
  v[L"pos"] = static_cast<long long>(count_);
  v[L"Fs"] = rate_;
}

// Both members are overwritten before the result is known, so false leaves a position with rate 0,
// not the former one. A missing key counts as 0, so leaving out the rate fails while leaving out
// the count means sample 0.
bool AudioPosition::SetFromJson(const JSON::Value& v) {
  count_ = v.TryGet<long long>(L"pos", 0);
  rate_ = v.TryGet<unsigned int>(L"Fs", 0);
  return rate_ != 0;
}

}  // namespace media
