/*
 * Keeps one callback slot for each kind of interface change and forwards each notification to
 * whatever its slot holds. Subscribing moves the function into the slot, and the matching notify
 * call runs it directly, before returning, so nothing is queued and nothing is locked. An
 * exception from a subscriber passes straight through to the code that raised the notification.
 */
#include "core/network/net_events_notifier.h"

#include <utility>

namespace Network {

// Storing an empty function ends the subscription, because the notify side tests the slot before
// each call.
void NetEventsNotifierStub::SubscribeStateChanged(StateChanged function) {
  stateChanged_ = std::move(function);
}
void NetEventsNotifierStub::SubscribeAddressAdded(AddressChanged function) {
  addressAdded_ = std::move(function);
}
void NetEventsNotifierStub::SubscribeAddressRemoved(AddressChanged function) {
  addressRemoved_ = std::move(function);
}
void NetEventsNotifierStub::SubscribeMtuChanged(MtuChanged function) {
  mtuChanged_ = std::move(function);
}
void NetEventsNotifierStub::SubscribeInterfaceAdded(InterfaceChanged function) {
  interfaceAdded_ = std::move(function);
}
void NetEventsNotifierStub::SubscribeInterfaceRemoved(InterfaceChanged function) {
  interfaceRemoved_ = std::move(function);
}
void NetEventsNotifierStub::SubscribeEnumerationCompleted(EnumerationCompleted function) {
  enumerationCompleted_ = std::move(function);
}

void NetEventsNotifierStub::NotifyStateChanged(InterfacePtr interface, InterfaceState oldState,
                                               InterfaceState newState) {
  // The pointer arrives by value and is moved on, so the subscriber takes over this call's share
  // of the record without another reference count change.
  if (stateChanged_) stateChanged_(std::move(interface), oldState, newState);
}
void NetEventsNotifierStub::NotifyAddressAdded(InterfacePtr interface, NetAddress const& address) {
  // The address is passed on by reference.
  if (addressAdded_) addressAdded_(std::move(interface), address);
}
void NetEventsNotifierStub::NotifyAddressRemoved(InterfacePtr interface,
                                                 NetAddress const& address) {
  if (addressRemoved_) addressRemoved_(std::move(interface), address);
}
void NetEventsNotifierStub::NotifyMtuChanged(InterfacePtr interface, unsigned oldMtu,
                                             unsigned newMtu) {
  if (mtuChanged_) mtuChanged_(std::move(interface), oldMtu, newMtu);
}
void NetEventsNotifierStub::NotifyInterfaceAdded(InterfacePtr interface) {
  if (interfaceAdded_) interfaceAdded_(std::move(interface));
}
void NetEventsNotifierStub::NotifyInterfaceRemoved(InterfacePtr interface) {
  if (interfaceRemoved_) interfaceRemoved_(std::move(interface));
}
void NetEventsNotifierStub::NotifyEnumerationCompleted() {
  if (enumerationCompleted_) enumerationCompleted_();
}

}  // namespace Network
