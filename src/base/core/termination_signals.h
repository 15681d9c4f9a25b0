#pragma once
// The signal mask that keeps SIGINT and SIGTERM for the thread waiting in
// WaitForSigterm.

namespace os {

// Blocks SIGINT and SIGTERM in the calling thread; threads it starts later
// inherit the block.
//
// The block is per thread: a program's main must call this before it starts
// any thread of its own (the environment calls it only on the thread that
// creates it), or a thread started earlier may take the signal and the
// process dies instead of shutting down.
void BlockTerminationSignals();

}  // namespace os
