#pragma once
// What the channel-manager tests share: a sync target that keeps every
// tick's time and lets the test wait for ticks, and a creator that hands the
// test the RTP audio manager an RtpIoChan makes.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "intercom/rtp/rtp_factory.h"
#include "rtp/channels/rtp_audio_manager.h"
#include "support/patience.h"

namespace rtp_test {

// Keeps every tick's time.
class Ticks : public Network::ISyncTarget {
 public:
  void OnSync(Network::ISyncSource*, long long time, int) override {
    std::lock_guard lock(mutex_);
    times_.push_back(time);
    changed_.notify_all();
  }
  std::vector<long long> Times() {
    std::lock_guard lock(mutex_);
    return times_;
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [&] { return times_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<long long> times_;
};

// Hands the test the audio manager an RtpIoChan makes.
class CapturedAudioManager {
 public:
  CapturedAudioManager() {
    previous_ = Network::RtpFactory::SetRtpAudioManagerCreator(
        [this](const ComponentInfo& info, Network::INetManager& net) {
          made = std::make_shared<Network::RtpAudioManager>(info, net);
          return std::shared_ptr<Network::IRtpAudioManager>(made);
        });
  }
  ~CapturedAudioManager() { Network::RtpFactory::SetRtpAudioManagerCreator(previous_); }
  std::shared_ptr<Network::RtpAudioManager> made;

 private:
  Network::RtpFactory::RtpAudioManagerCreator previous_;
};

}  // namespace rtp_test
