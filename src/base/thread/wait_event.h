#pragma once
// Win32-style events on POSIX threads: a manual-reset event stays signalled
// until it is reset and releases every waiter; an auto-reset event releases
// one waiter and resets itself. Time-outs are in milliseconds.
//
// Thread contract: any thread; CloseHandle once no other thread uses the event.

#include <cstdint>
#include <memory>

namespace Sync {
class WaitEvent;
}

using EventHandle = Sync::WaitEvent*;

// Result of WaitForSingleObject when the time-out passed first (ETIMEDOUT).
inline constexpr int kWaitTimeout = 110;

// Creates an event; the attributes and the name are accepted for the
// familiar signature and ignored. manualReset and initialState: non-zero is
// true. The handle is released with CloseHandle (or held by UniqueEvent).
EventHandle CreateEvent(void const* attributes, int manualReset, int initialState,
                        wchar_t const* name);
// Signals the event; 0.
int SetEvent(EventHandle event);
// Clears the signalled state; 0.
int ResetEvent(EventHandle event);
// 0 when the event is or becomes signalled within timeoutMs (an auto-reset
// event is then cleared again), kWaitTimeout when the time passes first.
// A time-out of 0 only tests, and reports kWaitTimeout also when another
// thread holds the event's lock at that moment. Every 32-bit time-out is
// finite (the largest waits about 49.7 days).
int WaitForSingleObject(EventHandle event, std::uint32_t timeoutMs);
// Destroys the event; 0. No thread may still wait on it.
int CloseHandle(EventHandle event);

namespace Sync {

struct EventCloser {
  void operator()(WaitEvent* event) const noexcept { ::CloseHandle(event); }
};
// Owning holder for an event handle.
using UniqueEvent = std::unique_ptr<WaitEvent, EventCloser>;

}  // namespace Sync
