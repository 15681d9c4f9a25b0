/*
 * Echoes log records to standard output as UTF-8, building each line whole first so that one
 * fwrite carries text and line feed together.
 */
#include "base/process/log_sniffers.h"

#include <cstdio>

#include "base/text/text.h"

std::atomic<bool> LogToConsoleSniffer::LogToConsole{true};

void WriteConsoleLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void LogToConsoleSniffer::OnLogRecord(std::wstring const& record) {
  if (!LogToConsole) return;
  WriteConsoleLine(text::UTF16_UTF8(record));
}
