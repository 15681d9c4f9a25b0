#pragma once
// The network controller keeps a mirror of the host's network interfaces,
// keyed by name, and announces their changes as events on the event core.
// When the core starts (110002) it runs the interface monitor on a thread
// of its own, driven by a Boost.Asio I/O context; the monitor's first full
// enumeration becomes the initial state, and every later interface,
// address and state change is applied to it, logged and, for interface and
// state changes, queued as an event (110021 to 110024). When the core stops
// (110003) it stops that thread.
//
// Where the mirror lives is the owner's choice: the controller reads and
// writes it through INetworkStateStore, from its monitoring thread. The
// event core keeps it as the stored value "NetworkState"; an owner whose
// store belongs to the queue thread passes each call on to that thread.
//
//   auto store = std::make_shared<MyStore>();   // implements INetworkStateStore
//   Core::NetController controller(brain, store);
//   brain.Start();                 // 110002: monitoring starts
//   ...
//   brain.Stop();                  // 110003: monitoring stops
//
// Thread contract: the constructor, Init and Deinit: any one thread at a
// time (the core calls Init on its queue thread and Deinit on the thread
// that stops it); the store is called on the monitoring thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "base/core/err_info.h"
#include "core/events/brain_dispatcher.h"
#include "core/events/event_waiter.h"
#include "core/network/net_interface.h"

class IDebugLog;
namespace boost::asio {
class io_context;
}
namespace Network {
class NetMonitor;
}

namespace Core {

// The interfaces by name (the kernel's UTF-8 name as wide text).
using NetworkInterfaceMap = std::unordered_map<std::wstring, Network::NetInterface>;

// The network state as the controller keeps it. Calls come from the
// controller's monitoring thread, one at a time.
class INetworkStateStore {
 public:
  virtual ~INetworkStateStore() = default;
  // The stored interfaces; an empty pointer when none are stored.
  virtual std::shared_ptr<NetworkInterfaceMap const> Read() = 0;
  // Stores the interfaces; an empty pointer deletes them. `tag` names the
  // change ("NetController::InterfaceAdded", ...) for a write the system
  // makes; it is empty for the deletion at start and for the enumeration.
  virtual void Write(std::shared_ptr<NetworkInterfaceMap const> state, std::wstring const& tag) = 0;
};

class NetController {
 public:
  // Makes the monitor on the monitoring thread's context; the default makes
  // the netlink monitor. Tests put other transports under it.
  using MonitorFactory =
      std::function<std::unique_ptr<Network::NetMonitor>(boost::asio::io_context&)>;

  // Adds handlers to the core: Init on 110002, Deinit on 110003. The core
  // drops them before the controller goes.
  NetController(BrainDispatcher& brain, std::shared_ptr<INetworkStateStore> store,
                MonitorFactory monitorFactory = {});
  // Deinit, then the context goes.
  ~NetController();
  NetController(NetController const&) = delete;
  NetController& operator=(NetController const&) = delete;

  // Starts the monitoring thread (a thread still there from an earlier
  // start is stopped first); always OK.
  ErrInfo Init();
  // Stops the monitoring thread, then settles for a second.
  void Deinit();

  // How long Deinit settles (tests shorten it).
  void SetSettleTime(std::chrono::milliseconds time) { settleTime_ = time; }

 private:
  void _process(boost::asio::io_context& context);
  void StopThread();
  void _onEnumerationCompleted(Network::NetMonitor const& monitor);
  void _onInterfaceAdded(std::shared_ptr<Network::NetInterface> const& interface);
  void _onInterfaceRemoved(std::shared_ptr<Network::NetInterface> const& interface);
  void _onAddressAdded(std::shared_ptr<Network::NetInterface> const& interface,
                       Network::NetAddress const& address);
  void _onAddressRemoved(std::shared_ptr<Network::NetInterface> const& interface,
                         Network::NetAddress const& address);
  // The entry of the interface's name gains or loses the address; the
  // value is written either way.
  void ChangeAddress(std::shared_ptr<Network::NetInterface> const& interface,
                     Network::NetAddress const& address, bool added);
  void _onNetworkStateChanged(std::shared_ptr<Network::NetInterface> const& interface,
                              Network::InterfaceState oldState, Network::InterfaceState newState);
  // The stored state to change, copied; empty while nothing may be changed.
  std::shared_ptr<NetworkInterfaceMap> CopyForChange(
      std::shared_ptr<Network::NetInterface> const& interface);
  void Log(std::wstring const& text, int level) const;

  BrainDispatcher& brain_;
  std::shared_ptr<INetworkStateStore> store_;
  MonitorFactory monitorFactory_;
  // Made before the monitoring thread starts, so that a Deinit right after
  // Init always finds something to stop.
  std::unique_ptr<boost::asio::io_context> context_;
  std::thread thread_;
  std::atomic<bool> enumerated_{false};
  EventWaiter stopWaiter_;
  std::shared_ptr<IDebugLog> log_;
  bool loggingOn_ = false;
  std::chrono::milliseconds settleTime_{1000};
};

}  // namespace Core
