#pragma once
// Building blocks for small environments without files or threads: a debug
// log that routes every record form into one Take call, and an environment
// holding only a debug log and a working folder. The default environment
// (stderr) and the tests' capturing environment are made of them.
//
// Thread contract: any thread (the Take of a derived log must allow that too).

#include <atomic>
#include <memory>
#include <string>

#include "base/core/environment.h"

class SimpleDebugLog : public IDebugLog {
 public:
  enum class Kind { Record, Backtrace, Direct };
  using IDebugLog::LogRecord;

  void SetLogLevel(int level) override { level_.store(level); }
  int GetLogLevel() const override { return level_.load(); }
  void SetEntriesPerMinLimit(unsigned) override {}
  unsigned GetEntriesPerMinLimit() const override { return 0; }
  unsigned GetMaxDaysAlive() const override { return 0; }
  std::wstring GetLogSettingsPath() override { return {}; }

  void LogRecord(std::string_view const& text) override;
  void LogRecord(std::wstring_view const& text) override;
  void LogRecord(std::wstring&& text) override;
  // Joins the non-empty parts with ": ".
  void LogRecord(wchar_t const* id, wchar_t const* subId, wchar_t const* message) override;
  void LogRecord(std::string_view const& text, int level) override;
  void LogRecord(std::wstring_view const& text, int level) override;
  void LogRecord(std::wstring&& text, int level) override;

  void LogBacktrace(wchar_t const* text) override;
  void LogBacktrace(wchar_t const* text, unsigned length) override;
  void LogBacktrace(std::wstring const& text) override;
  void LogBacktrace(char const* text) override;
  void LogBacktrace(char const* text, unsigned length) override;
  void LogBacktrace(std::string const& text) override;
  void LogRecordDirect(char const* text) override;
  void LogRecordDirect(char const* text, unsigned length) override;

  void SetSniffer(IDebugLogSniffer*) override {}
  IDebugLogSniffer* GetSniffer() override { return nullptr; }
  std::uint64_t AddCallbackSniffer(IDebugLogCallbackSniffer*) override { return 0; }
  IDebugLogCallbackSniffer* GetCallbackSniffer(std::uint64_t) override { return nullptr; }
  void RemoveCallbackSniffer(std::uint64_t) override {}

 protected:
  // Every record that passed the level rule; text without line end.
  virtual void Take(std::wstring text, int level, Kind kind) = 0;

 private:
  void TakeIfLevel(std::wstring text, int level);

  std::atomic<int> level_{kDefaultLoggingLevel};
};

// An environment of a debug log (may be null) and a working folder.
class SimpleEnvironment final : public IEnvironment {
 public:
  SimpleEnvironment(std::shared_ptr<IDebugLog> log, std::wstring workingPath)
      : log_(std::move(log)), workingPath_(std::move(workingPath)) {}
  std::shared_ptr<IDebugLog> DebugLog() override { return log_; }
  std::shared_ptr<IStackTraceLogger> StackTraceLogger() override { return nullptr; }
  std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() override { return nullptr; }
  std::wstring const& GetWorkingPath() const override { return workingPath_; }

 private:
  std::shared_ptr<IDebugLog> log_;
  std::wstring workingPath_;
};
