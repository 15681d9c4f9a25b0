#pragma once
// Two observers of the debug log: one echoes every formatted record to the
// standard output (the program's "--verbose"), the other hands every record
// to a function.
//
// Thread contract: called by the debug log's writer thread (or a caller's thread when the log is
// synchronous).

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "base/core/environment.h"

// One line on the standard output, written in one piece with its line feed
// and flushed: a record that another thread echoes there never lands inside
// it. Any thread.
void WriteConsoleLine(std::string_view text);

class LogToConsoleSniffer : public IDebugLogSniffer {
 public:
  // Silences every console sniffer at once.
  static std::atomic<bool> LogToConsole;

  LogToConsoleSniffer() = default;
  // The record in UTF-8 (it already ends with CR LF), then a line feed.
  void OnLogRecord(std::wstring const& record) override;
};

class LogToCallbackSniffer : public IDebugLogCallbackSniffer {
 public:
  explicit LogToCallbackSniffer(std::function<void(IDebugLog::LogItem const&)> const& callback)
      : callback_(callback) {}
  // Throws std::bad_function_call when made with an empty function.
  void OnLogRecord(IDebugLog::LogItem const& item) override { callback_(item); }

 private:
  std::function<void(IDebugLog::LogItem const&)> callback_;
};
