#pragma once
// The crash-signal logger: a process that dies of a fault leaves one last
// line in its debug log. Init installs the handler for the fault signals and
// sets a group of signals to be ignored for the whole process (SIGINT and
// SIGTERM only while the environment takes them: see
// os::SetEnvironmentTakesTerminationSignals). The handler is
// async-signal-safe: it formats into a fixed buffer and writes to the log's
// direct-line descriptor captured at Init, then aborts. A handler that held
// the signal before Init installed this one (a sanitizer's, which reports
// the fault with its stack) gets the signal after the line is written,
// before the abort.
//
// Thread contract: Init on the thread that builds the environment; Backtrace any thread; the
// handler runs on the faulting thread.

#include <signal.h>

#include <memory>
#include <string>

struct DirectLineTarget;

// The stack dump of a fault; on this platform it gives no text.
class IProcessDumper {
 public:
  virtual std::string Backtrace() = 0;
  virtual ~IProcessDumper() = default;
};

class ProcessDumper_LINUX final : public IProcessDumper {
 public:
  std::string Backtrace() override { return {}; }
};

class IStackTraceLogger {
 public:
  virtual ~IStackTraceLogger() = default;
  // Writes the dumper's text to the process debug log as a direct line.
  virtual void Backtrace() = 0;
  // Installs the fault handler and the ignored signals.
  virtual void Init() = 0;

  static std::shared_ptr<IStackTraceLogger> Create();
};

class StackTraceLogger final : public IStackTraceLogger {
 public:
  // Signals whose arrival is logged and ends the process with SIGABRT (or
  // by the handler that was there before, when there was one).
  static constexpr int TraceSignals[] = {SIGILL, SIGTRAP, SIGBUS, SIGSEGV, SIGFPE, SIGABRT};
  // Signals the process ignores (SIGINT and SIGTERM still reach a thread
  // that blocks them and waits for them).
  static constexpr int IgnoreSignals[] = {SIGINT,  SIGQUIT,  SIGTERM, SIGHUP,
                                          SIGPIPE, SIGWINCH, SIGURG,  SIGALRM};

  StackTraceLogger() = default;
  // The handler stays installed; it stops writing to this logger's log.
  ~StackTraceLogger() override;

  void Backtrace() override;
  void Init() override;

 private:
  ProcessDumper_LINUX dumper_;
  std::shared_ptr<DirectLineTarget> target_;  // kept alive while the handler may use it
};

// The fault handler.
void on_exit_action(int signal, siginfo_t* info, void* context);
// Sets every traced signal to be ignored.
void unsubscribe();

// Formats the handler's line into `out` (at most `size` bytes including the
// terminating zero); returns its length. A fault the kernel raised
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE with a positive si_code) names the
// faulting address ("ADDRESS:0x..."); a signal sent by kill, sigqueue or
// tgkill names its sender ("PID:", "UID:"); siginfo_t holds the one or the
// other in the same place. Async-signal-safe.
std::size_t FormatTerminatingSignalLine(char* out, std::size_t size, int signal,
                                        siginfo_t const* info);
