#pragma once
// A debug log that keeps every record it takes, and a scope that installs an
// environment around it, so tests can assert exactly what was logged (and,
// through a hook, hold up the thread that writes a record):
//
//   ScopedTestEnvironment env;
//   DoSomethingThatFails();
//   EXPECT_EQ(env.Log().Texts(), std::vector<std::wstring>{L"..."});

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/simple_environment.h"

class CapturingDebugLog : public SimpleDebugLog {
 public:
  struct Record {
    std::wstring text;
    int level = kNoLevel;
    Kind kind = Kind::Record;
    bool operator==(Record const&) const = default;
  };

  // Runs on the writing thread with each record's text, before the record
  // is kept and outside the log's own lock: a test may hold the writer
  // there, as a slow log would. Empty: none.
  void SetRecordHook(std::function<void(std::wstring const&)> hook);

  // Copies of what was taken so far, in order.
  std::vector<Record> Records() const;
  std::vector<std::wstring> Texts() const;
  // Every record taken so far, one a line in UTF-8, for a failure message:
  // what the code under test did.
  std::string Dump() const;
  void Clear();

  // Log streams switched with SetLogEnabled.
  bool IsLogEnabled(std::wstring const& id) override;
  int GetLogStreamState(std::wstring const& id) override;
  bool SetLogEnabled(std::wstring const& id, bool enabled) override;

 protected:
  void Take(std::wstring text, int level, Kind kind) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::vector<std::pair<std::wstring, bool>> streams_;
  std::function<void(std::wstring const&)> hook_;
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
