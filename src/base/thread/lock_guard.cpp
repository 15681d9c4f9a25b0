#include "base/thread/lock_guard.h"

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"

std::atomic<bool> DbgLockGuardImpl::LoggingIsOn{true};

namespace {

int Ms(std::uint64_t ticks) { return static_cast<int>(hrt::GetMillisecsByClockTicks(ticks)); }

}  // namespace

void DbgLockGuardImpl::Report(wchar_t const* mutexName, wchar_t const* label, Times const& times,
                              std::uint32_t thresholdMs, char const* method, char const* file,
                              int line) {
  std::uint64_t const total = times.afterRelease - times.requested;
  if (total < hrt::GetClockTicksByMillisecs(thresholdMs) || !IsLoggingOn()) return;
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return;
  std::wstring text = wstring_format(
      L"LOCK: %ls %ls: Total=%d Waiting=%d Owning=%d Release=%d", mutexName ? mutexName : L"",
      label ? label : L"", Ms(total), Ms(times.acquired - times.requested),
      Ms(times.beforeRelease - times.acquired), Ms(times.afterRelease - times.beforeRelease));
  if (method && file && line > 0) {
    text += wstring_format(L" Method=%ls File=%ls Line=%d", text::UTF8_UTF16(method).c_str(),
                           text::UTF8_UTF16(file).c_str(), line);
  }
  log->LogRecord(std::wstring_view(text));
}

void DbgDuration::Report(std::uint64_t elapsed, std::uint32_t thresholdMs, wchar_t const* label) {
  if (elapsed < thresholdMs * hrt::GetClockFreq() / 1000) return;
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return;
  std::wstring const text =
      wstring_format(L"DURATION: %d ms : %ls",
                     static_cast<int>(elapsed * 1000 / hrt::GetClockFreq()), label ? label : L"");
  log->LogRecord(std::wstring_view(text), 0);
}
