#include "base/process/stack_trace_logger.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "base/core/environment.h"
#include "base/core/termination_signals.h"
#include "base/process/debug_log.h"
#include "base/process/signals.h"

namespace {

// The target the handler writes to: set by Init, cleared when its logger
// goes. A plain atomic pointer is all a signal handler may read.
std::atomic<DirectLineTarget*> g_target{nullptr};

// What each traced signal did before this logger's handler: a handler of
// its own there (a sanitizer's, which prints its report of the fault) takes
// the signal after the handler's line is written. Written by Init before the
// handler is installed (and not when the handler already is); read only by
// the handler.
constexpr int kSignalSlots = 65;
struct sigaction g_previous[kSignalSlots];

bool IsOwnHandler(struct sigaction const& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &on_exit_action;
}

bool IsHandler(struct sigaction const& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Hands the signal to the handler that was there before; returns only when
// there was none or it returned.
void PassToPrevious(int sig, siginfo_t* info, void* context) {
  if (sig <= 0 || sig >= kSignalSlots) return;
  struct sigaction const& previous = g_previous[sig];
  if (!IsHandler(previous) || IsOwnHandler(previous)) return;
  sigaction(sig, &previous, nullptr);
  if (previous.sa_flags & SA_SIGINFO)
    previous.sa_sigaction(sig, info, context);
  else
    previous.sa_handler(sig);
}

// Appends to a fixed buffer, silently cutting at its end.
class FixedText {
 public:
  FixedText(char* out, std::size_t size) : out_(out), size_(size) {}
  FixedText& Put(char const* text) {
    while (*text) PutChar(*text++);
    return *this;
  }
  FixedText& PutSigned(long long value) {
    if (value < 0) {
      PutChar('-');
      return PutUnsigned(0ULL - static_cast<unsigned long long>(value), 10);
    }
    return PutUnsigned(static_cast<unsigned long long>(value), 10);
  }
  FixedText& PutUnsigned(unsigned long long value, unsigned base) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    while (count > 0) PutChar(digits[--count]);
    return *this;
  }
  std::size_t Finish() {
    out_[length_ < size_ ? length_ : size_ - 1] = 0;
    return length_ < size_ ? length_ : size_ - 1;
  }

 private:
  void PutChar(char c) {
    if (length_ + 1 < size_) out_[length_] = c;
    ++length_;
  }
  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
};

}  // namespace

namespace {

// The kernel raised it for an instruction of this process: the fields of a
// sender are not there, si_addr (the faulting address) is in their place.
bool IsFault(int signal, siginfo_t const& info) {
  bool const faultSignal =
      signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
  return faultSignal && info.si_code > 0;
}

// kill, sigqueue, tgkill (abort and raise among them): si_pid and si_uid
// name the sender.
bool WasSent(siginfo_t const& info) {
  return info.si_code == SI_USER || info.si_code == SI_QUEUE || info.si_code == SI_TKILL;
}

}  // namespace

std::size_t FormatTerminatingSignalLine(char* out, std::size_t size, int signal,
                                        siginfo_t const* info) {
  FixedText text(out, size);
  text.Put("Have been received terminating SIGNAL:").Put(os::GetSignalName(signal));
  bool const fault = info != nullptr && IsFault(signal, *info);
  bool const sent = info != nullptr && WasSent(*info);
  if (fault)
    text.Put(", ADDRESS:0x")
        .PutUnsigned(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
  if (sent) text.Put(", PID:").PutSigned(info->si_pid);
  text.Put(", SELF PID:").PutSigned(getpid());
  if (sent) text.Put(", UID:").PutUnsigned(info->si_uid, 10);
  text.Put(", ERROR:").PutSigned(info ? info->si_errno : 0);
  text.Put(", CODE:").PutSigned(info ? info->si_code : 0);
  text.Put(", on thread:").PutUnsigned(static_cast<unsigned long long>(syscall(SYS_gettid)), 16);
  return text.Finish();
}

void unsubscribe() {
  for (int sig : StackTraceLogger::TraceSignals) signal(sig, SIG_IGN);
}

void on_exit_action(int sig, siginfo_t* info, void* context) {
  if (DirectLineTarget* target = g_target.load(std::memory_order_acquire)) {
    char line[512];
    std::size_t const length = FormatTerminatingSignalLine(line, sizeof(line), sig, info);
    WriteDirectLine(*target, line, length);
    // The dump that follows has no text on this platform: a line holding
    // only the record prefix.
    WriteDirectLine(*target, "", 0);
  }
  PassToPrevious(sig, info, context);
  unsubscribe();
  abort();
}

std::shared_ptr<IStackTraceLogger> IStackTraceLogger::Create() {
  return std::make_shared<StackTraceLogger>();
}

StackTraceLogger::~StackTraceLogger() {
  DirectLineTarget* mine = target_.get();
  g_target.compare_exchange_strong(mine, nullptr);
}

void StackTraceLogger::Init() {
  // Captured here, never looked up in the handler: a fault may strike while
  // the environment is being built or torn down.
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (auto const* debugLog = dynamic_cast<CDebugLog const*>(log.get())) {
    target_ = debugLog->DirectTarget();
    g_target.store(target_.get(), std::memory_order_release);
  }
  struct sigaction action {};
  action.sa_sigaction = &on_exit_action;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int sig : TraceSignals) {
    struct sigaction previous {};
    sigaction(sig, nullptr, &previous);
    if (!IsOwnHandler(previous) && sig < kSignalSlots) g_previous[sig] = previous;
    sigaction(sig, &action, nullptr);
  }
  // Ignoring a signal discards it where it is pending, blocked or not: a
  // SIGINT or SIGTERM sent while the program was starting is sent again, so
  // that WaitForSigterm still takes it.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  bool const takesTermination = os::EnvironmentTakesTerminationSignals();
  for (int sig : IgnoreSignals)
    if (takesTermination || (sig != SIGINT && sig != SIGTERM)) signal(sig, SIG_IGN);
  if (!takesTermination) return;
  for (int sig : {SIGINT, SIGTERM})
    if (sigismember(&pending, sig)) kill(getpid(), sig);
}

void StackTraceLogger::Backtrace() {
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) return;
  std::string const text = dumper_.Backtrace();
  log->LogRecordDirect(text.c_str(), static_cast<unsigned>(text.size()));
}
