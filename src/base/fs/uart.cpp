/*
 * Runs one serial line through a non-blocking descriptor and a private epoll set holding only that
 * descriptor. Opening configures the tty and registers it one-shot, so a waiter arms its interest,
 * waits, transfers data and arms again for the next event. Transfers and line controls first fetch
 * the descriptor through one gate that clears the last error or sets EINVAL. Both descriptors live
 * in one owned object, and dropping it closes the line.
 */
#include "base/fs/uart.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace io {

// Owns both descriptors, with -1 meaning not acquired, so a half-finished Open can drop it at any
// stage and release just what was obtained.
struct UART::Port {
  int device = -1;
  int epoll = -1;

  Port() = default;
  Port(Port const&) = delete;
  Port& operator=(Port const&) = delete;
  ~Port() {
    if (epoll != -1) {
      if (device != -1) epoll_ctl(epoll, EPOLL_CTL_DEL, device, nullptr);
      close(epoll);
    }
    if (device != -1) close(device);
  }
};

namespace {

struct SpeedRow {
  unsigned rate;
  speed_t speed;
};

constexpr SpeedRow kSpeeds[] = {
    // clang-format off
    {0, B0},           {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},         {1200, B1200},
    {1800, B1800},     {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},   {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    // clang-format on
};

// Matches exactly, with no rounding to a near rate: 9600 gives B9600, while 100000 is in no row
// and gives false, leaving `speed` unset.
bool FindSpeed(unsigned rate, speed_t& speed) {
  for (auto const& row : kSpeeds) {
    if (row.rate != rate) continue;
    speed = row.speed;
    return true;
  }
  return false;
}

// One system call, repeated while a signal interrupts it.
template <class Call>
ssize_t RetryInterrupted(Call call) {
  ssize_t result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

std::uint32_t EpollEvents(unsigned interest) {
  // One-shot means that a delivered event disarms the registration until the next EPOLL_CTL_MOD.
  // With interest 0 only errors and hang-ups can still end a wait.
  std::uint32_t events = EPOLLERR | EPOLLONESHOT;
  if (interest & UART::kReadable) events |= EPOLLIN;
  if (interest & UART::kWritable) events |= EPOLLOUT;
  return events;
}

}  // namespace

UART::UART(std::string path, unsigned baud) : path_(std::move(path)), speed_(baud) {}

UART::~UART() { Close(); }

void UART::Close() { port_.reset(); }

// After a failed open() call the Port object remains with device -1, so the pointer alone does not
// prove an open line.
bool UART::IsOpen() const { return port_ && port_->device != -1; }

bool UART::Succeeded(int result) {
  int const error = result < 0 ? errno : 0;
  lastError_ = error;
  return error == 0;
}

int UART::Device() {
  if (!IsOpen()) {
    lastError_ = EINVAL;
    return -1;
  }
  // Cleared before the operation because Transferred leaves the last error alone on would-block; a
  // 0 there must not be an older failure.
  lastError_ = 0;
  return port_->device;
}

bool UART::Open() {
  // The assignment destroys an earlier Port first, so its descriptors are closed before the path
  // is opened again.
  port_ = std::make_unique<Port>();
  // Close-on-exec: a program the device starts must not hold its serial
  // line (nor write to it).
  port_->device = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port_->device < 0) {
    lastError_ = errno;
    port_->device = -1;
    return false;
  }
  // Takes the error by value, so errno is read before the reset, whose close calls may overwrite
  // it.
  auto fail = [this](int error) {
    lastError_ = error;
    port_.reset();
    return false;
  };
  termios settings{};
  if (tcgetattr(port_->device, &settings) != 0) return fail(errno);
  speed_t speed;
  if (!FindSpeed(speed_, speed)) return fail(EINVAL);
  cfmakeraw(&settings);
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  // CSIZE is a multi-bit field and must be cleared before CS8 is set. cfmakeraw leaves CSTOPB
  // alone, so one stop bit has to be chosen here.
  settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB);
  settings.c_cflag |= CS8;
  if (tcsetattr(port_->device, TCSANOW, &settings) != 0) return fail(errno);
  port_->epoll = epoll_create1(EPOLL_CLOEXEC);
  if (port_->epoll < 0) {
    port_->epoll = -1;
    return fail(errno);
  }
  epoll_event event{};
  // Armed for both directions from the start, so WaitArmed works straight after Open, before any
  // AddEvent.
  event.events = EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLONESHOT;
  event.data.u64 = 0;
  if (epoll_ctl(port_->epoll, EPOLL_CTL_ADD, port_->device, &event) != 0) return fail(errno);
  lastError_ = 0;
  return true;
}

unsigned UART::AddEvent(unsigned interest) {
  if (!IsOpen()) {
    lastError_ = EINVAL;
    return kError;
  }
  epoll_event event{};
  // Replaces the armed interest instead of adding to it: kWritable after kReadable waits for
  // writing only. A caller wanting both passes 6.
  event.events = EpollEvents(interest);
  if (epoll_ctl(port_->epoll, EPOLL_CTL_MOD, port_->device, &event) != 0) {
    lastError_ = errno;
    return kError;
  }
  return 0;
}

unsigned UART::Wait(unsigned interest, int timeoutMs) {
  if (AddEvent(interest) == kError) return kError;
  return WaitArmed(timeoutMs);
}

unsigned UART::WaitArmed(int timeoutMs) {
  if (!IsOpen()) {
    lastError_ = EINVAL;
    return kError;
  }
  epoll_event event{};
  // One slot is enough, as a single descriptor is registered. A signal is not retried here and
  // ends the wait as kError with EINTR.
  int const count = epoll_wait(port_->epoll, &event, 1, timeoutMs);
  if (count < 0) {
    lastError_ = errno;
    return kError;
  }
  // A timeout delivers no event, so the one-shot registration stays armed.
  if (count == 0) return kTimeout;
  // Bits combine: EPOLLIN with EPOLLHUP gives 2 | 8 = 10, so remaining input can still be read
  // before the line is given up.
  unsigned result = 0;
  if (event.events & EPOLLIN) result |= kReadable;
  if (event.events & EPOLLOUT) result |= kWritable;
  // A hang-up is an error too: reported as nothing, a waiting loop would
  // spin on a device that will never deliver again.
  if (event.events & (EPOLLERR | EPOLLHUP)) result |= kError;
  return result;
}

// Must run directly after the system call, while errno still belongs to it.
unsigned UART::Transferred(ssize_t result) {
  if (result >= 0) return static_cast<unsigned>(result);
  if (errno != EAGAIN && errno != EWOULDBLOCK) lastError_ = errno;
  return 0;
}

unsigned UART::Write(void const* data, unsigned length) {
  int const device = Device();
  if (device < 0) return 0;
  return Transferred(RetryInterrupted([&] { return write(device, data, length); }));
}

unsigned UART::Read(void* buffer, unsigned size) {
  int const device = Device();
  if (device < 0) return 0;
  return Transferred(RetryInterrupted([&] { return read(device, buffer, size); }));
}

unsigned UART::ReadStraight(void* buffer, unsigned size) {
  int const device = Device();
  if (device < 0) return 0;
  ssize_t const got = read(device, buffer, size);
  if (got >= 0) return static_cast<unsigned>(got);
  lastError_ = errno;
  return 0;
}

// The break condition stays on the line until StopSendBreak clears it.
bool UART::StartSendBreak() {
  int const device = Device();
  return device >= 0 && Succeeded(ioctl(device, TIOCSBRK));
}

bool UART::StopSendBreak() {
  int const device = Device();
  return device >= 0 && Succeeded(ioctl(device, TIOCCBRK));
}

bool UART::SendBreak(unsigned) {
  int const device = Device();
  if (device < 0) return false;
  termios saved{};
  if (!Succeeded(tcgetattr(device, &saved))) return false;
  termios slow = saved;
  cfsetspeed(&slow, B110);
  cfmakeraw(&slow);
  if (!Succeeded(tcsetattr(device, TCSANOW, &slow))) return false;

  // At 8N1 each zero byte is a start bit and eight low data bits, then one stop bit: 4 * 10 bits
  // at 110 baud last about 0.36 s. The tcdrain below must finish before the old speed returns, or
  // queued zeros would go out too fast to resemble a break.
  unsigned char const zeros[4] = {};
  ssize_t const written = RetryInterrupted([&] { return write(device, zeros, sizeof(zeros)); });
  int error = 0;
  if (written < 0)
    error = errno;
  else if (written != static_cast<ssize_t>(sizeof(zeros)))
    error = EIO;
  else if (tcdrain(device) != 0)
    error = errno;
  // The previous settings come back on every path: a port left at 110
  // baud would garble all later traffic.
  int const restored = tcsetattr(device, TCSANOW, &saved) == 0 ? 0 : errno;
  // A sending error takes precedence over one from restoring the settings.
  lastError_ = error != 0 ? error : restored;
  return lastError_ == 0;
}

bool UART::Drain() {
  int const device = Device();
  return device >= 0 && Succeeded(tcdrain(device));
}

bool UART::Flush(int queue) {
  int const device = Device();
  return device >= 0 && Succeeded(tcflush(device, queue));
}

bool UART::FlushReceived() { return Flush(TCIFLUSH); }
bool UART::FlushNotSent() { return Flush(TCOFLUSH); }
bool UART::FlushBoth() { return Flush(TCIOFLUSH); }

}  // namespace io
