/*
 * Turns the record forms of a debug log into one wide string each and hands it to Take, which the
 * derived log supplies. Narrow text is converted from UTF-8 on the way. Forms that carry a level
 * pass through TakeIfLevel first; the others send kNoLevel and skip that check, as backtraces and
 * direct records do.
 */
#include "base/core/simple_environment.h"

#include "base/text/text.h"

namespace {

// A null pointer gives an empty string whatever length came with it.
std::wstring Wide(char const* text, std::size_t length) {
  return text ? text::UTF8_UTF16(std::string_view(text, length)) : std::wstring();
}

std::wstring Wide(char const* text) { return text::UTF8_UTF16(text ? text : ""); }

}  // namespace

// Callers have already built the string, so a refused record still costs its conversion or copy.
void SimpleDebugLog::TakeIfLevel(std::wstring text, int level) {
  if (IsLevelTaken(level_.load(), level)) Take(std::move(text), level, Kind::Record);
}

void SimpleDebugLog::LogRecord(std::string_view const& text) {
  Take(text::UTF8_UTF16(text), kNoLevel, Kind::Record);
}
void SimpleDebugLog::LogRecord(std::wstring_view const& text) {
  Take(std::wstring(text), kNoLevel, Kind::Record);
}
void SimpleDebugLog::LogRecord(std::wstring&& text) {
  Take(std::move(text), kNoLevel, Kind::Record);
}
void SimpleDebugLog::LogRecord(wchar_t const* id, wchar_t const* subId, wchar_t const* message) {
  std::wstring line;
  for (wchar_t const* part : {id, subId, message}) {
    // Null and empty parts vanish together with their separator: "net", null, "down" gives "net:
    // down". If nothing is left, an empty record is still taken.
    if (!part || !*part) continue;
    if (!line.empty()) line += L": ";
    line += part;
  }
  Take(std::move(line), kNoLevel, Kind::Record);
}
void SimpleDebugLog::LogRecord(std::string_view const& text, int level) {
  TakeIfLevel(text::UTF8_UTF16(text), level);
}
void SimpleDebugLog::LogRecord(std::wstring_view const& text, int level) {
  TakeIfLevel(std::wstring(text), level);
}
void SimpleDebugLog::LogRecord(std::wstring&& text, int level) {
  TakeIfLevel(std::move(text), level);
}

void SimpleDebugLog::LogBacktrace(wchar_t const* text) {
  Take(text ? text : L"", kNoLevel, Kind::Backtrace);
}
void SimpleDebugLog::LogBacktrace(wchar_t const* text, unsigned length) {
  // A null text is paired with length 0, so nothing is read through it.
  Take(std::wstring(text, text ? length : 0), kNoLevel, Kind::Backtrace);
}
void SimpleDebugLog::LogBacktrace(std::wstring const& text) {
  Take(text, kNoLevel, Kind::Backtrace);
}
void SimpleDebugLog::LogBacktrace(char const* text) { Take(Wide(text), kNoLevel, Kind::Backtrace); }
void SimpleDebugLog::LogBacktrace(char const* text, unsigned length) {
  Take(Wide(text, length), kNoLevel, Kind::Backtrace);
}
void SimpleDebugLog::LogBacktrace(std::string const& text) {
  Take(text::UTF8_UTF16(text), kNoLevel, Kind::Backtrace);
}
void SimpleDebugLog::LogRecordDirect(char const* text) { Take(Wide(text), kNoLevel, Kind::Direct); }
void SimpleDebugLog::LogRecordDirect(char const* text, unsigned length) {
  Take(Wide(text, length), kNoLevel, Kind::Direct);
}
