#pragma once
// The process environment handle and the two interfaces every component
// reaches through it: IEnvironment (debug log, crash logger, usage counters,
// working folder) and IDebugLog (the debug log with its records, observer
// interfaces and level rule).
//
// Who builds the environment: the first access through an Environment handle
// calls IEnvironment::Create, which builds the process environment
// (EnvironmentCommon: debug log with its settings file and writer thread,
// usage counters, signal registry, crash-signal logger) unless another
// factory was installed (IEnvironment::SetFactory). CreateDefault gives a
// small environment whose debug log writes each record as one UTF-8 line to
// stderr. Tests swap in their own environment with Environment::Exchange
// (see test_environment.h for a capturing debug log).
//
// Thread contract: any thread (Environment::Exchange only while no other thread uses the
// environment).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class IDebugLog;
class IDebugLogSniffer;
class IDebugLogCallbackSniffer;
class IStackTraceLogger;
namespace cmn {
class IUsageCounterManager;
}

class IDebugLog {
 public:
  // One record as the log takes it.
  struct LogItem {
    std::int64_t time = 0;       // wall clock, nanoseconds since 1970-01-01 UTC
    std::uint32_t threadId = 0;  // kernel thread id of the caller
    std::wstring text;           // without line end
    std::int32_t level = kNoLevel;
  };

  // One entry of the "LogStates" switches.
  struct LogStatesData {
    std::wstring id;
    bool enabled = false;
  };

  // Configuration of a parameter-driven log; the settings-driven log reads
  // the same values from its settings file.
  struct CreateParameters {
    std::wstring logFolderPath;                // "LogFolderPath"
    std::wstring logName;                      // empty: the executable's name
    std::uint64_t segmentSize = 1048576;       // "LogSegmentSize"
    std::uint64_t totalBytesLimit = 31457280;  // "TotalBytesLimit"
    std::uint32_t maxDaysKeepAlive = 30;       // "MaxDaysKeepAlive"
    std::int32_t loggingLevel = 2;             // "LoggingLevel"
    bool timeLogging = true;                   // "TimeLogging"
    bool threadIdLogging = true;               // "ThreadIdLogging"
    bool useFilesFilter = true;                // "UseFilesFilter"
    std::uint32_t entriesPerMinute = 10000;    // "EntriesPerMinute"
    bool writeToDisk = true;                   // "WriteToDisk"
    bool stackDumpInDebug = false;             // "StackDumpInDebug"
    std::function<void()> logOpenCallback;
    std::function<std::wstring()> headerText;  // after each file's header block
    std::function<std::wstring()> footerText;  // before each file's closing banner
    bool synchronous = false;                  // no writer thread
    bool checkSizeAfterWrite = true;           // synchronous only: rotate after the write
  };

  static constexpr std::int32_t kNoLevel = -1;
  static constexpr std::int32_t kDefaultLoggingLevel = 2;

  // The level rule of every log: a record with a level is taken only when
  // the logging level is at least the record's level (signed comparison);
  // records without a level are always taken.
  static constexpr bool IsLevelTaken(std::int32_t loggingLevel, std::int32_t recordLevel) {
    return loggingLevel >= recordLevel;
  }

  // The settings-driven log of the process environment, and the
  // parameter-driven log; both are defined with the debug log itself.
  static std::shared_ptr<IDebugLog> Create(wchar_t const* name, wchar_t const* appFolder);
  static std::shared_ptr<IDebugLog> Create(CreateParameters const& parameters,
                                           wchar_t const* appFolder);

  IDebugLog() = default;
  IDebugLog(IDebugLog const&) = delete;
  IDebugLog& operator=(IDebugLog const&) = delete;
  virtual ~IDebugLog();

  virtual void SetLogLevel(int level) = 0;
  virtual int GetLogLevel() const = 0;
  virtual void SetEntriesPerMinLimit(unsigned limit) = 0;
  virtual unsigned GetEntriesPerMinLimit() const = 0;
  virtual unsigned GetMaxDaysAlive() const = 0;
  virtual bool IsLogEnabled(std::wstring const& id);
  // 0 not set, 1 off, 2 on.
  virtual int GetLogStreamState(std::wstring const& id);
  virtual void EnumerateLogStreamIds(std::function<void(std::wstring const&)> const& visit);
  virtual bool SetLogEnabled(std::wstring const& id, bool enabled);
  virtual bool StackDumpInDebugEnabled();
  virtual std::wstring GetLogSettingsPath() = 0;

  // Records without a level: always taken (subject to the per-minute limit).
  virtual void LogRecord(std::string_view const& text) = 0;  // UTF-8
  virtual void LogRecord(std::wstring_view const& text) = 0;
  virtual void LogRecord(std::wstring&& text) = 0;
  virtual void LogRecord(wchar_t const* id, wchar_t const* subId, wchar_t const* message) = 0;
  // Records with a level: taken when IsLevelTaken(GetLogLevel(), level).
  virtual void LogRecord(std::string_view const& text, int level) = 0;
  virtual void LogRecord(std::wstring_view const& text, int level) = 0;
  virtual void LogRecord(std::wstring&& text, int level) = 0;

  virtual void LogBacktrace(wchar_t const* text) = 0;
  virtual void LogBacktrace(wchar_t const* text, unsigned length) = 0;
  virtual void LogBacktrace(std::wstring const& text) = 0;
  virtual void LogBacktrace(char const* text) = 0;
  virtual void LogBacktrace(char const* text, unsigned length) = 0;
  virtual void LogBacktrace(std::string const& text) = 0;
  // Written at once, bypassing the queue (last words of a crashing process).
  virtual void LogRecordDirect(char const* text) = 0;
  virtual void LogRecordDirect(char const* text, unsigned length) = 0;

  // Observers are neither owned nor destroyed by the log.
  virtual void SetSniffer(IDebugLogSniffer* sniffer) = 0;
  virtual IDebugLogSniffer* GetSniffer() = 0;
  virtual std::uint64_t AddCallbackSniffer(IDebugLogCallbackSniffer* sniffer) = 0;
  virtual IDebugLogCallbackSniffer* GetCallbackSniffer(std::uint64_t id) = 0;
  virtual void RemoveCallbackSniffer(std::uint64_t id) = 0;
  virtual void AddLogOpenCallback(std::function<void()> callback);
  virtual std::wstring ProceedToWriteNextLogFile();
  virtual std::wstring GetCurrentLogFilePath();

  // Conveniences for zero-terminated wide text (null gives an empty record).
  void LogRecord(wchar_t const* text) { LogRecord(std::wstring_view(text ? text : L"")); }
  void LogRecord(wchar_t const* text, int level) {
    LogRecord(std::wstring_view(text ? text : L""), level);
  }

  // Placed between the lines of a multi-line record.
  std::wstring lineSeparator = L"\r\n";
};

// Receives each fully formatted record (prefix, text and closing CR LF).
class IDebugLogSniffer {
 public:
  virtual ~IDebugLogSniffer() = default;
  virtual void OnLogRecord(std::wstring const& record) = 0;
};

// Receives each record's fields.
class IDebugLogCallbackSniffer {
 public:
  virtual ~IDebugLogCallbackSniffer() = default;
  virtual void OnLogRecord(IDebugLog::LogItem const& item) = 0;
};

class IEnvironment {
 public:
  using Factory = std::unique_ptr<IEnvironment> (*)(wchar_t const* workingPath);

  IEnvironment() = default;
  IEnvironment(IEnvironment const&) = delete;
  IEnvironment& operator=(IEnvironment const&) = delete;
  virtual ~IEnvironment();

  // The getters share ownership: the object lives while the caller holds it.
  virtual std::shared_ptr<IDebugLog> DebugLog() = 0;
  virtual std::shared_ptr<IStackTraceLogger> StackTraceLogger() = 0;
  virtual std::shared_ptr<cmn::IUsageCounterManager> UsageCounterManager() = 0;
  virtual std::wstring const& GetWorkingPath() const = 0;

  // Makes the process environment with the installed factory; a null
  // working path means the executable's folder.
  static std::unique_ptr<IEnvironment> Create(wchar_t const* workingPath);
  // Installs the factory Create calls; null restores the process
  // environment. Returns the previous one. Set it before the first access of
  // the process.
  static Factory SetFactory(Factory factory);
  // A small environment: a stderr debug log and the working folder.
  static std::unique_ptr<IEnvironment> CreateDefault(wchar_t const* workingPath);
  // The full process environment (debug-log files, usage counters, signal
  // registry, crash-signal logger); built by the process area, which sits
  // above this one, so it is reached only at link time.
  static std::unique_ptr<IEnvironment> CreateProcessEnvironment(wchar_t const* workingPath);

 protected:
  // Called first by an environment's constructor. Until the construction
  // returns, handles used on the constructing thread reach this environment
  // (with the parts built so far) instead of waiting for it, so a part that
  // logs while it is being built cannot deadlock the creation.
  void AnnounceUnderConstruction();
};

// Handle to the process environment. Each live handle keeps the environment
// alive; the first handle of the process adds one more reference, which
// Finalize removes. The environment is created on first use and deleted
// when the count reaches 0.
class Environment {
 public:
  Environment();
  Environment(Environment const&);
  Environment& operator=(Environment const&) { return *this; }
  ~Environment();

  // Valid while this handle (or the extra reference) lives. Null only on
  // the thread that is building the environment, while it builds it and
  // before the environment announced itself.
  IEnvironment* operator->() const { return Get(); }
  IEnvironment* Get() const;

  // Creates the environment with the given working folder when none exists
  // yet (true); otherwise changes nothing (false).
  bool InitWithWorkingPath(wchar_t const* path);

  // Removes the first handle's extra reference.
  static void Finalize();

  // Replaces the process environment by another without touching the
  // handle count, and returns the previous one (null when none existed).
  // For tests, which install an environment of their own for a scope; no
  // other thread may use the environment while it is exchanged.
  static std::unique_ptr<IEnvironment> Exchange(std::unique_ptr<IEnvironment> next);
  // Whether an environment exists now (it is not created by asking).
  static bool Exists();
  // References counted now: live handles plus the extra one (diagnostics).
  static int References();
};

// The process debug log, reached through a handle of its own; null when the
// environment has none or is not reachable yet (see Environment::Get).
std::shared_ptr<IDebugLog> ProcessDebugLog();
