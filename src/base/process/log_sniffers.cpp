#include "base/process/log_sniffers.h"

#include <cstdio>

#include "base/text/text.h"

std::atomic<bool> LogToConsoleSniffer::LogToConsole{true};

void LogToConsoleSniffer::OnLogRecord(std::wstring const& record) {
  if (!LogToConsole) return;
  std::string line = text::UTF16_UTF8(record);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
