#pragma once
// The device's end of the link to the front-panel board. Users register
// listeners, which hear when the line comes up and goes down and get every
// frame the panel sends, and hand frames to the acknowledged send queue:
//
//   auto link = DotMatrix::IFrontPanelProto::Create("/dev/ttyPS1", 230400);
//   link->AddListener(&manager);            // before Start
//   link->Start(false);                     // the port thread opens the line
//   link->AddMessage(frame, length, true);  // any thread
//   ...
//   link->Stop();
//
// The send queue's thread runs from construction to destruction and hands
// one frame at a time to SendMessageToDevice. Listener calls come on the
// implementation's port thread, under the listener lock: a listener must
// not add or remove listeners from inside a call. An implementation must
// call StopQueue in its own destructor, before its port goes away.
//
// Thread contract: any thread; Start and Stop from the owner.

#include <chrono>
#include <memory>
#include <vector>

#include "base/core/err_info.h"
#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "panel/link/message.h"
#include "panel/link/message_queue.h"

class IDebugLog;

namespace DotMatrix {

class IFrontPanelListener {
 public:
  virtual ~IFrontPanelListener() = default;
  // The line has been opened (no answer of the panel is awaited).
  virtual void Connected() = 0;
  // The line is not open; repeated at every failed attempt to open it.
  virtual void Disconnected() = 0;
  // A complete frame, request or acknowledgement, of `length` bytes.
  virtual void Received(Message const& message, unsigned length) = 0;
};

class IFrontPanelProto {
 public:
  // The serial implementation on a device path and speed; nothing is
  // opened before Start.
  static std::shared_ptr<IFrontPanelProto> Create(char const* device, unsigned baud);

  virtual ~IFrontPanelProto();
  IFrontPanelProto(IFrontPanelProto const&) = delete;
  IFrontPanelProto& operator=(IFrontPanelProto const&) = delete;

  // Starts the port thread; `trace` logs every byte in hexadecimal.
  virtual ErrInfo Start(bool trace) = 0;
  virtual void Stop() = 0;
  // Puts one frame on the line: the send queue's transmit function.
  virtual void SendMessageToDevice(Message const& message, unsigned length) = 0;

  // A listener may be added more than once and then hears everything as
  // often; removing it removes every entry.
  ErrInfo AddListener(IFrontPanelListener* listener) EXCLUDES(listenersMutex_);
  ErrInfo RemoveListener(IFrontPanelListener* listener) EXCLUDES(listenersMutex_);
  // Queues one frame of `length` bytes (2 to 1031); with `waitForAck` the
  // queue holds it until the panel acknowledges its type, at most 1 s.
  void AddMessage(Message const& message, unsigned length, bool waitForAck);

  MessageQueue const& Queue() const { return queue_; }

 protected:
  // The queue waits `replyTimeout` for each acknowledgement: the panel's
  // 1 s; test links shorten it.
  explicit IFrontPanelProto(std::chrono::milliseconds replyTimeout = MessageQueue::kReplyTimeout);

  void OnDeviceConnected() EXCLUDES(listenersMutex_);
  void OnDeviceDisconnected() EXCLUDES(listenersMutex_);
  // An acknowledgement first releases the queue, then reaches the listeners.
  void OnMessageReceived(Message const& message, unsigned length) EXCLUDES(listenersMutex_);
  // Ends the queue thread after it has handed on what is still queued.
  void StopQueue() { queue_.Stop(); }

  std::shared_ptr<IDebugLog> const log_;
  bool const verbose_;

 private:
  os::Mutex listenersMutex_;
  std::vector<IFrontPanelListener*> listeners_ GUARDED_BY(listenersMutex_);
  MessageQueue queue_;
};

}  // namespace DotMatrix
