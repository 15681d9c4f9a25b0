#pragma once
// Priority inheritance for a mutex that realtime threads share with ordinary
// ones: while a realtime thread waits for it, the holder runs at the waiter's
// priority, so a busy thread of a middle priority can no longer keep the
// holder, and with it the realtime thread, off the processor for as long as
// it is busy.
//
// Thread contract: call on a mutex no thread uses yet (before the threads
// that share it start); the mutex then serves os::MutexLock and the
// standard condition variables as before.

#include <mutex>

#include "base/thread/annotated_mutex.h"

namespace os {

// False where the system cannot make such a mutex: it stays a plain one.
bool InheritPriority(Mutex& mutex);
// The same for a standard mutex (a named DebugMutex among them).
bool InheritPriority(std::mutex& mutex);
// The same for a recursive one, which stays recursive.
bool InheritPriority(std::recursive_mutex& mutex);

}  // namespace os
