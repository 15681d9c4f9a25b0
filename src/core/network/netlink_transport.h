#pragma once
// The road between the interface monitor and the kernel's routing netlink:
// dump requests go out, datagrams and receive overruns come back on the
// thread that runs the I/O context. The monitor's own transport is a
// netlink socket (CreateNetlinkSocket); tests hand it canned datagrams.
// Thread contract: owner thread (the thread that runs the I/O context, and
// before that the one that builds the monitor).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IDebugLog;
namespace boost::asio {
class io_context;
}

namespace Network {

// One dump request as the kernel reads it: header, interface-info header
// and the attribute that asks for no statistics.
using RtnlRequest = std::array<std::uint8_t, 40>;

struct NetlinkDatagram {
  std::uint8_t const* data = nullptr;
  std::size_t size = 0;
  // The datagram was longer than the receive buffer: its end is lost.
  bool truncated = false;
  // The sender's netlink port: 0 is the kernel.
  std::uint32_t senderPort = 0;
};

// The monitor's log: records are written only when verbose, after the
// prefix "NetMonitor: ".
class NetMonitorLog {
 public:
  NetMonitorLog() = default;
  // Verbose when the log's level is above 3 and its "NetMonitor" stream is on.
  explicit NetMonitorLog(std::shared_ptr<IDebugLog> log);

  bool Verbose() const { return verbose_; }
  void Write(std::wstring const& text, int level) const;

 private:
  std::shared_ptr<IDebugLog> log_;
  bool verbose_ = false;
};

class INetlinkTransport {
 public:
  using DatagramHandler = std::function<void(NetlinkDatagram const&)>;
  // The kernel dropped messages because the receive queue was full; called
  // once what was queued has been read, so that whatever is lost from then
  // on is reported again.
  using OverrunHandler = std::function<void()>;

  virtual ~INetlinkTransport() = default;
  // The port the kernel gave the socket; replies to our requests carry it.
  virtual std::uint32_t PortId() const = 0;
  // Arms receiving; the handlers run on the thread that runs the context.
  // An exception a handler throws leaves the context's run and ends
  // receiving.
  virtual void Start(DatagramHandler onDatagram, OverrunHandler onOverrun) = 0;
  virtual void Send(RtnlRequest const& request) = 0;
  // Calls `expired` once after the delay, on the same thread as the
  // handlers; arming again replaces what was armed before.
  virtual void ArmTimer(std::chrono::milliseconds delay, std::function<void()> expired) = 0;
};

// A routing netlink socket bound to the link and address groups. Set-up
// failures throw INetMonitor::Error.
std::unique_ptr<INetlinkTransport> CreateNetlinkSocket(boost::asio::io_context& context,
                                                       NetMonitorLog const& log);

}  // namespace Network
