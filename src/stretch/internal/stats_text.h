#pragma once
// What the stretch buffers and the RTP metrics objects share when they
// write statistics texts and log lines.
// Thread contract: any thread.

#include <exception>
#include <iosfwd>
#include <string>

#include "media/buffer/sample_counter.h"

namespace Media::detail {

// The debug log's line separator ("\r\n" without a log).
std::wstring LineSeparator();

// A wall-clock time in nanoseconds since 1970 as local "%T"; 0 shows the
// local time of the epoch, as a gauge that was never set.
void PutWallTime(std::wostream& out, long long nanoseconds);

// Frames as milliseconds at `rate`: frames / (rate / 1000) in double
// precision, the divisor an integer division as the metrics always took it;
// 0 below 1000 Hz, where that divisor would be 0.
double FramesToMs(media::SampleCounter frames, unsigned int rate);

// Writes `format` (one %ls) filled with the exception's text, read as
// UTF-8, as one level-0 record.
void LogException(const wchar_t* format, const std::exception& e);

// A statistic's figures taken with reset; empty figures for a statistic
// that was not made.
template <class Stat>
auto TakeFigures(Stat* stat);

// A counter's value, read and restarted at 0 in one step; its value, or a
// gauge's; 0 for a metric that was not made.
template <class Counter>
long long TakeCount(Counter* counter);
template <class Metric>
long long ReadValue(const Metric* metric);

// Writes one record at `level` when the log takes that level; the text is
// made only then.
template <class MakeText>
void LogAtLevel(int level, MakeText&& make);

}  // namespace Media::detail

#include "stretch/internal/stats_text_impl.h"
