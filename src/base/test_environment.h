#pragma once
// A debug log that keeps every record it takes, and a scope that installs an
// environment around it, so tests can assert exactly what was logged:
//
//   ScopedTestEnvironment env;
//   DoSomethingThatFails();
//   EXPECT_EQ(env.Log().Texts(), std::vector<std::wstring>{L"..."});

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/environment.h"

class CapturingDebugLog : public IDebugLog {
 public:
  enum class Kind { Record, Backtrace, Direct };
  struct Record {
    std::wstring text;
    int level = kNoLevel;
    Kind kind = Kind::Record;
    bool operator==(Record const&) const = default;
  };

  using IDebugLog::LogRecord;

  // Copies of what was taken so far, in order.
  std::vector<Record> Records() const;
  std::vector<std::wstring> Texts() const;
  void Clear();

  void SetLogLevel(int level) override;
  int GetLogLevel() const override;
  void SetEntriesPerMinLimit(unsigned) override {}
  unsigned GetEntriesPerMinLimit() const override { return 0; }
  unsigned GetMaxDaysAlive() const override { return 0; }
  bool IsLogEnabled(std::wstring const& id) override;
  int GetLogStreamState(std::wstring const& id) override;
  bool SetLogEnabled(std::wstring const& id, bool enabled) override;
  std::wstring GetLogSettingsPath() override { return {}; }

  void LogRecord(std::string_view const& text) override;
  void LogRecord(std::wstring_view const& text) override;
  void LogRecord(std::wstring&& text) override;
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

 private:
  void Take(std::wstring text, int level, Kind kind);

  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::vector<std::pair<std::wstring, bool>> streams_;
  int level_ = kDefaultLoggingLevel;
};

// Installs, for its lifetime, a process environment whose debug log is a
// CapturingDebugLog (or none), and puts the previous environment back at the
// end. Not for use while other threads use the environment.
class ScopedTestEnvironment {
 public:
  enum class WithLog { Yes, No };
  explicit ScopedTestEnvironment(WithLog withLog = WithLog::Yes,
                                 std::wstring workingPath = L"/tmp");
  ~ScopedTestEnvironment();
  ScopedTestEnvironment(ScopedTestEnvironment const&) = delete;
  ScopedTestEnvironment& operator=(ScopedTestEnvironment const&) = delete;

  CapturingDebugLog& Log() { return *log_; }

 private:
  std::shared_ptr<CapturingDebugLog> log_;
  std::unique_ptr<IEnvironment> previous_;
};
