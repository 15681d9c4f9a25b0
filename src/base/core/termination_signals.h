#pragma once
// The signal mask that keeps SIGINT and SIGTERM for the thread waiting in
// WaitForSigterm.
//
// Thread contract: the main thread, before it starts any other thread.

namespace os {

// Blocks SIGINT and SIGTERM in the calling thread; threads it starts later
// inherit the block.
//
// The block is per thread. The device program's main must call this as its
// first step, before it starts any thread and before anything creates the
// process environment: the environment blocks the signals only on the thread
// that happens to create it, which need not be main, and every thread that
// runs without the block can take a SIGINT or SIGTERM meant for
// WaitForSigterm. Before the crash-signal logger is set up that ends the
// process at once; after it (the signals are then ignored) the signal is
// dropped without a trace and the orderly shutdown never starts.
void BlockTerminationSignals();

// Whether building the process environment takes SIGINT and SIGTERM for
// WaitForSigterm: blocks them on the building thread and has the
// crash-signal logger ignore them for the process. On by default, as the
// program needs. A process that never waits for them (a test program, which
// must end on the SIGTERM of a time limit like any other program) turns it
// off before anything builds the environment.
void SetEnvironmentTakesTerminationSignals(bool takes);
bool EnvironmentTakesTerminationSignals();

}  // namespace os
