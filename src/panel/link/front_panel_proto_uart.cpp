/*
 * Runs the panel link on a serial port with one thread that opens, waits, reads, parses, writes
 * and closes. Senders only append to the write buffer and arm the port for writing; the port
 * thread moves the bytes. The write buffer and the wait flags have a mutex each, and where both
 * are held writeMutex_ is taken first. A failure on the line leads to ClosePort, after which the
 * loop goes back to TryOpen. Stop raises a flag and ends whichever wait the thread is in before
 * joining it.
 */
#include "panel/link/front_panel_proto_uart.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/thread/my_thread.h"

namespace DotMatrix {

namespace {

constexpr wchar_t kPortLogPrefix[] = L"FrontPanelProtoUART: ";

}  // namespace

std::shared_ptr<IFrontPanelProto> IFrontPanelProto::Create(char const* device, unsigned baud) {
  return std::make_shared<FrontPanelProtoUART>(device, baud);
}

FrontPanelProtoUART::FrontPanelProtoUART(char const* device, unsigned baud,
                                         std::chrono::milliseconds reopenDelay)
    : port_(device != nullptr ? device : "", baud),
      portVerbose_(log_ != nullptr && log_->IsLogEnabled(L"FrontPanelProtoUART")),
      reopenDelay_(reopenDelay) {
  Log(L"Created", 1);
  // SendMessageToDevice never lets the buffer grow past this capacity, so adding a frame needs no
  // new allocation.
  writeBuffer_.reserve(kWriteBufferCapacity);
  parser_.SetTables(LineRequestTable(), LineAckTable());
}

FrontPanelProtoUART::~FrontPanelProtoUART() {
  // Once the port thread has ended open_ is false, so frames the queue still hands on while it
  // stops are dropped instead of reaching the port.
  if (thread_.joinable()) Stop();
  // No frame may reach the port while it is being taken apart.
  StopQueue();
  Log(L"Destroyed", 1);
}

ErrInfo FrontPanelProtoUART::Start(bool trace) {
  ErrInfo err("Start", __FILE__, __LINE__);
  if (open_ || thread_.joinable()) return err.StrError("AlreadyStarted");
  trace_ = trace;
  // Set back before the thread exists: a request left by an earlier Stop would end the loop of
  // ThreadFunc at once. This is what lets the link start again after a Stop.
  stopRequest_ = false;
  reopenSleep_.Reset();
  thread_ = std::thread([this] { ThreadFunc(); });
  return err;
}

// The flag goes up first, because the thread checks it after each of its waits. NotifyOne ends the
// reopen sleep; arming for writing ends the unlimited wait on an open port. Must not be called
// from a listener, which runs on the port thread and would make that thread join itself.
void FrontPanelProtoUART::Stop() {
  stopRequest_ = true;
  reopenSleep_.NotifyOne();
  {
    os::MutexLock lock(flagsMutex_);
    if (port_.IsOpen()) {
      waitFlags_ |= io::UART::kWritable;
      // A failed arming leaves the thread in its wait only while the port
      // works; it then reports nothing worth acting on here.
      static_cast<void>(port_.AddEvent(waitFlags_));
    }
  }
  if (thread_.joinable()) thread_.join();
}

void FrontPanelProtoUART::SendMessageToDevice(Message const& message, unsigned length) {
  if (!open_) {
    if (portVerbose_) Log(L"sending message to not opened port ", 0);
    return;
  }
  // Keeps the copy below within the largest frame, whatever length the caller gave.
  length = std::min(length, Message::kMaxLength);
  std::size_t size = 0;
  {
    os::MutexLock lock(writeMutex_);
    // A frame goes in whole or not at all, so the panel never gets a truncated one from here. With
    // 10 bytes of room an 11-byte frame is dropped, while a later 10-byte frame still fits.
    if (writeBuffer_.size() + length > kWriteBufferCapacity) {
      Log(wstring_format(L"write buffer full (%u bytes), message %u (%ls) dropped",
                         static_cast<unsigned>(writeBuffer_.size()), message.TypeByte(),
                         message.KindText()),
          0);
      return;
    }
    writeBuffer_.insert(writeBuffer_.end(), message.bytes.begin(), message.bytes.begin() + length);
    size = writeBuffer_.size();
  }
  if (portVerbose_)
    Log(wstring_format(L"Added message %u (%ls) to buffer, total buf size: %u", message.TypeByte(),
                       message.KindText(), static_cast<unsigned>(size)),
        1);
  // The flag is set after the bytes are in the buffer. The other way round, Write could find the
  // buffer empty, clear the flag and leave the new bytes waiting with nothing to wake the thread.
  os::MutexLock lock(flagsMutex_);
  waitFlags_ |= io::UART::kWritable;
  // Armed under the lock the port thread arms under: the request cannot be
  // undone by an arming that read the flags before it.
  if (port_.IsOpen()) static_cast<void>(port_.AddEvent(waitFlags_));
}

void FrontPanelProtoUART::ThreadFunc() {
  Log(L"Thread started", 1);
  // A refusal is only reported; the thread goes on with the scheduling it has.
  if (int const refused = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, 0)) {
    ErrInfo err("ThreadFunc", __FILE__, __LINE__);
    err.ApiError(static_cast<std::uint32_t>(refused), "Can not set realtime priority");
  }
  while (!stopRequest_) {
    if (!open_) {
      // An exception that left the thread function would end the process, so it is logged and the
      // loop goes on.
      try {
        TryOpen();
      } catch (std::exception const& e) {
        Log(text::UTF8_UTF16(e.what()), 0);
      }
      continue;
    }
    // Armed anew on every pass, because senders and Write change the flags between waits.
    if (!Arm()) {
      if (portVerbose_) Log(L"error while waiting on epoll_wait()", 1);
      ClosePort();
      continue;
    }
    unsigned const events = port_.WaitArmed(-1);
    // Comes before the events are looked at, since the wake-up from Stop arrives as an ordinary
    // writable event.
    if (stopRequest_) break;
    if (events & io::UART::kError) {
      if (portVerbose_) Log(L"error while waiting on epoll_wait()", 1);
      ClosePort();
      continue;
    }
    // After a failed read the write is skipped as well: ClosePort has closed the port and emptied
    // the buffer.
    if ((events & io::UART::kReadable) && !Read()) {
      ClosePort();
      continue;
    }
    if ((events & io::UART::kWritable) && !Write()) ClosePort();
  }
  // Bytes not yet sent are discarded here. Listeners are not told: Disconnected is reported only
  // from TryOpen, so a stop brings no such call.
  ClosePort();
}

// The report and the delay also come before the first try after Start, so with the default delay
// the line opens about a second later at the earliest.
void FrontPanelProtoUART::TryOpen() {
  OnDeviceDisconnected();
  reopenSleep_.WaitFor(reopenDelay_);
  // A stop may have ended the sleep; the port is then left closed.
  if (stopRequest_) return;
  bool opened = false;
  {
    os::MutexLock lock(flagsMutex_);
    opened = port_.Open();
    waitFlags_ = io::UART::kReadable;
  }
  if (!opened) {
    if (portVerbose_) Log(L"cannot open device", 1);
    return;
  }
  if (portVerbose_) Log(L"device open successfully", 1);
  // Set before the listeners hear Connected, so a frame sent in answer to that call is not dropped
  // as meant for a closed port.
  open_ = true;
  // Connected is not reported when a stop came during the opening; the loop ends and ThreadFunc
  // closes the port.
  if (stopRequest_) return;
  OnDeviceConnected();
}

void FrontPanelProtoUART::ClosePort() {
  {
    // Held while closing, so a sender or Stop cannot arm the port between its IsOpen check and the
    // close.
    os::MutexLock lock(flagsMutex_);
    port_.Close();
    waitFlags_ = io::UART::kReadable;
  }
  open_ = false;
  os::MutexLock lock(writeMutex_);
  writeBuffer_.clear();
}

bool FrontPanelProtoUART::Arm() {
  os::MutexLock lock(flagsMutex_);
  return port_.AddEvent(waitFlags_) == 0;
}

bool FrontPanelProtoUART::Read() {
  unsigned const count = port_.ReadStraight(readBuffer_, kReadBufferSize);
  if (count == 0) {
    int const error = port_.GetLastError();
    // The wake-up brought no data, which is no fault of the line, so the port stays open.
    if (error == EAGAIN || error == EWOULDBLOCK) return true;
    // No data from a readable line: the far end hung up.
    if (portVerbose_)
      Log(error == 0 ? std::wstring(L"device hung up")
                     : wstring_format(L"error %d reading from device", error),
          1);
    return false;
  }
  if (portVerbose_) Log(wstring_format(L"received %u bytes", count), 1);
  if (trace_) TraceBytes("FrontPanelProtoUART::Read(): bytes: ", readBuffer_, count);
  // A parse error concerns the bytes only; the line stays open.
  static_cast<void>(ParseData(count));
  return true;
}

bool FrontPanelProtoUART::ParseData(unsigned count) {
  bool failed = false;
  for (unsigned i = 0; i < count; ++i) {
    // The try block covers a single byte, so after an error the remaining bytes of this read are
    // still parsed. It also catches what a listener throws out of OnMessageReceived.
    try {
      unsigned length = 0;
      if (!parser_.TryParseByte(readBuffer_[i], frame_, length)) continue;
      if (trace_) {
        std::string const title = "FrontPanelProtoUART::ParseData(): parsed message; " +
                                  std::to_string(length) + " bytes : ";
        TraceBytes(title.c_str(), frame_.bytes.data(), length);
      }
      OnMessageReceived(frame_, length);
      // The parser overwrites only as many bytes as the next frame has. Without this, a 2-byte
      // acknowledgement after a 5-byte request would still carry the request's last three bytes
      // behind it.
      std::fill_n(frame_.bytes.begin(), length, std::uint8_t{0});
    } catch (ErrInfo const& error) {
      error.Silent();
      if (log_ != nullptr) log_->LogRecord(error.GetErrorText());
      failed = true;
    } catch (...) {
      if (log_ != nullptr) log_->LogRecord(std::wstring_view(L"PraseData: unknown exception."));
      failed = true;
    }
  }
  if (failed && log_ != nullptr) log_->LogRecord(std::wstring_view(L"ParseData: error occurred."));
  return !failed;
}

bool FrontPanelProtoUART::Write() {
  os::MutexLock lock(writeMutex_);
  // Happens when a sender sets the flag after its bytes have already gone out, or when Stop arms
  // the port; clearing the flag keeps the wake-up from repeating.
  if (writeBuffer_.empty()) {
    ClearWritable();
    return true;
  }
  auto const size = static_cast<unsigned>(writeBuffer_.size());
  unsigned const sent = port_.Write(writeBuffer_.data(), size);
  // Zero bytes without an error is no failure: the buffer stays as it is and is tried again at the
  // next writable event.
  if (sent == 0 && port_.GetLastError() != 0) {
    if (portVerbose_) Log(wstring_format(L"error %d writing to device", port_.GetLastError()), 1);
    return false;
  }
  if (portVerbose_) Log(wstring_format(L"sent %u out of %u bytes", sent, size), 1);
  if (trace_) TraceBytes("FrontPanelProtoUART::Write(): sent bytes: ", writeBuffer_.data(), sent);
  // The tail the port did not take goes first next time: the panel must
  // see the frames' bytes in order and none twice.
  writeBuffer_.erase(writeBuffer_.begin(), writeBuffer_.begin() + sent);
  // If the port took 60 of 100 bytes, 40 remain and the flag stays set. Once the buffer is empty
  // the flag has to go, or a port ready for writing would wake the thread again and again.
  if (writeBuffer_.empty()) ClearWritable();
  return true;
}

// The caller holds writeMutex_, so no sender can add bytes between the check for an empty buffer
// and the clearing. Only the stored flags change; the next Arm passes them to the port.
void FrontPanelProtoUART::ClearWritable() {
  os::MutexLock lock(flagsMutex_);
  waitFlags_ &= ~static_cast<unsigned>(io::UART::kWritable);
}

void FrontPanelProtoUART::TraceBytes(char const* title, std::uint8_t const* bytes,
                                     unsigned count) const {
  if (log_ == nullptr) return;
  std::string text(title);
  text.reserve(text.size() + 3u * count);
  for (unsigned i = 0; i < count; ++i) {
    // Room for a space, two hexadecimal digits and the terminating zero; the three visible
    // characters are what the reserve above counts per byte.
    char hex[4];
    std::snprintf(hex, sizeof(hex), " %02x", bytes[i]);
    text += hex;
  }
  log_->LogRecord(std::string_view(text));
}

void FrontPanelProtoUART::Log(std::wstring&& text, int level) const {
  if (log_ != nullptr) log_->LogRecord(kPortLogPrefix + text, level);
}

}  // namespace DotMatrix
