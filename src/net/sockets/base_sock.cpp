/*
 * Does the locking, tracing and closing for the concrete sockets, which supply the reactions and
 * the type. Errors and closes enter through OnError and OnClose, which take the socket lock before
 * they run the subclass's code. doClose ends the descriptor's life under the same lock. Trace
 * records pass through Write, which drops them when there is no log.
 */
#include "net/sockets/base_sock.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/core/environment.h"
#include "base/thread/priority_inheritance.h"

namespace Network {

namespace {

std::atomic<std::int32_t> socketSerials{0};

}  // namespace

// The lock name is built first because the mutex takes a pointer to it. The manager's name and
// trace switch are copied, so a later change there does not reach this socket.
BaseSock::BaseSock(INetManagerImpl& manager, std::wstring const& className)
    : lockName_(className + L"::_SockMutex"),
      mutex_(lockName_.c_str()),
      log_(ProcessDebugLog()),
      manager_(manager),
      logPrefix_(manager.Name()),
      logOn_(manager.LogIsOn()),
      serial_(socketSerials.fetch_add(1) + 1) {
  // Where the system makes no such lock it stays a plain one.
  (void)os::InheritPriority(mutex_);
}

BaseSock::~BaseSock() {
  Trace(2, L"%ls: destroy basic socket object %d (%08X)", logPrefix_.c_str(), GetSystemHandle(),
        Identity());
}

void BaseSock::Write(int level, std::wstring&& text) const {
  if (!log_) return;
  if (level == IDebugLog::kNoLevel)
    log_->LogRecord(std::move(text));
  else
    log_->LogRecord(std::move(text), level);
}

bool BaseSock::SetSocketBlockingMode(bool blocking) {
  int const fd = GetSystemHandle();
  if (fd == -1) return false;
  int const flags = ::fcntl(fd, F_GETFL, 0);
  if (flags == -1) return false;
  // Starts from the flags read above, so that F_SETFL leaves the other status flags as they were.
  int const wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) != -1;
}

void BaseSock::LogRecord(wchar_t const* text) {
  Trace(2, L"%ls: socket %d (%08X): %ls", logPrefix_.c_str(), GetSystemHandle(), Identity(),
        text != nullptr ? text : L"");
}

std::wstring BaseSock::EventBitsToStr(unsigned bits) {
  static constexpr struct {
    unsigned bit;
    wchar_t const* name;
  } kNames[] = {{IDLE, L"IDLE "},         {FD_ACCEPT, L"FD_ACCEPT "},   {FD_READ, L"FD_READ "},
                {FD_WRITE, L"FD_WRITE "}, {FD_CONNECT, L"FD_CONNECT "}, {FD_CLOSE, L"FD_CLOSE "},
                {FD_OOB, L"FD_OOB "},     {SOCK_ERR, L"SOCK_ERR "}};
  std::wstring names;
  for (auto const& entry : kNames)
    if ((bits & entry.bit) != 0) names += entry.name;
  return names;
}

void BaseSock::doLogSocketEvents(wchar_t const* kind, unsigned bits) {
  // Tested here although Trace tests it too: the arguments, with the string of names, would be
  // built before that test.
  if (!logOn_) return;
  Trace(IDebugLog::kNoLevel, L"%ls: %ls socket %d (%08X): handle events = %ls", logPrefix_.c_str(),
        kind, GetSystemHandle(), Identity(), EventBitsToStr(bits).c_str());
}

void BaseSock::OnError(ErrInfo const& error) {
  SockLock lock(mutex_, kLockReportMs, L"");
  implOnError(error);
}

void BaseSock::OnClose(ErrInfo const& error) {
  SockLock lock(mutex_, kLockReportMs, L"");
  implOnClose(error);
}

bool BaseSock::doClose() {
  SockLock lock(mutex_, kLockReportMs, L"Close");
  int const fd = GetSystemHandle();
  if (fd == -1) return false;
  // Told while the descriptor is still open: after close the system may give the same number to
  // another file.
  manager_.NotifySocketClosed(*this);
  Trace(2, L"%ls: socket %d (%08X): close socket handle", logPrefix_.c_str(), fd, Identity());
  int const type = GetType();
  // Failures of shutdown and close change nothing: the descriptor is gone.
  if (type == kSockTypeTcp || type == kSockTypeTls) (void)::shutdown(fd, SHUT_RDWR);
  (void)::close(fd);
  // Makes a second doClose return false instead of closing a number that may be in use again.
  SetSystemHandle(-1);
  return true;
}

}  // namespace Network
