#pragma once
// The change notifications of the interface monitor: one subscriber per
// kind of change, and the operations that call it. The monitor calls them
// on the thread that runs its I/O context, with the live record from its
// table (a subscriber copies what it keeps).
// Thread contract: owner thread (subscribe before the monitor runs; notify
// on the thread that runs it).

#include <functional>
#include <memory>

#include "core/network/net_interface.h"

namespace Network {

class INetEventsNotifier {
 public:
  using InterfacePtr = std::shared_ptr<NetInterface>;
  using StateChanged = std::function<void(InterfacePtr, InterfaceState, InterfaceState)>;
  using AddressChanged = std::function<void(InterfacePtr, NetAddress const&)>;
  using MtuChanged = std::function<void(InterfacePtr, unsigned, unsigned)>;
  using InterfaceChanged = std::function<void(InterfacePtr)>;
  using EnumerationCompleted = std::function<void()>;

  virtual ~INetEventsNotifier() = default;

  virtual void SubscribeStateChanged(StateChanged function) = 0;
  virtual void SubscribeAddressAdded(AddressChanged function) = 0;
  virtual void SubscribeAddressRemoved(AddressChanged function) = 0;
  virtual void SubscribeMtuChanged(MtuChanged function) = 0;
  virtual void SubscribeInterfaceAdded(InterfaceChanged function) = 0;
  virtual void SubscribeInterfaceRemoved(InterfaceChanged function) = 0;
  virtual void SubscribeEnumerationCompleted(EnumerationCompleted function) = 0;

  virtual void NotifyStateChanged(InterfacePtr interface, InterfaceState oldState,
                                  InterfaceState newState) = 0;
  virtual void NotifyAddressAdded(InterfacePtr interface, NetAddress const& address) = 0;
  virtual void NotifyAddressRemoved(InterfacePtr interface, NetAddress const& address) = 0;
  virtual void NotifyMtuChanged(InterfacePtr interface, unsigned oldMtu, unsigned newMtu) = 0;
  virtual void NotifyInterfaceAdded(InterfacePtr interface) = 0;
  virtual void NotifyInterfaceRemoved(InterfacePtr interface) = 0;
  virtual void NotifyEnumerationCompleted() = 0;
};

// Holds one function per kind: a second subscription replaces the first; a
// notification without a subscriber does nothing.
class NetEventsNotifierStub : public INetEventsNotifier {
 public:
  NetEventsNotifierStub() = default;
  NetEventsNotifierStub(NetEventsNotifierStub const&) = delete;
  NetEventsNotifierStub& operator=(NetEventsNotifierStub const&) = delete;

  void SubscribeStateChanged(StateChanged function) override;
  void SubscribeAddressAdded(AddressChanged function) override;
  void SubscribeAddressRemoved(AddressChanged function) override;
  void SubscribeMtuChanged(MtuChanged function) override;
  void SubscribeInterfaceAdded(InterfaceChanged function) override;
  void SubscribeInterfaceRemoved(InterfaceChanged function) override;
  void SubscribeEnumerationCompleted(EnumerationCompleted function) override;

  void NotifyStateChanged(InterfacePtr interface, InterfaceState oldState,
                          InterfaceState newState) override;
  void NotifyAddressAdded(InterfacePtr interface, NetAddress const& address) override;
  void NotifyAddressRemoved(InterfacePtr interface, NetAddress const& address) override;
  void NotifyMtuChanged(InterfacePtr interface, unsigned oldMtu, unsigned newMtu) override;
  void NotifyInterfaceAdded(InterfacePtr interface) override;
  void NotifyInterfaceRemoved(InterfacePtr interface) override;
  void NotifyEnumerationCompleted() override;

 private:
  StateChanged stateChanged_;
  AddressChanged addressAdded_;
  MtuChanged mtuChanged_;
  AddressChanged addressRemoved_;
  InterfaceChanged interfaceAdded_;
  InterfaceChanged interfaceRemoved_;
  EnumerationCompleted enumerationCompleted_;
};

}  // namespace Network
