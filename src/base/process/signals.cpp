/*
 * Handles signals along two separate paths. SIGINT and SIGTERM are taken synchronously by sigwait
 * in WaitForSigterm, which SelfShutdown wakes with a SIGINT aimed at that thread. Signals
 * registered through SignalHandler all get one shared entry function, which looks up the handler
 * object by signal number through the global sighancol. That pointer is set by signals_cpp_startup
 * and is null before it and after signals_cpp_cleanup, when a handler's registration calls do
 * nothing. Failed forks are reported on stdout, failed handler installations in the debug log.
 */
#include "base/process/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/core/err_info.h"
#include "base/text/num_format.h"

namespace {

std::atomic<bool> g_waiterKnown{false};
pthread_t g_waiter{};  // written once before g_waiterKnown is set
std::atomic<bool> g_ignoreSigint{false};

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void WriteStdout(std::string const& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string DecimalAscii(long long value) {
  char digits[24];
  return cmn::int2ch(static_cast<std::int64_t>(value), digits);
}

void ReportForkFailure() {
  // Saved first, since building or writing the message may itself change errno.
  int const code = errno;
  WriteStdout("Start Daemon failed; Error code = " + DecimalAscii(code) + " (" +
              os::SystemErrCodeText(code) + ")\n");
}

// Descriptors 0 to 2 of the daemon lead to /dev/null, so that files and
// sockets opened later never take those numbers and stray console output
// goes nowhere.
void AttachStandardDescriptorsToNull() {
  int const null = open("/dev/null", O_RDWR);
  if (null < 0) {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    return;
  }
  // open returns the lowest free number. With 0 to 2 in use it gives, say, 3, which is copied onto
  // all three and then closed. With 0 free it gives 0, which the loop skips and the last line
  // leaves open.
  for (int fd = 0; fd <= 2; ++fd)
    if (null != fd) dup2(null, fd);
  if (null > 2) close(null);
}

void LogBacktraceText(ErrInfo const& error) {
  error.Silent();  // reported here, not again when it goes
  if (auto log = ProcessDebugLog()) log->LogBacktrace(error.GetErrorStr());
}

void BlockUnblockListOfSignals(int how, int const* sigs, unsigned count) {
  sigset_t set;
  sigemptyset(&set);
  bool any = false;
  for (unsigned i = 0; i < count; ++i) {
    if (sigs[i] == os::kSigUnused) continue;
    sigaddset(&set, sigs[i]);
    any = true;
  }
  // A list that is empty or holds only kSigUnused leaves the mask untouched.
  if (!any) return;
  int const rc = pthread_sigmask(how, &set, nullptr);
  if (rc == 0) return;
  ErrInfo error("BlockUnblockListOfSignals", __FILE__, __LINE__);
  // pthread_sigmask returns its error code instead of setting errno, so rc is passed on
  // explicitly.
  error.ApiError(static_cast<std::uint32_t>(rc),
                 "BlockUnblockListOfSignals(): cannot set thread signal mask");
  LogBacktraceText(error);
}

std::string SignalWithName(int sig) {
  char buffer[32];
  return os::GetSignalName(sig, buffer);
}

}  // namespace

void WaitForSigterm() {
  g_waiter = pthread_self();
  // Pairs with the acquire load in SelfShutdown: a thread that sees true here also sees the
  // g_waiter written above.
  g_waiterKnown.store(true, std::memory_order_release);
  sigset_t const set = TerminationSet();
  pthread_sigmask(SIG_SETMASK, &set, nullptr);
  for (;;) {
    int sig = 0;
    int const rc = sigwait(&set, &sig);
    if (rc != 0) continue;  // only EINVAL is possible: try again
    if (sig == SIGTERM) return;
    if (sig == SIGINT && !g_ignoreSigint.load()) return;
  }
}

int SelfShutdown() {
  if (!g_waiterKnown.load(std::memory_order_acquire)) return 0;
  return pthread_kill(g_waiter, SIGINT);
}

void IgnoreSigint() { g_ignoreSigint.store(true); }

int InitLinuxDemon() { return os::Daemonize(); }

namespace os {

SignalHandlerCollection* sighancol = nullptr;

int const all_signal_names[31] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
// Leaves out 4, 5, 7, 8, 9, 11, 19 and 31. SIGKILL and SIGSTOP cannot be blocked, and a fault such
// as SIGSEGV raised while blocked ends the process without running its handler.
int const all_blockable_signal_list[23] = {1,  2,  3,  15, 6,  10, 12, 13, 14, 16, 17, 18,
                                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
int const all_quit_signal_list[3] = {2, 3, 15};

int Daemonize() {
  std::fflush(nullptr);  // unwritten output must not be written twice
  pid_t const first = fork();
  if (first < 0) {
    ReportForkFailure();
    return -1;
  }
  if (first > 0) return 0;
  // setsid fails for a process group leader; a freshly forked child is not one. The new session
  // has no controlling terminal.
  setsid();
  pid_t const second = fork();
  if (second < 0) {
    ReportForkFailure();
    return -1;
  }
  if (second > 0) {
    // Printed by the intermediate process, which still has the caller's stdout; the daemon is
    // about to lose its own.
    WriteStdout("Daemon started; PID = " + DecimalAscii(second) + "\n");
    return 0;
  }
  setsid();
  if (chdir("/") != 0) {
    // Nothing to report to: the daemon runs on where it is.
  }
  AttachStandardDescriptorsToNull();
  return 1;
}

char const* GetSignalName(int sig) {
  // The index is the signal number; slot 0, which is no signal, serves as the name of unknown
  // ones.
  static char const* const names[] = {
      "*UNKNOWN*", "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
      "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
      "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
      "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPWR",  "SIGSYS"};
  if (sig == kSigUnused) return "SIGUNUSED";
  if (sig < 1 || sig > 31) return names[0];
  return names[sig];
}

char* GetSignalName(int sig, char* buffer) {
  // The longest result is that of the lowest int, "-2147483648(*UNKNOWN*)": 11 + 1 + 9 + 1
  // characters and the terminator make 23.
  cmn::int2ch(static_cast<std::int32_t>(sig), buffer);
  std::size_t at = std::strlen(buffer);
  buffer[at++] = '(';
  char const* name = GetSignalName(sig);
  std::size_t const length = std::strlen(name);
  std::memcpy(buffer + at, name, length);
  at += length;
  buffer[at++] = ')';
  buffer[at] = 0;
  return buffer;
}

void BlockSignal(int sig) { BlockUnblockListOfSignals(SIG_BLOCK, &sig, 1); }
void UnblockSignal(int sig) { BlockUnblockListOfSignals(SIG_UNBLOCK, &sig, 1); }
void BlockSignals(int const* sigs, unsigned count) {
  BlockUnblockListOfSignals(SIG_BLOCK, sigs, count);
}
void UnblockSignals(int const* sigs, unsigned count) {
  BlockUnblockListOfSignals(SIG_UNBLOCK, sigs, count);
}
void BlockAllSignals() { BlockSignals(all_blockable_signal_list, 23); }
void UnblockQuitSignals() { UnblockSignals(all_quit_signal_list, 3); }

void WriteLogSignalMask() {
  sigset_t blocked;
  sigemptyset(&blocked);
  // With a null set the call only reads the mask, and SIG_BLOCK has no effect.
  int const rc = pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  if (rc != 0) {
    ErrInfo error("WriteLogSignalMask", __FILE__, __LINE__);
    error.ApiError(static_cast<std::uint32_t>(rc),
                   "pthread_sigmask() returned error in WriteLogSignalMask()");
    LogBacktraceText(error);
    return;
  }
  std::string line = "blocked signals: ";
  bool any = false;
  for (int sig : all_signal_names) {
    if (sigismember(&blocked, sig) != 1) continue;
    if (any) line += ", ";
    line += GetSignalName(sig);
    any = true;
  }
  // With 2 and 15 blocked the line is "blocked signals: SIGINT, SIGTERM " with a closing space;
  // with nothing blocked it ends in "none.".
  line += any ? " " : "none.";
  if (auto log = ProcessDebugLog()) log->LogRecord(std::string_view(line), 0);
}

int SendSignalToSelf(int sig) { return kill(getpid(), sig); }

// Returns the handler displaced, or null if there was none. A null handler removes the
// registration.
SignalHandler* SignalHandlerCollection::Register(SignalHandler* handler, int sig) {
  if (sig == kSigUnused) return nullptr;
  auto const found = handlers_.find(sig);
  if (found != handlers_.end()) {
    SignalHandler* const previous = found->second;
    if (handler) {
      // The shared entry function is already installed for this signal, so changing the map entry
      // is enough.
      found->second = handler;
    } else {
      set_signal_handler(sig, nullptr);
      handlers_.erase(found);
    }
    return previous;
  }
  if (!handler) return nullptr;
  // The entry goes in before the function is installed, so that a signal arriving at once finds
  // its handler.
  handlers_.emplace(sig, handler);
  set_signal_handler(sig, &common_signal_handler_entry);
  return nullptr;
}

void SignalHandlerCollection::Unregister(SignalHandler* handler, int sig) {
  auto const found = handlers_.find(sig);
  // Removes the entry only if it still belongs to this handler: one that has been replaced must
  // not take its successor's registration away. Such a call is logged instead.
  if (found != handlers_.end() && found->second == handler) {
    handlers_.erase(found);
    set_signal_handler(sig, nullptr);
    return;
  }
  std::string const text =
      "SignalHandlerCollection::Unregister(): signal handler not found for remove; signal = " +
      SignalWithName(sig);
  if (auto log = ProcessDebugLog()) log->LogBacktrace(text);
}

void SignalHandlerCollection::Unregister(SignalHandler* handler) {
  for (auto it = handlers_.begin(); it != handlers_.end();) {
    if (it->second != handler) {
      ++it;
      continue;
    }
    set_signal_handler(it->first, nullptr);
    // erase returns the next iterator; the erased one must not be advanced or read, hence the
    // reset of the signal before it.
    it = handlers_.erase(it);
  }
}

SignalHandler* SignalHandlerCollection::Find(int sig) const {
  auto const found = handlers_.find(sig);
  return found == handlers_.end() ? nullptr : found->second;
}

bool SignalHandlerCollection::lookup_and_call_handler(int sig) {
  SignalHandler* const handler = Find(sig);
  if (!handler) return false;
  handler->HandleSignal(sig);
  return true;
}

void SignalHandlerCollection::common_signal_handler_entry(int sig) {
  // Cleanup does not restore default actions, so this function may still be installed when the
  // registry is gone; the signal is then dropped.
  if (sighancol) sighancol->lookup_and_call_handler(sig);
}

void SignalHandlerCollection::set_signal_handler(int sig, void (*function)(int)) {
  ErrInfo const error = _set_signal_handler_(sig, function);
  if (!error.IsOk()) LogBacktraceText(error);
}

ErrInfo SignalHandlerCollection::_set_signal_handler_(int sig, void (*function)(int)) {
  ErrInfo error(__func__, __FILE__, __LINE__);
  if (sig == kSigUnused) return error;
  struct sigaction action {};
  action.sa_handler = function ? function : SIG_DFL;
  // Holds back all other blockable signals while a handler runs, so handlers do not nest on one
  // thread.
  sigfillset(&action.sa_mask);
  // Without SA_RESTART, a blocking system call interrupted by the handler can fail with EINTR.
  action.sa_flags = 0;
  if (sigaction(sig, &action, nullptr) != 0) {
    std::string text =
        "SignalHandlerCollection::set_signal_handler(): sigaction() error - handler not set; "
        "signal = " +
        SignalWithName(sig);
    return error.ApiLastError(std::move(text));
  }
  return error;
}

SignalHandler* SignalHandler::Register(int sig) {
  if (sig == kSigUnused || !sighancol) return nullptr;
  return sighancol->Register(this, sig);
}

void SignalHandler::Register(int const* sigs, unsigned count) {
  if (!sighancol) return;
  // Handlers displaced here are not reported; the single-signal overload returns them.
  for (unsigned i = 0; i < count; ++i)
    if (sigs[i] != kSigUnused) sighancol->Register(this, sigs[i]);
}

void SignalHandler::Unregister(int sig) {
  if (sighancol) sighancol->Unregister(this, sig);
}

void SignalHandler::Unregister() {
  if (sighancol) sighancol->Unregister(this);
}

void SignalHandler::HandleSignal(int) {}

namespace impl {

namespace {
// The registry's storage; sighancol points into it while it exists.
std::unique_ptr<SignalHandlerCollection>& Registry() {
  static std::unique_ptr<SignalHandlerCollection> registry;
  return registry;
}
}  // namespace

void signals_cpp_startup() {
  Registry() = std::make_unique<SignalHandlerCollection>();
  sighancol = Registry().get();
}

void signals_cpp_cleanup() {
  // Cleared before the registry is destroyed, so that the entry function never follows a dangling
  // pointer through it.
  sighancol = nullptr;
  Registry().reset();
}

}  // namespace impl

}  // namespace os
