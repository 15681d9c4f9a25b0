/*
 * Keeps log records in memory so that tests can inspect them, and swaps a small environment with
 * that log in for the current one. The LogRecord, LogBacktrace and LogRecordDirect overloads turn
 * their text into a wide string and pass it to Take, which filters by level and appends. One mutex
 * guards records, level and stream switches, so several threads may log while a test reads.
 * ScopedTestEnvironment installs the environment when constructed and puts the previous one back
 * when destroyed.
 */
#include "base/test_environment.h"

#include "base/text.h"

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<CapturingDebugLog::Record> CapturingDebugLog::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::vector<std::wstring> CapturingDebugLog::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::wstring> texts;
  for (auto const& record : records_) texts.push_back(record.text);
  return texts;
}

void CapturingDebugLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

void CapturingDebugLog::SetLogLevel(int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

int CapturingDebugLog::GetLogLevel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

// Must not lock here: GetLogStreamState takes the same mutex, and a std::mutex can't be locked
// twice by one thread.
bool CapturingDebugLog::IsLogEnabled(std::wstring const& id) { return GetLogStreamState(id) == 2; }

// 2 means enabled, 1 known but disabled, and 0 an id that SetLogEnabled has never seen.
int CapturingDebugLog::GetLogStreamState(std::wstring const& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto const& [streamId, enabled] : streams_)
    if (streamId == id) return enabled ? 2 : 1;
  return 0;
}

// Updates the entry if the id exists and adds it otherwise, so each id is held once. The result is
// true either way.
bool CapturingDebugLog::SetLogEnabled(std::wstring const& id, bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& stream : streams_) {
    if (stream.first != id) continue;
    stream.second = enabled;
    return true;
  }
  streams_.emplace_back(id, enabled);
  return true;
}

// Records with kNoLevel skip the level check; others are dropped silently if IsLevelTaken refuses
// them. The stream switches play no part here.
void CapturingDebugLog::Take(std::wstring text, int level, Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (level != kNoLevel && !IsLevelTaken(level_, level)) return;
  records_.push_back({std::move(text), level, kind});
}

void CapturingDebugLog::LogRecord(std::string_view const& text) {
  Take(text::UTF8_UTF16(text), kNoLevel, Kind::Record);
}
void CapturingDebugLog::LogRecord(std::wstring_view const& text) {
  Take(std::wstring(text), kNoLevel, Kind::Record);
}
void CapturingDebugLog::LogRecord(std::wstring&& text) { Take(std::move(text), kNoLevel, Kind::Record); }
// Joins the parts with ": " and leaves out null or empty ones: "Net", "" and "up" become "Net:
// up". If nothing remains, an empty record is still stored.
void CapturingDebugLog::LogRecord(wchar_t const* id, wchar_t const* subId,
                                  wchar_t const* message) {
  std::wstring line;
  for (wchar_t const* part : {id, subId, message}) {
    if (!part || !*part) continue;
    if (!line.empty()) line += L": ";
    line += part;
  }
  Take(std::move(line), kNoLevel, Kind::Record);
}
void CapturingDebugLog::LogRecord(std::string_view const& text, int level) {
  Take(text::UTF8_UTF16(text), level, Kind::Record);
}
void CapturingDebugLog::LogRecord(std::wstring_view const& text, int level) {
  Take(std::wstring(text), level, Kind::Record);
}
void CapturingDebugLog::LogRecord(std::wstring&& text, int level) {
  Take(std::move(text), level, Kind::Record);
}

// A null text is stored as an empty record, so the call itself stays visible to the test.
void CapturingDebugLog::LogBacktrace(wchar_t const* text) {
  Take(text ? text : L"", kNoLevel, Kind::Backtrace);
}
void CapturingDebugLog::LogBacktrace(wchar_t const* text, unsigned length) {
  // A null text gets length 0 whatever the caller passed, so nothing is read through it. Otherwise
  // exactly `length` characters are taken, and no terminator is needed.
  Take(std::wstring(text, text ? length : 0), kNoLevel, Kind::Backtrace);
}
void CapturingDebugLog::LogBacktrace(std::wstring const& text) {
  Take(text, kNoLevel, Kind::Backtrace);
}
void CapturingDebugLog::LogBacktrace(char const* text) {
  Take(text::UTF8_UTF16(text ? text : ""), kNoLevel, Kind::Backtrace);
}
void CapturingDebugLog::LogBacktrace(char const* text, unsigned length) {
  // Here `length` counts the bytes of the UTF-8 text, not the resulting wide characters.
  Take(text::UTF8_UTF16(std::string_view(text, text ? length : 0)), kNoLevel, Kind::Backtrace);
}
void CapturingDebugLog::LogBacktrace(std::string const& text) {
  Take(text::UTF8_UTF16(text), kNoLevel, Kind::Backtrace);
}
void CapturingDebugLog::LogRecordDirect(char const* text) {
  Take(text::UTF8_UTF16(text ? text : ""), kNoLevel, Kind::Direct);
}
void CapturingDebugLog::LogRecordDirect(char const* text, unsigned length) {
  Take(text::UTF8_UTF16(std::string_view(text, text ? length : 0)), kNoLevel, Kind::Direct);
}

namespace {

// Offers only a log and a working path. The stack trace logger and the usage counter manager are
// null, and so is the log if none was passed in, so code run under it has to cope with null
// services.
class TestEnvironment final : public IEnvironment {
 public:
  TestEnvironment(std::shared_ptr<IDebugLog> log, std::wstring workingPath)
      : log_(std::move(log)), workingPath_(std::move(workingPath)) {}
  std::shared_ptr<IDebugLog> DebugLog() override { return log_; }
  std::shared_ptr<IStackTraceLogger> StackTraceLogger() override { return nullptr; }
  std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() override { return nullptr; }
  std::wstring const& GetWorkingPath() const override { return workingPath_; }

 private:
  std::shared_ptr<IDebugLog> log_;
  std::wstring workingPath_;
};

}  // namespace

// The capturing log is created in both cases but handed to the environment only for WithLog::Yes.
// With any other value, code asking for DebugLog() gets null and its records don't reach log_.
ScopedTestEnvironment::ScopedTestEnvironment(WithLog withLog, std::wstring workingPath)
    : log_(std::make_shared<CapturingDebugLog>()) {
  std::shared_ptr<IDebugLog> installed;
  if (withLog == WithLog::Yes) installed = log_;
  // The environment that was active is kept in previous_ until the destructor.
  previous_ = Environment::Exchange(
      std::make_unique<TestEnvironment>(std::move(installed), std::move(workingPath)));
}

// Nested scopes have to end in reverse order of their creation, or an outer environment would be
// replaced by one that should already be gone.
ScopedTestEnvironment::~ScopedTestEnvironment() { Environment::Exchange(std::move(previous_)); }
