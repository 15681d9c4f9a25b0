#pragma once
// The interface monitor: a live table of the host's Ethernet and loopback
// interfaces and their IP addresses, kept over routing netlink. It asks for
// every link, then every address, reports the end of that enumeration once
// and then follows the kernel's notifications; a notification that is lost
// (a datagram longer than the buffer, a receive-queue overrun) or a dump the
// kernel interrupted makes it enumerate again, reporting what changed.
//
//   boost::asio::io_context context;
//   Network::NetMonitor monitor(context);        // link dump requested
//   monitor.SubscribeInterfaceAdded([](auto interface) { ... });
//   context.run();                               // every callback runs here
//
// Thread contract: owner thread: the monitor is built, subscribed, queried
// and destroyed by the thread that runs its I/O context (destroyed only
// after the context's run returned).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network/net_events_notifier.h"
#include "core/network/netlink_transport.h"

namespace Network {

class INetMonitor {
 public:
  // Thrown (wrapped by boost::throw_exception) by socket set-up, a failed
  // request and a failed read.
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  virtual ~INetMonitor() = default;
  virtual unsigned GetCapabilities() const = 0;
  // The first interface of that name, or an empty pointer.
  virtual std::shared_ptr<NetInterface> GetNetworkInterface(std::string const& name) const = 0;
  virtual std::vector<std::shared_ptr<NetInterface>> ListNetworkInterfaces() const = 0;
};

class NetMonitor : public INetMonitor, public NetEventsNotifierStub {
 public:
  // Opens the netlink socket on the context, arms the first read and asks
  // for the links; nothing completes before the owner runs the context.
  explicit NetMonitor(boost::asio::io_context& context);
  // The same over another transport.
  explicit NetMonitor(std::unique_ptr<INetlinkTransport> transport);
  ~NetMonitor() override;

  unsigned GetCapabilities() const override;
  std::shared_ptr<NetInterface> GetNetworkInterface(std::string const& name) const override;
  std::vector<std::shared_ptr<NetInterface>> ListNetworkInterfaces() const override;

 private:
  class Impl;
  NetMonitorLog log_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Network
