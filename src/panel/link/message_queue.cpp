/*
 * Sends frames one at a time from a thread of its own, so that callers only queue and do not wait
 * for acknowledgements. AddMessage counts the frame in queued_ and pushes it; ThreadFunc pops it
 * and Transmit hands it on, then waits in AwaitReply if the frame asked for an acknowledgement.
 * NotifyOnReply ends that wait from another thread through awaiting_ and awaitedType_, both
 * guarded by replyMutex_. Stop lets the thread drain the queue before joining it.
 */
#include "panel/link/message_queue.h"

#include <optional>
#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"

namespace DotMatrix {

namespace {

constexpr wchar_t kQueueLogPrefix[] = L"IFrontPanelProto: ";

}  // namespace

MessageQueue::MessageQueue(std::chrono::milliseconds replyTimeout)
    : replyTimeout_(replyTimeout),
      log_(Environment()->DebugLog()),
      verbose_(log_ != nullptr && log_->IsLogEnabled(L"IFrontPanelProto")) {}

MessageQueue::~MessageQueue() { Stop(); }

void MessageQueue::SetTransmitCallback(TransmitFunction transmit) {
  transmit_ = std::move(transmit);
}

void MessageQueue::Start() {
  if (thread_.joinable()) return;
  stopped_ = false;
  thread_ = std::thread([this] { ThreadFunc(); });
}

void MessageQueue::Stop() {
  // Set before both signals, so that a thread woken by either finds it true.
  stopped_ = true;
  dataSignal_.NotifyOne();
  replySignal_.NotifyOne();
  if (thread_.joinable()) thread_.join();
}

void MessageQueue::AddMessage(Message const& message, unsigned length, bool waitForAck) {
  if (verbose_)
    Log(wstring_format(L"Added message %u (%ls) to queue", message.TypeByte(), message.KindText()));
  // fetch_add returns the count before this frame: at 511 the frame is taken, at 512 it is refused
  // and the count put back. Counting before Push keeps the thread's own decrement from taking the
  // unsigned count below zero.
  if (queued_.fetch_add(1) >= kMaxQueued) {
    queued_.fetch_sub(1);
    dropped_.fetch_add(1);
    // One record per run of drops: the log must not drown in them.
    if (!overflowLogged_.exchange(true) && log_ != nullptr)
      log_->LogRecord(
          wstring_format(L"%lsMessageQueue: queue full (%u messages), message %u dropped",
                         kQueueLogPrefix, kMaxQueued, message.TypeByte()),
          0);
    return;
  }
  overflowLogged_ = false;
  added_.fetch_add(1);
  queue_.Push(QueueElement{message, length, waitForAck});
  dataSignal_.NotifyOne();
}

void MessageQueue::NotifyOnReply(std::uint8_t type) {
  os::MutexLock lock(replyMutex_);
  if (!awaiting_ || type != awaitedType_) return;
  awaiting_ = false;
  replySignal_.NotifyOne();
}

void MessageQueue::ThreadFunc() {
  unsigned counter = 1;
  for (;;) {
    std::optional<QueueElement> element = queue_.Pop();
    if (!element) {
      // Looked at only once the queue is empty, so a stop does not discard queued frames.
      if (stopped_) return;
      dataSignal_.Wait();
      continue;
    }
    queued_.fetch_sub(1);
    Transmit(*element, counter);
  }
}

void MessageQueue::Transmit(QueueElement const& element, unsigned& counter) {
  Message const& message = element.message;
  if (element.length == 0 || !transmit_) return;
  if (verbose_)
    Log(wstring_format(L"MessageQueue: took message %u (%ls) from queue, sending to device",
                       message.TypeByte(), message.KindText()));
  bool const wait = element.waitForAck && !stopped_;
  {
    // A late acknowledgement of an earlier frame must not release this one.
    os::MutexLock lock(replyMutex_);
    // Set before the transmit call, because the acknowledgement can arrive on another thread
    // before that call returns.
    awaiting_ = wait;
    awaitedType_ = message.TypeByte();
    replySignal_.Reset();
  }
  transmit_(message, element.length);
  transmitted_.fetch_add(1);
  transmittedBytes_.fetch_add(element.length);
  if (!wait) return;
  if (verbose_) Log(wstring_format(L"MessageQueue: waiting for reply to message, #%u", counter));
  bool const replied = AwaitReply();
  if (replied || stopped_) {
    misses_ = 0;
    if (verbose_) Log(wstring_format(L"MessageQueue: received reply, #%u", counter));
    ++counter;
    return;
  }
  if (verbose_)
    Log(wstring_format(L"MessageQueue: timeout waiting ACK for message %u", message.TypeByte()));
  dropped_.fetch_add(1);
  ++counter;
  // The first two misses in a row cost only their own frames; the third also clears the queue. A
  // reply in between restarts the count, and frames that do not wait leave it alone.
  if (++misses_ < kMissLimit) return;
  ClearQueue();
  misses_ = 0;
  if (verbose_)
    Log(wstring_format(L"MessageQueue: %u in a row ACK were not received, queue cleared",
                       kMissLimit));
}

bool MessageQueue::AwaitReply() {
  bool const signalled = replySignal_.WaitFor(replyTimeout_);
  os::MutexLock lock(replyMutex_);
  // Released by the acknowledgement itself (which cleared awaiting_), not
  // by a stop.
  bool const replied = signalled && !awaiting_;
  awaiting_ = false;
  return replied;
}

void MessageQueue::ClearQueue() {
  ConcurrentQueue<QueueElement>::Items cleared;
  queue_.TakeAll(cleared);
  // Subtracts only what was taken out: a frame being added meanwhile stays counted in queued_.
  queued_.fetch_sub(static_cast<unsigned>(cleared.Size()));
  dropped_.fetch_add(cleared.Size());
  clears_.fetch_add(1);
}

void MessageQueue::Log(std::wstring&& text) const {
  if (log_ != nullptr) log_->LogRecord(kQueueLogPrefix + text, 1);
}

}  // namespace DotMatrix
