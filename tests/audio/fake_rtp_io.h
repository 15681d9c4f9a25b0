#pragma once
// A network audio path for the audio engine's tests: what the engine sends
// comes back as what it receives on the next block (as a loopback would),
// and one channel of what was sent is kept for the test to look at. Blocks
// whose frame count is not the one of the rate it was built for are counted
// (the engine handing it buffers of another layout). A test may look in on
// its Init, Stop and GetInfo (the hooks run inside them, on the caller's
// thread). Nothing allocates after construction.

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

#include "intercom/rtp/rtp_io.h"
#include "media/buffer/audio_buffer.h"

namespace audio_test {

class FakeRtpIo : public Network::IRtpIo {
 public:
  // Keeps up to `keep` samples of channel `watched` as sent.
  explicit FakeRtpIo(unsigned watched = 0, std::size_t keep = 48000 * 4)
      : watched_(watched), loop_(17 * 48, 0.0f), kept_(keep) {}

  ErrInfo Init(const Network::RtpIoInfo& info) override {
    if (onInit) onInit();
    inits.fetch_add(1);
    started_.store(false);
    info_ = info;
    return ErrInfo();
  }
  void Deinit() override {}
  ErrInfo Start() override {
    starts.fetch_add(1);
    if (failStart) {
      ErrInfo err;
      err.StrError("start refused");
      err.Silent();
      return err;
    }
    started_.store(true);
    return ErrInfo();
  }
  void Stop() override {
    if (onStop) onStop();
    stops.fetch_add(1);
    started_.store(false);
  }
  bool IsStarted() const override { return started_.load(); }
  const Network::RtpIoInfo& GetInfo() const override {
    if (onGetInfo) onGetInfo();
    return info_;
  }
  // The rate of the description it was last built with (0 before Init).
  std::uint32_t BuiltRate() const { return info_.audioFormat.GetSampleFrequency(); }

  bool RecvAudio(media::AudioBuffer& buffer) override {
    received.fetch_add(1);
    CheckFrames(buffer);
    lastReceiveFrames.store(static_cast<unsigned>(buffer.GetNumPcmSamples()));
    std::size_t const floats =
        static_cast<std::size_t>(buffer.GetNumPcmSamples()) * buffer.GetNumChannels();
    std::memcpy(buffer.GetMemoryPtr(), loop_.data(), std::min(floats, loop_.size()) * 4);
    return true;
  }
  void RecvAudio(const std::vector<float*>&, const media::SampleCounter&) override {}
  void RecvAudioChan(float*, const media::SampleCounter&, unsigned int) override {}
  bool SendAudio(const media::AudioBuffer& buffer) override {
    sent.fetch_add(1);
    CheckFrames(buffer);
    auto const frames = static_cast<std::size_t>(buffer.GetNumPcmSamples());
    std::size_t const floats = frames * buffer.GetNumChannels();
    auto const* data = reinterpret_cast<float const*>(buffer.GetMemoryPtr());
    std::memcpy(loop_.data(), data, std::min(floats, loop_.size()) * 4);
    std::size_t count = keptCount_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < frames && count < kept_.size(); ++i)
      kept_[count++] = data[watched_ * frames + i];
    keptCount_.store(count, std::memory_order_release);
    return true;
  }
  void SendAudio(const std::vector<float*>&, const media::SampleCounter&) override {}
  void SendAudioChan(const float*, const media::SampleCounter&, unsigned int) override {}
  bool IsStreamOk() const override { return true; }
  void SetRtpInputEventHandler(
      const std::function<void(Network::RtpInputEvent)>& handler) override {
    handler_ = handler;
  }
  bool CollectStatistics(std::wostringstream&) override { return false; }

  // The kept samples (read after the sender has stopped, or while it runs:
  // only the published count is read).
  std::vector<float> Kept() const {
    std::size_t const count = keptCount_.load(std::memory_order_acquire);
    return std::vector<float>(kept_.begin(), kept_.begin() + static_cast<long>(count));
  }
  void ReportInput(Network::RtpInputEvent event) {
    if (handler_) handler_(event);
  }

  bool failStart = false;
  std::function<void()> onInit;
  std::function<void()> onStop;
  std::function<void()> onGetInfo;
  // Blocks handed over whose frames were not the built rate's; the frames
  // of the last of them.
  std::atomic<int> mismatched{0};
  std::atomic<unsigned> mismatchedFrames{0};
  std::atomic<int> inits{0};
  std::atomic<int> starts{0};
  std::atomic<unsigned> lastReceiveFrames{0};
  std::atomic<int> stops{0};
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> sent{0};

 private:
  void CheckFrames(media::AudioBuffer const& buffer) {
    std::uint32_t const rate = BuiltRate();
    auto const frames = static_cast<unsigned>(buffer.GetNumPcmSamples());
    if (rate == 0 || frames == rate / 1000) return;
    mismatched.fetch_add(1);
    mismatchedFrames.store(frames);
  }

  unsigned const watched_;
  Network::RtpIoInfo info_;
  std::atomic<bool> started_{false};
  std::vector<float> loop_;
  std::vector<float> kept_;
  std::atomic<std::size_t> keptCount_{0};
  std::function<void(Network::RtpInputEvent)> handler_;
};

}  // namespace audio_test
