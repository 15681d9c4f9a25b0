/*
 * Formats times and exceptions for statistics and log lines, coping with a process that has no
 * debug log.
 */
#include "stretch/internal/stats_text.h"

#include <ostream>

#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/time/put_time.h"

namespace Media::detail {

std::wstring LineSeparator() {
  auto log = ProcessDebugLog();
  return log ? log->lineSeparator : std::wstring(L"\r\n");
}

void PutWallTime(std::wostream& out, long long nanoseconds) {
  DateTime::PutTmTime<wchar_t> time;
  time.format = L"%T";
  // The integer division drops the fraction, which %T has no place for.
  DateTime::detail::BreakDownSeconds(nanoseconds / 1000000000, false, time.tm);
  time.ToStream(out);
}

double FramesToMs(media::SampleCounter frames, unsigned int rate) {
  // At 44100 Hz the divisor is 44, not 44.1, so 441 frames give about 10.02 ms.
  const media::SampleCounter perMs = rate / 1000;
  if (perMs == 0) return 0.0;
  return double(frames) / double(perMs);
}

void LogException(const wchar_t* format, const std::exception& e) {
  if (auto log = ProcessDebugLog())
    log->LogRecord(wstring_format(format, text::UTF8_UTF16(e.what()).c_str()), 0);
}

}  // namespace Media::detail
