#pragma once
// One serial device of the tty layer, opened raw 8N1 at a fixed speed,
// waited on with epoll, read and written without blocking:
//
//   io::UART port("/dev/ttyPS1", 230400);
//   if (!port.Open()) return Fail(port.GetLastError());
//   if (port.Wait(io::UART::kReadable, 100) & io::UART::kReadable)
//     n = port.ReadStraight(buffer, sizeof(buffer));
//
// Every operation reports success by its result and keeps the errno value
// of the last failure (0 after a success). One thread waits, reads and
// writes; another may call AddEvent to wake the waiting one.
//
// Thread contract: owner thread; AddEvent any thread.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>

namespace io {

class UART {
 public:
  // Interest and result bits of Wait and AddEvent; Wait adds kTimeout.
  enum : unsigned { kTimeout = 1, kReadable = 2, kWritable = 4, kError = 8 };

  UART(std::string path, unsigned baud);
  ~UART();
  UART(UART const&) = delete;
  UART& operator=(UART const&) = delete;

  // Opens (again, dropping an earlier port) raw 8N1 at the speed given to
  // the constructor; a speed outside the termios table fails with EINVAL.
  bool Open();
  void Close();
  bool IsOpen() const;
  int GetLastError() const { return lastError_.load(std::memory_order_relaxed); }

  // Waits at most `timeoutMs` (-1: no limit) for the interest (kReadable,
  // kWritable): kTimeout, or the readiness bits; kError for an error or a
  // hang-up of the device and for a failed wait.
  unsigned Wait(unsigned interest, int timeoutMs);
  // Re-arms the one-shot registration with the interest, waking a blocked
  // Wait when it is already met: 0, or kError on failure.
  unsigned AddEvent(unsigned interest);
  // Waits like Wait for the registration as the last AddEvent armed it,
  // without arming it again. A waiter whose interest other threads widen
  // (a writer asking for kWritable) arms under its own lock and waits here,
  // so a widening that comes between arming and waiting is not undone.
  unsigned WaitArmed(int timeoutMs);

  // A would-block device gives 0 with last error 0; partial writes happen.
  unsigned Write(void const* data, unsigned length);
  unsigned Read(void* buffer, unsigned size);
  // One read, not retried: any failure, EAGAIN included, sets the last error.
  unsigned ReadStraight(void* buffer, unsigned size);

  bool StartSendBreak();
  bool StopSendBreak();
  // Emulates a break: four zero bytes at 110 baud, then the previous
  // settings again (also when sending fails). The argument is not used.
  bool SendBreak(unsigned duration);
  bool Drain();
  bool FlushReceived();
  bool FlushNotSent();
  bool FlushBoth();

 private:
  struct Port;
  // The open device descriptor, or -1 with the last error set to EINVAL.
  int Device();
  bool Succeeded(int result);
  // A read or write result as a count; would-block is no error.
  unsigned Transferred(ssize_t result);
  bool Flush(int queue);

  std::string path_;
  unsigned speed_;
  std::atomic<int> lastError_{0};
  std::unique_ptr<Port> port_;
};

}  // namespace io
