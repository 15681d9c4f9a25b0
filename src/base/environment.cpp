#include "base/environment.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/signals.h"
#include "base/sync.h"
#include "base/text.h"

IDebugLog::~IDebugLog() = default;
bool IDebugLog::IsLogEnabled(std::wstring const&) { return false; }
int IDebugLog::GetLogStreamState(std::wstring const&) { return 0; }
void IDebugLog::EnumerateLogStreamIds(std::function<void(std::wstring const&)> const&) {}
bool IDebugLog::SetLogEnabled(std::wstring const&, bool) { return false; }
bool IDebugLog::StackDumpInDebugEnabled() { return false; }
void IDebugLog::AddLogOpenCallback(std::function<void()>) {}
std::wstring IDebugLog::ProceedToWriteNextLogFile() { return {}; }
std::wstring IDebugLog::GetCurrentLogFilePath() { return {}; }

IEnvironment::~IEnvironment() = default;

namespace {

// The debug log of the default environment: one UTF-8 line per record on
// stderr, nothing queued, no files, no sniffers.
class StderrDebugLog final : public IDebugLog {
 public:
  using IDebugLog::LogRecord;

  void SetLogLevel(int level) override { level_ = level; }
  int GetLogLevel() const override { return level_; }
  void SetEntriesPerMinLimit(unsigned) override {}
  unsigned GetEntriesPerMinLimit() const override { return 0; }
  unsigned GetMaxDaysAlive() const override { return 0; }
  std::wstring GetLogSettingsPath() override { return {}; }

  void LogRecord(std::string_view const& text) override { Write(text); }
  void LogRecord(std::wstring_view const& text) override { Write(text::UTF16_UTF8(text)); }
  void LogRecord(std::wstring&& text) override { Write(text::UTF16_UTF8(text)); }
  void LogRecord(wchar_t const* id, wchar_t const* subId, wchar_t const* message) override {
    std::wstring line;
    for (wchar_t const* part : {id, subId, message}) {
      if (!part || !*part) continue;
      if (!line.empty()) line += L": ";
      line += part;
    }
    Write(text::UTF16_UTF8(line));
  }
  void LogRecord(std::string_view const& text, int level) override {
    if (IsLevelTaken(level_, level)) Write(text);
  }
  void LogRecord(std::wstring_view const& text, int level) override {
    if (IsLevelTaken(level_, level)) Write(text::UTF16_UTF8(text));
  }
  void LogRecord(std::wstring&& text, int level) override {
    if (IsLevelTaken(level_, level)) Write(text::UTF16_UTF8(text));
  }

  void LogBacktrace(wchar_t const* text) override { LogRecord(text); }
  void LogBacktrace(wchar_t const* text, unsigned length) override {
    LogRecord(std::wstring_view(text, text ? length : 0));
  }
  void LogBacktrace(std::wstring const& text) override { LogRecord(std::wstring_view(text)); }
  void LogBacktrace(char const* text) override { Write(text ? text : ""); }
  void LogBacktrace(char const* text, unsigned length) override {
    Write(std::string_view(text, text ? length : 0));
  }
  void LogBacktrace(std::string const& text) override { Write(text); }
  void LogRecordDirect(char const* text) override { Write(text ? text : ""); }
  void LogRecordDirect(char const* text, unsigned length) override {
    Write(std::string_view(text, text ? length : 0));
  }

  void SetSniffer(IDebugLogSniffer*) override {}
  IDebugLogSniffer* GetSniffer() override { return nullptr; }
  std::uint64_t AddCallbackSniffer(IDebugLogCallbackSniffer*) override { return 0; }
  IDebugLogCallbackSniffer* GetCallbackSniffer(std::uint64_t) override { return nullptr; }
  void RemoveCallbackSniffer(std::uint64_t) override {}

 private:
  static void Write(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);  // one call: lines stay whole
  }

  std::atomic<int> level_{kDefaultLoggingLevel};
};

std::wstring ExecutableFolder() {
  char path[4096];
  ssize_t const length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return {};
  std::string_view const file(path, static_cast<std::size_t>(length));
  auto const slash = file.rfind('/');
  if (slash == std::string_view::npos) return {};
  return text::UTF8_UTF16(slash == 0 ? std::string_view("/") : file.substr(0, slash));
}

class DefaultEnvironment final : public IEnvironment {
 public:
  explicit DefaultEnvironment(wchar_t const* workingPath)
      : log_(std::make_shared<StderrDebugLog>()),
        workingPath_(workingPath ? std::wstring(workingPath) : ExecutableFolder()) {}

  std::shared_ptr<IDebugLog> DebugLog() override { return log_; }
  std::shared_ptr<IStackTraceLogger> StackTraceLogger() override { return nullptr; }
  std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() override { return nullptr; }
  std::wstring const& GetWorkingPath() const override { return workingPath_; }

 private:
  std::shared_ptr<IDebugLog> log_;
  std::wstring workingPath_;
};

constinit std::atomic<IEnvironment::Factory> g_factory{nullptr};

// The handle count and the instance pointer share the allocator's mutex.
// The instance is a plain pointer so that it outlives static destruction
// (late log records at exit still find it) and stays reachable for leak
// checkers; it is owned as described for Environment.
constinit SingletonMutexAllocator g_guard;
constinit IEnvironment* g_instance = nullptr;
// Serialises creation, which runs outside g_guard's mutex so that an
// environment being built may itself make and drop handles.
constinit std::mutex g_creation;

void CountOut() {
  std::unique_ptr<IEnvironment> doomed;
  g_guard.ReleaseMutex([&] {
    doomed.reset(g_instance);
    g_instance = nullptr;
  });
  // Destroyed outside the lock: its parts may still use handles meanwhile.
}

IEnvironment* CurrentInstance() {
  std::lock_guard<std::mutex> lock(g_guard.Mutex());
  return g_instance;
}

// Creates the instance when there is none; true when this call created it.
bool CreateInstance(wchar_t const* workingPath) {
  std::lock_guard<std::mutex> creating(g_creation);
  if (CurrentInstance()) return false;
  // The environment starts the process's service threads: they must inherit
  // the block so that only WaitForSigterm takes SIGINT and SIGTERM.
  os::BlockTerminationSignals();
  std::unique_ptr<IEnvironment> made = IEnvironment::Create(workingPath);
  std::lock_guard<std::mutex> lock(g_guard.Mutex());
  g_instance = made.release();
  return true;
}

}  // namespace

std::unique_ptr<IEnvironment> IEnvironment::CreateDefault(wchar_t const* workingPath) {
  return std::make_unique<DefaultEnvironment>(workingPath);
}

std::unique_ptr<IEnvironment> IEnvironment::Create(wchar_t const* workingPath) {
  Factory const factory = g_factory.load();
  return factory ? factory(workingPath) : CreateDefault(workingPath);
}

IEnvironment::Factory IEnvironment::SetFactory(Factory factory) { return g_factory.exchange(factory); }

Environment::Environment() { g_guard.EnsureAllocatedMutex(true); }

Environment::Environment(Environment const&) { g_guard.EnsureAllocatedMutex(true); }

Environment::~Environment() { CountOut(); }

IEnvironment* Environment::Get() const {
  g_guard.EnsureAllocatedMutex(true);  // held while the instance is made
  struct Temporary {
    ~Temporary() { CountOut(); }
  } temporary;
  if (IEnvironment* existing = CurrentInstance()) return existing;
  CreateInstance(nullptr);
  return CurrentInstance();
}

bool Environment::InitWithWorkingPath(wchar_t const* path) { return CreateInstance(path); }

void Environment::Finalize() { CountOut(); }

std::unique_ptr<IEnvironment> Environment::Exchange(std::unique_ptr<IEnvironment> next) {
  std::lock_guard<std::mutex> creating(g_creation);
  std::lock_guard<std::mutex> lock(g_guard.Mutex());
  std::unique_ptr<IEnvironment> previous(g_instance);
  g_instance = next.release();
  return previous;
}

bool Environment::Exists() { return CurrentInstance() != nullptr; }

int Environment::References() { return g_guard.Users(); }
