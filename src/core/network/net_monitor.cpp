/*
 * Joins a netlink transport to the tracker that interprets its datagrams, and exposes the result
 * as the monitor. Datagrams, overruns and timer expiries flow from transport to tracker; requests
 * and timer delays flow back. The tracker receives the monitor itself as owner, and queries are
 * answered from the tracker.
 */
#include "core/network/net_monitor.h"

#include <chrono>

#include "base/core/environment.h"
#include "core/network/netlink_tracker.h"

namespace Network {

namespace {

// The first request's sequence number: the low bits of the wall clock, so
// that a restarted process does not take replies meant for its previous
// life for its own.
std::uint32_t FirstSequence() {
  auto const now = std::chrono::system_clock::now().time_since_epoch();
  // Keeps the low 32 bits of the nanosecond count, which wrap about every 4.3 seconds.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace

class NetMonitor::Impl {
 public:
  // The callbacks capture this, so an Impl must stay at one address.
  Impl(NetMonitor& owner, NetMonitorLog const& log, std::unique_ptr<INetlinkTransport> transport)
      : transport_(std::move(transport)),
        tracker_(
            owner, log, transport_->PortId(), FirstSequence(),
            [this](RtnlRequest const& request) { transport_->Send(request); },
            [this](std::chrono::milliseconds delay) {
              transport_->ArmTimer(delay, [this] { tracker_.OnTimer(); });
            }) {
    // The handlers are installed before the first request goes out, so its replies have a
    // receiver.
    transport_->Start([this](NetlinkDatagram const& datagram) { tracker_.OnDatagram(datagram); },
                      [this] { tracker_.OnOverrun(); });
    tracker_.StartEnumeration();
  }

  NetlinkTracker& Tracker() { return tracker_; }
  NetlinkTracker const& Tracker() const { return tracker_; }

 private:
  // Must stay declared before tracker_, whose construction reads PortId from it.
  std::unique_ptr<INetlinkTransport> transport_;
  NetlinkTracker tracker_;
};

NetMonitor::NetMonitor(boost::asio::io_context& context)
    : log_(ProcessDebugLog()),
      impl_(std::make_unique<Impl>(*this, log_, CreateNetlinkSocket(context, log_))) {}

NetMonitor::NetMonitor(std::unique_ptr<INetlinkTransport> transport)
    : log_(ProcessDebugLog()), impl_(std::make_unique<Impl>(*this, log_, std::move(transport))) {}

// Defined here because destroying impl_ needs the complete Impl type.
NetMonitor::~NetMonitor() = default;

unsigned NetMonitor::GetCapabilities() const { return 0x1F; }

std::shared_ptr<NetInterface> NetMonitor::GetNetworkInterface(std::string const& name) const {
  return impl_->Tracker().GetNetworkInterface(name);
}

std::vector<std::shared_ptr<NetInterface>> NetMonitor::ListNetworkInterfaces() const {
  return impl_->Tracker().ListNetworkInterfaces();
}

}  // namespace Network
