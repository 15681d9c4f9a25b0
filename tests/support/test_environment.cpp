/*
 * Collects log records in memory and swaps the process environment for one that can write to that
 * collection. A record arrives through Take, which appends it under the log's mutex; the readers
 * lock the same mutex and return copies, so a test can compare them while other threads still
 * write. The scope keeps its own share of the log, so Log() is valid even when the environment was
 * installed without one.
 */
#include "support/test_environment.h"

#include "base/text/text.h"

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

std::string CapturingDebugLog::Dump() const {
  // Texts() locks the mutex itself and it is not recursive, so taking it here as well would
  // deadlock.
  std::vector<std::wstring> const texts = Texts();
  std::string all = "the log, " + std::to_string(texts.size()) + " record(s):";
  for (std::wstring const& text : texts) all += "\n  " + text::UTF16_UTF8(text);
  return all;
}

void CapturingDebugLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

bool CapturingDebugLog::IsLogEnabled(std::wstring const& id) { return GetLogStreamState(id) == 2; }

int CapturingDebugLog::GetLogStreamState(std::wstring const& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // 2 is on, 1 switched off, 0 never switched.
  for (auto const& [streamId, enabled] : streams_)
    if (streamId == id) return enabled ? 2 : 1;
  return 0;
}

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

void CapturingDebugLog::SetRecordHook(std::function<void(std::wstring const&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

void CapturingDebugLog::Take(std::wstring text, int level, Kind kind) {
  // The hook runs on a copy, without the mutex, so one that blocks or reads the log does not lock
  // out other threads. Its record is not yet visible then.
  std::function<void(std::wstring const&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(text);
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back({std::move(text), level, kind});
}

ScopedTestEnvironment::ScopedTestEnvironment(WithLog withLog, std::wstring workingPath)
    : log_(std::make_shared<CapturingDebugLog>()) {
  std::shared_ptr<IDebugLog> installed;
  if (withLog == WithLog::Yes) installed = log_;
  previous_ = Environment::Exchange(
      std::make_unique<SimpleEnvironment>(std::move(installed), std::move(workingPath)));
}

ScopedTestEnvironment::~ScopedTestEnvironment() { Environment::Exchange(std::move(previous_)); }
