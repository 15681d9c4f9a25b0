#pragma once
// A diagnostic of the order of delivered buffers: each check compares the
// positions (in seconds) of two successive buffers and writes one debug-log
// line when they do not increase:
//   PTS checker: <name>: Non-monotonic successive PTS detected:
//   audio.PTS1=3.000000, audio.PTS2=2.500000; <subject>
// Buffers are never changed; the caller gets the verdict. Two buffers of
// one kind must strictly increase; an audio buffer and a video buffer may
// share a time. A position that cannot be read counts as not-a-number and
// always fails.
//
// Thread contract: any thread (the checker does not change after
// construction).

#include <memory>
#include <string>

#include "media/buffer/audio_buffer.h"
#include "media/video/media_buffer.h"
#include "media/video/video_buffer.h"

class IDebugLog;

namespace media {

class BufferPtsChecker {
 public:
  // A null narrow text is refused (std::logic_error); a null wide text
  // counts as empty.
  BufferPtsChecker(const char* name, const char* subject);
  BufferPtsChecker(const wchar_t* name, const wchar_t* subject);
  BufferPtsChecker(std::string name, std::string subject);
  BufferPtsChecker(const std::wstring& name, const std::wstring& subject);
  virtual ~BufferPtsChecker();

  bool CheckThatPts1LessThanPts2(const AudioBuffer& first, const AudioBuffer& second) const;
  bool CheckThatPts1LessThanPts2(const VideoBuffer& first, const VideoBuffer& second) const;
  bool CheckThatPts1LessThanPts2(const AudioBuffer& first, const VideoBuffer& second) const;
  bool CheckThatPts1LessThanPts2(const VideoBuffer& first, const AudioBuffer& second) const;
  // Two audio buffers when both carry one, else two video buffers, else
  // audio against video (either order); anything else passes.
  bool CheckThatPts1LessThanPts2(const MediaBuffer& first, const MediaBuffer& second) const;

 private:
  bool _MakeMonoCheckAndLogViolation(double pts1, double pts2, const char* kind1, const char* kind2,
                                     bool strict, bool sameBuffer) const;

  std::string name_;
  std::string subject_;
  std::shared_ptr<IDebugLog> debugLog_;
};

}  // namespace media
