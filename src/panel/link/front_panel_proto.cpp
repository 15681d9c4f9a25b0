/*
 * Joins the acknowledged send queue to the listeners of a panel link and leaves the port itself to
 * a derived class. Outgoing frames pass through AddMessage into the queue, whose thread hands them
 * to the derived SendMessageToDevice. Incoming frames enter at OnMessageReceived, which releases
 * the queue on an acknowledgement and then calls the listeners. The listener list is shared
 * between threads and is touched only under its mutex.
 */
#include "panel/link/front_panel_proto.h"

#include <algorithm>
#include <new>

#include "base/core/environment.h"

namespace DotMatrix {

IFrontPanelProto::IFrontPanelProto(std::chrono::milliseconds replyTimeout)
    : log_(Environment()->DebugLog()),
      verbose_(log_ != nullptr && log_->IsLogEnabled(L"IFrontPanelProto")),
      queue_(replyTimeout) {
  // Called through the virtual table only once an element is queued, which
  // needs a complete object.
  queue_.SetTransmitCallback(
      [this](Message const& message, unsigned length) { SendMessageToDevice(message, length); });
  queue_.Start();
}

// The derived part is already destroyed here, so a frame handed on now would meet a pure virtual
// function; the queue has to be stopped before this point.
IFrontPanelProto::~IFrontPanelProto() { queue_.Stop(); }

ErrInfo IFrontPanelProto::AddListener(IFrontPanelListener* listener) {
  ErrInfo err("AddListener", __FILE__, __LINE__);
  os::MutexLock lock(listenersMutex_);
  try {
    listeners_.push_back(listener);
  } catch (std::bad_alloc const&) {
    return err.StrError("Not enough memory.");
  }
  return err;
}

// Waits for a notification in progress to finish, so once this returns the removed listener is not
// called again. Removing a listener that is not in the list changes nothing and is no error.
ErrInfo IFrontPanelProto::RemoveListener(IFrontPanelListener* listener) {
  ErrInfo err("RemoveListener", __FILE__, __LINE__);
  os::MutexLock lock(listenersMutex_);
  std::erase(listeners_, listener);
  return err;
}

void IFrontPanelProto::AddMessage(Message const& message, unsigned length, bool waitForAck) {
  queue_.AddMessage(message, length, waitForAck);
}

void IFrontPanelProto::OnDeviceConnected() {
  os::MutexLock lock(listenersMutex_);
  for (IFrontPanelListener* listener : listeners_) listener->Connected();
}

void IFrontPanelProto::OnDeviceDisconnected() {
  os::MutexLock lock(listenersMutex_);
  for (IFrontPanelListener* listener : listeners_) listener->Disconnected();
}

void IFrontPanelProto::OnMessageReceived(Message const& message, unsigned length) {
  // Done before the listener lock is taken, so slow listeners cannot hold up the release that this
  // frame brings.
  if (message.IsAck()) queue_.NotifyOnReply(message.TypeByte());
  os::MutexLock lock(listenersMutex_);
  for (IFrontPanelListener* listener : listeners_) listener->Received(message, length);
}

}  // namespace DotMatrix
