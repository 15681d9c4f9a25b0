/*
 * Formats the board layer's messages into fixed buffers and hands them to the process debug log.
 * LogRecordF and LogLevelF share Emit, and LogError builds on LogRecordF, while LogErrorAndExit
 * goes straight to the log's direct call because the process ends right after.
 */
#include "board/platform/board_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/core/environment.h"

namespace board {

namespace {

void Emit(bool withLevel, int level, char const* format, va_list arguments) {
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return;
  char text[512];
  // Returns the untruncated length, so the view is measured with strlen instead: a 600-character
  // message returns 600, but only 511 characters are in the buffer.
  int const length = std::vsnprintf(text, sizeof(text), format, arguments);
  if (length < 0) return;
  std::string_view const record(text, std::strlen(text));
  if (withLevel)
    log->LogRecord(record, level);
  else
    log->LogRecord(record);
}

}  // namespace

void LogRecordF(char const* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Emit(false, 0, format, arguments);
  va_end(arguments);
}

void LogLevelF(int level, char const* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Emit(true, level, format, arguments);
  va_end(arguments);
}

namespace {

// The GNU strerror_r answers a pointer that may or may not be the buffer.
char const* ErrorText(int errorNumber, char (&buffer)[128]) {
  return strerror_r(errorNumber, buffer, sizeof(buffer));
}

}  // namespace

void LogError(char const* text, int errorNumber) {
  char buffer[128];
  LogRecordF("%s: %s", text, ErrorText(errorNumber, buffer));
}

void LogErrorAndExit(int status, char const* text, int errorNumber) {
  // Without a log the message is dropped, but the process still exits.
  if (std::shared_ptr<IDebugLog> const log = ProcessDebugLog()) {
    char buffer[128];
    char record[512];
    std::snprintf(record, sizeof(record), "%s: %s", text, ErrorText(errorNumber, buffer));
    log->LogRecordDirect(record);
  }
  // Runs exit handlers and static destructors before the process ends.
  std::exit(status);
}

}  // namespace board
