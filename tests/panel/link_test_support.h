#pragma once
// Helpers of the panel-link tests: a link whose line is the test (it plays
// the port thread's notifications and records what the queue transmits),
// and an event queue that records what is posted.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/events/event_interfaces.h"
#include "panel/link/front_panel_proto.h"
#include "support/patience.h"

namespace panel_test {

using Bytes = std::vector<std::uint8_t>;

// Polls until the condition holds; false when it did not within the limit.
inline bool WaitUntil(std::function<bool()> const& condition,
                      std::chrono::milliseconds limit = test_support::kPatience) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class FakeLink : public DotMatrix::IFrontPanelProto {
 public:
  // With `autoAck` every request the queue transmits is acknowledged at
  // once, as a quick panel does.
  explicit FakeLink(bool autoAck = true,
                    std::chrono::milliseconds replyTimeout = std::chrono::seconds(1))
      : IFrontPanelProto(replyTimeout), autoAck_(autoAck) {}
  ~FakeLink() override { StopQueue(); }

  ErrInfo Start(bool) override { return ErrInfo("Start", __FILE__, __LINE__); }
  void Stop() override {}
  void SendMessageToDevice(DotMatrix::Message const& message, unsigned length) override {
    {
      std::lock_guard lock(mutex_);
      sent_.emplace_back(message.bytes.begin(), message.bytes.begin() + length);
      changed_.notify_all();
    }
    if (autoAck_ && message.IsRequest()) {
      DotMatrix::Message ack;
      ack.SetHeader(DotMatrix::Message::kAck, message.TypeByte());
      OnMessageReceived(ack, 2);
    }
  }

  // The port thread's side.
  void Connect() { OnDeviceConnected(); }
  void Disconnect() { OnDeviceDisconnected(); }
  void Receive(Bytes const& frame) {
    DotMatrix::Message message;
    std::copy(frame.begin(), frame.end(), message.bytes.begin());
    OnMessageReceived(message, static_cast<unsigned>(frame.size()));
  }

  // What the queue transmitted, once `count` frames went out (or what there
  // is after the limit).
  std::vector<Bytes> WaitSent(std::size_t count,
                              std::chrono::milliseconds limit = test_support::kPatience) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
    return sent_;
  }
  std::vector<Bytes> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  bool const autoAck_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> sent_;
};

class EventRecorder : public Sync::IEventListener {
 public:
  // Called inside OnEvent, on the posting thread.
  std::function<void(Sync::Event const&)> onEvent;

  void OnEvent(std::shared_ptr<Sync::Event> const& event) override {
    if (onEvent) onEvent(*event);
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    times_.push_back(std::chrono::steady_clock::now());
    changed_.notify_all();
  }
  std::vector<std::uint32_t> Ids() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> ids;
    for (auto const& event : events_) ids.push_back(event->GetEventId());
    return ids;
  }
  std::vector<std::shared_ptr<Sync::Event>> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::chrono::steady_clock::time_point> Times() {
    std::lock_guard lock(mutex_);
    return times_;
  }
  // True once `count` events were posted within the limit.
  bool WaitCount(std::size_t count, std::chrono::milliseconds limit = test_support::kPatience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    times_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Sync::Event>> events_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace panel_test
