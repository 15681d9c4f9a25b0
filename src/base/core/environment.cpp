#include "base/core/environment.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/core/simple_environment.h"
#include "base/core/sync.h"
#include "base/core/termination_signals.h"
#include "base/text/text.h"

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
class StderrDebugLog final : public SimpleDebugLog {
 protected:
  void Take(std::wstring text, int, Kind) override {
    std::string line = text::UTF16_UTF8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);  // one call: lines stay whole
  }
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
// Set on the thread that is building the environment: what it builds may
// reach for the environment (an error record logging itself) and finds none,
// or, once the environment announced itself, the parts built so far.
thread_local bool t_creating = false;
thread_local IEnvironment* t_building = nullptr;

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
  if (os::EnvironmentTakesTerminationSignals()) os::BlockTerminationSignals();
  struct Building {
    Building() { t_creating = true; }
    ~Building() {
      t_creating = false;
      t_building = nullptr;
    }
  };
  std::unique_ptr<IEnvironment> made;
  {
    Building building;
    made = IEnvironment::Create(workingPath);
  }
  std::lock_guard<std::mutex> lock(g_guard.Mutex());
  g_instance = made.release();
  return true;
}

}  // namespace

std::unique_ptr<IEnvironment> IEnvironment::CreateDefault(wchar_t const* workingPath) {
  return std::make_unique<SimpleEnvironment>(
      std::make_shared<StderrDebugLog>(),
      workingPath ? std::wstring(workingPath) : ExecutableFolder());
}

std::unique_ptr<IEnvironment> IEnvironment::Create(wchar_t const* workingPath) {
  Factory const factory = g_factory.load();
  if (factory) return factory(workingPath);
  return CreateProcessEnvironment(workingPath);
}

void IEnvironment::AnnounceUnderConstruction() {
  if (t_creating) t_building = this;
}

IEnvironment::Factory IEnvironment::SetFactory(Factory factory) {
  return g_factory.exchange(factory);
}

Environment::Environment() { g_guard.EnsureAllocatedMutex(true); }

Environment::Environment(Environment const&) { g_guard.EnsureAllocatedMutex(true); }

Environment::~Environment() { CountOut(); }

IEnvironment* Environment::Get() const {
  if (t_building) return t_building;  // a part of the environment being built
  if (t_creating) return nullptr;
  g_guard.EnsureAllocatedMutex(true);  // held while the instance is made
  struct Temporary {
    ~Temporary() { CountOut(); }
  } temporary;
  if (IEnvironment* existing = CurrentInstance()) return existing;
  CreateInstance(nullptr);
  return CurrentInstance();
}

bool Environment::InitWithWorkingPath(wchar_t const* path) {
  return !t_creating && CreateInstance(path);
}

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

std::shared_ptr<IDebugLog> ProcessDebugLog() {
  Environment environment;
  IEnvironment* const process = environment.Get();
  return process ? process->DebugLog() : nullptr;
}
