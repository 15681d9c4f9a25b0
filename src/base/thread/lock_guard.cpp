/*
 * Turns the clock readings of a lock guard or a scope timer into one log record once the measured
 * span reaches its threshold. A guard's report takes one of two paths: on a thread with realtime
 * notes the raw readings and pointers are packed into a note and formatted later by
 * FormatReportNote, otherwise the text is built and logged at once. Both paths end in ReportText,
 * so their records read alike. The duration report has only the direct path.
 */
#include "base/thread/lock_guard.h"

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/thread/realtime_notes.h"

std::atomic<bool> DbgLockGuardImpl::LoggingIsOn{true};

namespace {

int Ms(std::uint64_t ticks) { return static_cast<int>(hrt::GetMillisecsByClockTicks(ticks)); }

std::wstring ReportText(wchar_t const* mutexName, wchar_t const* label,
                        DbgLockGuardImpl::Times const& times, char const* method, char const* file,
                        int line) {
  // The total spans waiting, owning and releasing. Readings at 0, 3, 10 and 11 ms give Total=11
  // Waiting=3 Owning=7 Release=1.
  std::uint64_t const total = times.afterRelease - times.requested;
  std::wstring text = wstring_format(
      L"LOCK: %ls %ls: Total=%d Waiting=%d Owning=%d Release=%d", mutexName ? mutexName : L"",
      label ? label : L"", Ms(total), Ms(times.acquired - times.requested),
      Ms(times.beforeRelease - times.acquired), Ms(times.afterRelease - times.beforeRelease));
  // The location needs all three parts; a guard that adopted a held mutex passes none and gets the
  // short record.
  if (method && file && line > 0) {
    text += wstring_format(L" Method=%ls File=%ls Line=%d", text::UTF8_UTF16(method).c_str(),
                           text::UTF8_UTF16(file).c_str(), line);
  }
  return text;
}

// The report of a thread with realtime notes, made on the notes' writer:
// the name copied (the mutex may be gone by then), the label, method and
// file as the literals they are, the four clock readings.
void FormatReportNote(os::RealtimeNote const& note, std::wstring& out) {
  // The slots must be read in the order Report fills them: a change on one side needs the same
  // change on the other.
  DbgLockGuardImpl::Times times;
  times.requested = static_cast<std::uint64_t>(note.numbers[0]);
  times.acquired = static_cast<std::uint64_t>(note.numbers[1]);
  times.beforeRelease = static_cast<std::uint64_t>(note.numbers[2]);
  times.afterRelease = static_cast<std::uint64_t>(note.numbers[3]);
  out = ReportText(note.text, note.words[0], times, note.narrow[0], note.narrow[1],
                   static_cast<int>(note.numbers[4]));
}

}  // namespace

void DbgLockGuardImpl::Report(wchar_t const* mutexName, wchar_t const* label, Times const& times,
                              std::uint32_t thresholdMs, char const* method, char const* file,
                              int line) {
  std::uint64_t const total = times.afterRelease - times.requested;
  // Compared in ticks, so a quick lock costs no text formatting; a total equal to the threshold is
  // reported.
  if (total < hrt::GetClockTicksByMillisecs(thresholdMs) || !IsLoggingOn()) return;
  if (os::RealtimeNotes* const notes = os::ThreadRealtimeNotes()) {
    os::RealtimeNote note;
    note.format = &FormatReportNote;
    note.SetText(mutexName ? mutexName : L"");
    note.words[0] = label;
    note.narrow[0] = method;
    note.narrow[1] = file;
    note.numbers[0] = static_cast<std::int64_t>(times.requested);
    note.numbers[1] = static_cast<std::int64_t>(times.acquired);
    note.numbers[2] = static_cast<std::int64_t>(times.beforeRelease);
    note.numbers[3] = static_cast<std::int64_t>(times.afterRelease);
    note.numbers[4] = line;
    (void)notes->Post(note);
    // Leaves whatever Post answered: the path below would format and allocate on the realtime
    // thread.
    return;
  }
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return;
  log->LogRecord(std::wstring_view(ReportText(mutexName, label, times, method, file, line)));
}

void DbgDuration::Report(std::uint64_t elapsed, std::uint32_t thresholdMs, wchar_t const* label) {
  // Multiplying before dividing keeps the fraction of a tick rate that is no multiple of 1000. At
  // 1000000 ticks a second, 5 ms is 5000 ticks.
  if (elapsed < thresholdMs * hrt::GetClockFreq() / 1000) return;
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return;
  std::wstring const text =
      wstring_format(L"DURATION: %d ms : %ls",
                     static_cast<int>(elapsed * 1000 / hrt::GetClockFreq()), label ? label : L"");
  log->LogRecord(std::wstring_view(text), 0);
}
