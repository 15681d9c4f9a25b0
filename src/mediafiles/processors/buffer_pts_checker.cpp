/*
 * Reduces each pair of buffers to two positions in seconds and compares them in one shared
 * routine. The typed overloads read the positions through helpers that turn an exception into NaN,
 * then add the kind labels for the log line and say whether equal positions are a violation. The
 * MediaBuffer overload only chooses which typed overload runs. No position is remembered between
 * calls, so the caller supplies both neighbours each time.
 */
#include "mediafiles/processors/buffer_pts_checker.h"

#include <cmath>
#include <limits>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"

namespace media {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Utf8(const wchar_t* text) { return text ? text::UTF16_UTF8(text) : std::string(); }

// The reader is a parameter so that audio and video share one catch-all: an exception from a
// position getter becomes a failed check and does not reach the code that delivers the buffers.
template <class Buffer, class Read>
double Pts(const Buffer& buffer, Read read) {
  try {
    return read(buffer);
  } catch (...) {
    return kNaN;
  }
}

double AudioPts(const AudioBuffer& b) {
  return Pts(b, [](const AudioBuffer& a) { return a.GetAudioPositionSeconds(); });
}
double VideoPts(const VideoBuffer& b) {
  return Pts(b, [](const VideoBuffer& v) { return v.GetVideoPositionSeconds(); });
}

}  // namespace

BufferPtsChecker::BufferPtsChecker(const char* name, const char* subject)
    : BufferPtsChecker(std::string(name), std::string(subject)) {}

BufferPtsChecker::BufferPtsChecker(const wchar_t* name, const wchar_t* subject)
    : BufferPtsChecker(Utf8(name), Utf8(subject)) {}

BufferPtsChecker::BufferPtsChecker(const std::wstring& name, const std::wstring& subject)
    : BufferPtsChecker(text::UTF16_UTF8(name), text::UTF16_UTF8(subject)) {}

// The other constructors end here. The debug log is taken once, so later checks keep using what
// ProcessDebugLog returned at construction.
BufferPtsChecker::BufferPtsChecker(std::string name, std::string subject)
    : name_(std::move(name)), subject_(std::move(subject)), debugLog_(ProcessDebugLog()) {}

BufferPtsChecker::~BufferPtsChecker() = default;

bool BufferPtsChecker::CheckThatPts1LessThanPts2(const AudioBuffer& first,
                                                 const AudioBuffer& second) const {
  // A buffer passed as both arguments has equal positions and fails the strict comparison; the
  // address test lets the log line tell that case from two buffers with the same time.
  return _MakeMonoCheckAndLogViolation(AudioPts(first), AudioPts(second), "audio", "audio", true,
                                       &first == &second);
}

bool BufferPtsChecker::CheckThatPts1LessThanPts2(const VideoBuffer& first,
                                                 const VideoBuffer& second) const {
  return _MakeMonoCheckAndLogViolation(VideoPts(first), VideoPts(second), "video", "video", true,
                                       &first == &second);
}

bool BufferPtsChecker::CheckThatPts1LessThanPts2(const AudioBuffer& first,
                                                 const VideoBuffer& second) const {
  // Not strict: audio at 2.0 followed by video at 2.0 passes, while two audio buffers at 2.0 fail.
  return _MakeMonoCheckAndLogViolation(AudioPts(first), VideoPts(second), "audio", "video", false,
                                       false);
}

bool BufferPtsChecker::CheckThatPts1LessThanPts2(const VideoBuffer& first,
                                                 const AudioBuffer& second) const {
  return _MakeMonoCheckAndLogViolation(VideoPts(first), AudioPts(second), "video", "audio", false,
                                       false);
}

bool BufferPtsChecker::CheckThatPts1LessThanPts2(const MediaBuffer& first,
                                                 const MediaBuffer& second) const {
  // The first matching pair decides alone: when both buffers carry audio and video, only the audio
  // positions are compared and video out of order goes unreported.
  if (first.audio && second.audio) return CheckThatPts1LessThanPts2(*first.audio, *second.audio);
  if (first.video && second.video) return CheckThatPts1LessThanPts2(*first.video, *second.video);
  if (first.audio && second.video) return CheckThatPts1LessThanPts2(*first.audio, *second.video);
  if (first.video && second.audio) return CheckThatPts1LessThanPts2(*first.video, *second.audio);
  return true;
}

bool BufferPtsChecker::_MakeMonoCheckAndLogViolation(double pts1, double pts2, const char* kind1,
                                                     const char* kind2, bool strict,
                                                     bool sameBuffer) const {
  // NaN compares false either way, so it always fails.
  if (strict ? pts1 < pts2 : pts1 <= pts2) return true;
  // Without a log the violation is still returned to the caller.
  if (debugLog_) {
    debugLog_->LogRecord(string_format(
        "PTS checker: %s: Non-monotonic successive PTS detected: %s.PTS1=%.6f, %s.PTS2=%.6f; %s%s",
        name_.c_str(), kind1, pts1, kind2, pts2, sameBuffer ? "same buffer; " : "",
        subject_.c_str()));
  }
  return false;
}

}  // namespace media
