#pragma once
// Termination signals, daemon mode, the registry that routes signals to
// handler objects, per-thread signal masks and signal names.
//
// SIGINT and SIGTERM belong to WaitForSigterm: the process blocks them in
// its first thread before any other thread starts (BlockTerminationSignals;
// creating the process environment does it too), so every later thread
// inherits the block and only the waiting thread ever takes them.
//
// Thread contract: any thread; registering and unregistering handlers at start-up and shut-down
// only.

#include <cstdint>
#include <map>

#include "base/core/environment.h"
#include "base/core/termination_signals.h"

class ErrInfo;

// Blocks until SIGTERM, or SIGINT unless IgnoreSigint was called, arrives.
// Replaces the calling thread's mask with exactly {SIGINT, SIGTERM}.
void WaitForSigterm();
// Sends SIGINT to the thread that called WaitForSigterm and returns the
// result of that; 0 without sending anything when no thread has waited.
int SelfShutdown();
// From now on SIGINT no longer ends WaitForSigterm (it is consumed).
void IgnoreSigint();
// os::Daemonize.
int InitLinuxDemon();

namespace os {

// Detaches the process: 0 in the two processes that should exit (the caller
// and the intermediate one, which prints "Daemon started; PID = "), 1 in the
// daemon, -1 when a fork fails (reported on stdout). The daemon runs in "/"
// in a session of its own with /dev/null on descriptors 0, 1 and 2.
int Daemonize();

// Signal number standing for SIGUNUSED: every registry and mask operation
// skips it.
inline constexpr int kSigUnused = 256;

extern int const all_signal_names[31];
extern int const all_blockable_signal_list[23];
extern int const all_quit_signal_list[3];

// "SIGTERM" for 15, "SIGUNUSED" for 256, "*UNKNOWN*" for numbers without a name.
char const* GetSignalName(int sig);
// Writes e.g. "15(SIGTERM)"; the buffer must hold 23 characters.
char* GetSignalName(int sig, char* buffer);

void BlockSignal(int sig);
void UnblockSignal(int sig);
void BlockSignals(int const* sigs, unsigned count);
void UnblockSignals(int const* sigs, unsigned count);
void BlockAllSignals();
void UnblockQuitSignals();
// Writes "blocked signals: " and the calling thread's blocked signals to
// the debug log at level 0.
void WriteLogSignalMask();
int SendSignalToSelf(int sig);

class SignalHandler;

// Routes registered signals to one handler object each. Registration is for
// start-up and shut-down; a registered handler must stay alive.
class SignalHandlerCollection {
 public:
  SignalHandler* Register(SignalHandler* handler, int sig);
  void Unregister(SignalHandler* handler, int sig);
  void Unregister(SignalHandler* handler);
  bool lookup_and_call_handler(int sig);
  SignalHandler* Find(int sig) const;

  static void common_signal_handler_entry(int sig);
  static void set_signal_handler(int sig, void (*function)(int));
  static ErrInfo _set_signal_handler_(int sig, void (*function)(int));

 private:
  std::map<int, SignalHandler*> handlers_;
};

// The one registry, from the creation of the process environment to its end.
extern SignalHandlerCollection* sighancol;

// Base of objects that want signals. Its environment handle keeps the
// environment (and so the registry) alive while the handler exists. The
// destructor does not unregister.
class SignalHandler {
 public:
  SignalHandler() = default;
  virtual ~SignalHandler() = default;
  virtual SignalHandler* Register(int sig);
  virtual void Register(int const* sigs, unsigned count);
  virtual void Unregister(int sig);
  virtual void Unregister();
  virtual void HandleSignal(int sig);

 private:
  Environment environment_;
};

namespace impl {
void signals_cpp_startup();
void signals_cpp_cleanup();
}  // namespace impl

}  // namespace os
