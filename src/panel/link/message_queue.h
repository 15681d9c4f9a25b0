#pragma once
// The panel link's send queue: frames from any thread are handed, one at a
// time and in order, to a transmit function on the queue's own thread. A
// frame that wants an acknowledgement holds the queue until the panel's
// acknowledgement of its type arrives, at most 1 s; a frame whose
// acknowledgement does not come is dropped, never sent again, and three
// such misses in a row clear the whole queue, so a panel that has stopped
// answering costs at most 3 s of backlog.
//
//   DotMatrix::MessageQueue queue;
//   queue.SetTransmitCallback([&](Message const& m, unsigned n) { port.Write(m, n); });
//   queue.Start();
//   queue.AddMessage(frame, length, true);   // any thread
//   queue.NotifyOnReply(ack);                // from the receiving thread
//
// The queue holds at most kMaxQueued frames; a frame beyond that is dropped
// (a peer that floods the link must not grow it without bound).
//
// Thread contract: any thread; Start and Stop from the owner, not from the
// transmit function.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "core/events/concurrent_queue.h"
#include "core/events/event_waiter.h"
#include "panel/link/message.h"

class IDebugLog;

namespace DotMatrix {

class MessageQueue {
 public:
  struct QueueElement {
    Message message;
    unsigned length = 0;
    bool waitForAck = false;
  };
  using TransmitFunction = std::function<void(Message const&, unsigned)>;

  static constexpr unsigned kMissLimit = 3;
  static constexpr unsigned kMaxQueued = 512;
  static constexpr std::chrono::milliseconds kReplyTimeout{1000};

  // The reply timeout is the panel's 1 s; tests shorten it.
  explicit MessageQueue(std::chrono::milliseconds replyTimeout = kReplyTimeout);
  ~MessageQueue();
  MessageQueue(MessageQueue const&) = delete;
  MessageQueue& operator=(MessageQueue const&) = delete;

  // Set before Start.
  void SetTransmitCallback(TransmitFunction transmit);
  void Start();
  // Transmits what is still queued without waiting for acknowledgements,
  // then ends and joins the thread.
  void Stop();

  void AddMessage(Message const& message, unsigned length, bool waitForAck);
  // An acknowledgement arrived: it releases the frame waiting for it when
  // its type is that frame's type.
  void NotifyOnReply(std::uint8_t type) EXCLUDES(replyMutex_);

  // Frames queued and not yet taken.
  unsigned GetQueuedCount() const { return queued_.load(std::memory_order_relaxed); }
  // Since construction: frames taken into the queue; frames and their bytes
  // handed to the transmit function; frames dropped by the queue (not
  // acknowledged, cleared, or refused when full); queue clears.
  std::uint64_t GetAddedCount() const { return added_.load(); }
  std::uint64_t GetTransmittedCount() const { return transmitted_.load(); }
  std::uint64_t GetTransmittedBytes() const { return transmittedBytes_.load(); }
  std::uint64_t GetDroppedCount() const { return dropped_.load(); }
  std::uint64_t GetClearCount() const { return clears_.load(); }

 private:
  void ThreadFunc();
  void Transmit(QueueElement const& element, unsigned& counter);
  // True when the awaited acknowledgement came within the timeout.
  bool AwaitReply() EXCLUDES(replyMutex_);
  void ClearQueue();
  void Log(std::wstring&& text) const;

  ConcurrentQueue<QueueElement> queue_;
  std::atomic<unsigned> queued_{0};
  EventWaiter dataSignal_;
  EventWaiter replySignal_;
  os::Mutex replyMutex_;
  bool awaiting_ GUARDED_BY(replyMutex_) = false;
  std::uint8_t awaitedType_ GUARDED_BY(replyMutex_) = 0;
  TransmitFunction transmit_;
  unsigned misses_ = 0;
  std::atomic<bool> stopped_{true};
  std::atomic<bool> overflowLogged_{false};
  std::atomic<std::uint64_t> added_{0};
  std::atomic<std::uint64_t> transmitted_{0};
  std::atomic<std::uint64_t> transmittedBytes_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> clears_{0};
  std::chrono::milliseconds const replyTimeout_;
  std::thread thread_;
  std::shared_ptr<IDebugLog> log_;
  bool const verbose_;
};

}  // namespace DotMatrix
