// The routing netlink socket of the interface monitor on a Boost.Asio
// context: readiness comes from the context, datagrams are taken with
// recvmsg so that the sender and a cut-off end are known.

// Boost.Asio runs handlers behind memory fences, which the thread sanitizer
// does not model; its queue's mutex orders them already.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/throw_exception.hpp>

#include "base/core/environment.h"
#include "base/text/text.h"
#include "core/network/net_monitor.h"
#include "core/network/netlink_transport.h"

namespace Network {

NetMonitorLog::NetMonitorLog(std::shared_ptr<IDebugLog> log)
    : log_(std::move(log)),
      verbose_(log_ && log_->GetLogLevel() > 3 && log_->IsLogEnabled(L"NetMonitor")) {}

void NetMonitorLog::Write(std::wstring const& text, int level) const {
  if (verbose_) log_->LogRecord(L"NetMonitor: " + text, level);
}

namespace {

using Descriptor = boost::asio::posix::stream_descriptor;

// Link, notify, IPv4 and IPv6 address groups.
constexpr std::uint32_t kGroups = 0x113;
constexpr std::size_t kReceiveBuffer = 16384;
// Datagrams taken in one go before the context gets a turn.
constexpr int kDatagramsPerTurn = 64;

[[noreturn]] void Fail(std::string const& text) {
  boost::throw_exception(INetMonitor::Error(text));
}

std::string ErrnoText() { return std::strerror(errno); }

class NetlinkSocket : public INetlinkTransport {
 public:
  NetlinkSocket(boost::asio::io_context& context, NetMonitorLog const& log)
      : context_(context), log_(log), timer_(std::make_shared<boost::asio::steady_timer>(context)) {
    log_.Write(L"is creating netlink socket", 4);
    int const fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) Fail("Cannot create netlink socket (" + ErrnoText() + ")");
    descriptor_ = std::make_shared<Descriptor>(context, fd);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = kGroups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
      Fail("Cannot bind netlink socket (" + ErrnoText() + ")");
    sockaddr_nl bound{};
    socklen_t length = sizeof(bound);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
      Fail("Cannot obtain netlink socket address (" + ErrnoText() + ")");
    if (length != sizeof(bound)) Fail("Wrong address length (" + std::to_string(length) + ")");
    if (bound.nl_family != AF_NETLINK)
      Fail("Wrong address family (" + std::to_string(bound.nl_family) + ")");
    portId_ = bound.nl_pid;
    log_.Write(L"Our PID is " + std::to_wstring(portId_), 4);
  }

  // Closing cancels the pending wait; its handler no longer reaches this.
  ~NetlinkSocket() override {
    boost::system::error_code ignored;  // nothing is left to act on a failed close
    descriptor_->close(ignored);
    timerState_->alive = false;
    timer_->cancel();
  }

  std::uint32_t PortId() const override { return portId_; }

  void Start(DatagramHandler onDatagram, OverrunHandler onOverrun) override {
    onDatagram_ = std::move(onDatagram);
    onOverrun_ = std::move(onOverrun);
    ArmRead();
  }

  // The handler keeps the timer, not this socket, and acts only for the
  // latest arming: one replaced or outlived by its socket does nothing, even
  // when its expiry was already queued (which a cancel cannot take back).
  void ArmTimer(std::chrono::milliseconds delay, std::function<void()> expired) override {
    std::uint64_t const arming = ++timerState_->arming;
    timer_->expires_after(delay);
    timer_->async_wait([timer = timer_, state = timerState_, arming,
                        expired = std::move(expired)](boost::system::error_code const& error) {
      if (!error && state->alive && state->arming == arming) expired();
    });
  }

  void Send(RtnlRequest const& request) override {
    auto const bytes = std::make_shared<RtnlRequest>(request);
    boost::asio::async_write(*descriptor_, boost::asio::buffer(*bytes),
                             [bytes](boost::system::error_code const& error, std::size_t) {
                               if (error && error != boost::asio::error::operation_aborted)
                                 Fail("Failed to send netlink request (" + error.message() + ")");
                             });
  }

 private:
  // The handler keeps the descriptor and the log, not this socket: once the
  // monitor is gone a cancelled wait may still be completed by its context.
  void ArmRead() {
    descriptor_->async_wait(Descriptor::wait_read, [this, descriptor = descriptor_, log = log_](
                                                       boost::system::error_code const& error) {
      if (!descriptor->is_open() || error == boost::asio::error::operation_aborted) {
        log.Write(L"Socket closed or operation aborted", 0);
        return;
      }
      if (error) ReadFailed(error.message());
      Drain();
    });
  }

  [[noreturn]] void ReadFailed(std::string const& message) {
    std::string const text = "Netlink socket read failed (" + message + ")";
    log_.Write(text::UTF8_UTF16(text), 0);
    Fail(text);
  }

  // Takes every datagram waiting (the context reports readiness only when
  // more arrives), a bounded number per turn.
  void Drain() {
    for (int taken = 0; taken < kDatagramsPerTurn; ++taken) {
      sockaddr_nl sender{};
      iovec vector{buffer_, sizeof(buffer_)};
      msghdr message{};
      message.msg_name = &sender;
      message.msg_namelen = sizeof(sender);
      message.msg_iov = &vector;
      message.msg_iovlen = 1;
      ssize_t const received = ::recvmsg(descriptor_->native_handle(), &message, MSG_DONTWAIT);
      if (received < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // Reported only now that the queue is empty: until then the
          // kernel drops further messages without a word (the queue stays
          // marked congested), so a dump asked for earlier could miss a
          // change lost after it passed.
          if (overrun_) {
            overrun_ = false;
            onOverrun_();
          }
          return ArmRead();
        }
        if (errno == ENOBUFS) {
          overrun_ = true;
          continue;
        }
        ReadFailed(std::system_category().message(errno));
      }
      NetlinkDatagram datagram;
      datagram.data = buffer_;
      datagram.size = std::min(static_cast<std::size_t>(received), sizeof(buffer_));
      datagram.truncated = (message.msg_flags & MSG_TRUNC) != 0;
      bool const fromNetlink =
          message.msg_namelen >= sizeof(sender) && sender.nl_family == AF_NETLINK;
      datagram.senderPort = fromNetlink ? sender.nl_pid : ~std::uint32_t{0};
      onDatagram_(datagram);
    }
    boost::asio::post(context_, [this, descriptor = descriptor_] {
      if (descriptor->is_open()) Drain();
    });
  }

  boost::asio::io_context& context_;
  NetMonitorLog log_;
  std::shared_ptr<Descriptor> descriptor_;
  std::shared_ptr<boost::asio::steady_timer> timer_;
  // Read and written on the context's thread only.
  struct TimerState {
    bool alive = true;
    std::uint64_t arming = 0;
  };
  std::shared_ptr<TimerState> timerState_ = std::make_shared<TimerState>();
  std::uint32_t portId_ = 0;
  DatagramHandler onDatagram_;
  OverrunHandler onOverrun_;
  // The kernel dropped messages; told once the queue is empty.
  bool overrun_ = false;
  std::uint8_t buffer_[kReceiveBuffer];
};

}  // namespace

std::unique_ptr<INetlinkTransport> CreateNetlinkSocket(boost::asio::io_context& context,
                                                       NetMonitorLog const& log) {
  return std::make_unique<NetlinkSocket>(context, log);
}

}  // namespace Network
