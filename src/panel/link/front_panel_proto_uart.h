#pragma once
// The panel link over a serial port. Its port thread (realtime FIFO at the
// highest priority) opens the port, waits on it with epoll, reads and parses
// what the panel sends and writes what the send queue hands over; it tries
// to open a closed port once a second and tells the listeners Disconnected
// before every try. A wait, read or write error, a hang-up of the line and a
// read of no data all close the port; it is opened again 1000 ms later, so
// the thread never spins on a dead line.
//
//   auto link = DotMatrix::IFrontPanelProto::Create("/dev/ttyPS1", 230400);
//
// Frames go into a write buffer of 32 frames; what the port does not take
// in one write stays, in order, for the next one, and the port is waited
// on for writing until the buffer is empty. A frame that finds the buffer
// full, or the port closed, is dropped (its acknowledgement then misses).
// The buffer is emptied when the port closes, so a reopened line starts on
// a frame boundary.
//
// Thread contract: as IFrontPanelProto; the port thread runs from Start to
// Stop, and Stop must come before destruction (the destructor stops a
// running thread itself).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/fs/uart.h"
#include "base/thread/annotated_mutex.h"
#include "core/events/event_waiter.h"
#include "panel/link/front_panel_proto.h"
#include "panel/link/front_panel_proto_parser.h"

namespace DotMatrix {

class FrontPanelProtoUART final : public IFrontPanelProto {
 public:
  static constexpr unsigned kReadBufferSize = 2048;
  static constexpr unsigned kWriteBufferCapacity = 32 * Message::kMaxLength;
  static constexpr std::chrono::milliseconds kReopenDelay{1000};

  // A test may wait longer between tries, so that a stop that ended the
  // wait stands apart from one that waited it out, however loaded the
  // machine.
  FrontPanelProtoUART(char const* device, unsigned baud,
                      std::chrono::milliseconds reopenDelay = kReopenDelay);
  ~FrontPanelProtoUART() override;

  ErrInfo Start(bool trace) override;
  void Stop() override;
  void SendMessageToDevice(Message const& message, unsigned length) override
      EXCLUDES(writeMutex_, flagsMutex_);

  bool IsOpen() const { return open_.load(); }

 private:
  void ThreadFunc();
  // Reports Disconnected, sleeps the reopen delay (a stop ends the sleep)
  // and tries once to open the port.
  void TryOpen() EXCLUDES(flagsMutex_);
  void ClosePort() EXCLUDES(writeMutex_, flagsMutex_);
  // Arms the port for the wait flags; false when it cannot be armed.
  bool Arm() EXCLUDES(flagsMutex_);
  bool Read();
  bool ParseData(unsigned count);
  bool Write() EXCLUDES(writeMutex_, flagsMutex_);
  void ClearWritable() REQUIRES(writeMutex_) EXCLUDES(flagsMutex_);
  void TraceBytes(char const* title, std::uint8_t const* bytes, unsigned count) const;
  void Log(std::wstring&& text, int level) const;

  io::UART port_;
  FrontPanelProtoParser parser_;
  std::uint8_t readBuffer_[kReadBufferSize] = {};
  Message frame_;
  os::Mutex writeMutex_;
  std::vector<std::uint8_t> writeBuffer_ GUARDED_BY(writeMutex_);
  // Port events to wait for (io::UART bits); open and close of the port and
  // every arming happen under this lock too, so that other threads may arm.
  os::Mutex flagsMutex_;
  unsigned waitFlags_ GUARDED_BY(flagsMutex_) = io::UART::kReadable;
  bool const portVerbose_;
  std::atomic<bool> trace_{false};
  std::atomic<bool> stopRequest_{false};
  std::atomic<bool> open_{false};
  std::chrono::milliseconds const reopenDelay_;
  EventWaiter reopenSleep_;
  std::thread thread_;
};

}  // namespace DotMatrix
