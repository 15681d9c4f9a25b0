// The per-channel renderer: the clock step it sets for a packet length, the
// streams it refuses, what a tick sends, that nothing reaches the sender
// after Deinit, its statistics and log switches; then a real sender of the
// per-channel stretch type sending on the renderer's clock thread.

#include "rtp/send/rtp_audio_channels_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "intercom/rtp/rtp_factory.h"
#include "media/format/audio_format.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "rtp/send/rtp_audio_sender.h"
#include "rtp/send/rtp_audio_sender_pcm.h"
#include "support/test_environment.h"

namespace channels_renderer_test {

using media::AudioCodecType;
using media::AudioFormat;
using Network::RtpAudioChannelsRenderer;
using Network::RtpAudioSenderInfo;

// An empty frameMs stays unset in the info, so a test can offer the renderer a stream without a
// packet length.
RtpAudioSenderInfo Stream(unsigned rate, unsigned channels, std::optional<std::uint32_t> frameMs) {
  RtpAudioSenderInfo info;
  info.audioFormat = AudioFormat(AudioCodecType::PCM16Fixed, rate, channels, nullptr);
  info.rtpFrameLengthMs = frameMs;
  info.Type = Network::StretchBufferType::Channels;
  info.transport.recvDelayMs = 20;
  info.transport.recvDelayMaxMs = 60;
  return info;
}

// A clock the test ticks by hand; it remembers how it was set.
class HandClock : public Network::ISyncManager {
 public:
  // Targets are borrowed pointers kept in a set, so adding one twice still ticks it once and
  // removing an unknown one does nothing.
  void AddTarget(Network::ISyncTarget* target) override { targets.insert(target); }
  ErrInfo DelTarget(Network::ISyncTarget* target) override {
    targets.erase(target);
    return ErrInfo();
  }
  ErrInfo Init(const Network::SyncManagerInfo&) override { return ErrInfo(); }
  // Kept exactly as given, because the tests compare both numbers: the base frequency and how many
  // of its periods make one tick.
  ErrInfo SetSyncFreq(int r, int s) override {
    rate = r;
    step = s;
    return ErrInfo();
  }
  ErrInfo SetSyncType(SyncType t) override {
    type = t;
    return ErrInfo();
  }
  int GetSyncFreq() override { return rate; }
  ErrInfo SetSpeed(double) override { return ErrInfo(); }
  double GetSpeed() override { return 1.0; }
  ErrInfo Start() override {
    started = true;
    return ErrInfo();
  }
  ErrInfo Stop() override {
    started = false;
    return ErrInfo();
  }
  bool IsStarted() override { return started; }
  bool ManualSyncTact() override { return true; }
  void OnSync(Network::ISyncSource*, long long, int) override {}
  // Calls the targets on the caller's thread, so whatever a tick sends is already in the sender
  // when this returns. A target must not remove itself from inside OnSync, as that would
  // invalidate the loop's iterator.
  void Tick() {
    for (auto* target : targets) target->OnSync(this, 0, rate);
  }

  std::set<Network::ISyncTarget*> targets;
  int rate = 0;
  int step = 0;
  SyncType type = kSyncManual;
  bool started = false;
};

// A sender that keeps what the ticks hand it.
class KeepingSender : public Network::IRtpAudioSender {
 public:
  // The mark is written even when the answer is false, so a test can tell passed-on text apart
  // from the returned value.
  bool CollectStatistics(std::wostringstream& out) override {
    out << L"[sender]";
    return statistics;
  }
  ErrInfo Init(const RtpAudioSenderInfo&) override { return ErrInfo(); }
  void Deinit() override {}
  // Copies the samples out, since the buffer is only borrowed for the call. The memory is read as
  // floats, frames times channels of them: 160 frames of 2 channels give 320 values, the second
  // channel starting at index 160.
  void SendAudio(const media::AudioBuffer& buffer) override {
    std::vector<float> planar(reinterpret_cast<const float*>(buffer.GetMemoryPtr()),
                              reinterpret_cast<const float*>(buffer.GetMemoryPtr()) +
                                  buffer.GetNumPcmSamples() * buffer.GetNumChannels());
    sent.push_back({buffer.GetAudioCodecType(), buffer.GetNumChannels(),
                    unsigned(buffer.GetNumPcmSamples()), std::move(planar)});
  }
  // The other two ways of sending drop their audio, so a tick that used them would leave `sent`
  // short and fail the packet count.
  void SendAudio(const std::vector<float*>&, const media::SampleCounter&) override {}
  void SendAudioChan(const float*, const media::SampleCounter&, unsigned int) override {}

  struct Block {
    AudioCodecType type;
    unsigned channels;
    unsigned frames;
    std::vector<float> planar;
  };
  std::vector<Block> sent;
  bool statistics = true;
};

// Puts the renderer between a hand-ticked clock and a recording sender, so a whole tick runs on
// the test's own thread without waiting.
class RendererTest : public ::testing::Test {
 protected:
  RendererTest() {
    // The creator is shared by the whole process and this one captures the fixture, so the
    // previous creator is kept for the destructor to put back. Every renderer a test makes gets
    // the same clock_.
    previous_ = Network::RtpFactory::SetSyncManagerCreator(
        [this](const ComponentInfo& info, bool) -> std::shared_ptr<Network::ISyncManager> {
          clockName_ = info.name;
          return clock_;
        });
  }
  // Without this, later tests would call a lambda whose fixture is gone, and the real sender's
  // test below would not get its own clock.
  ~RendererTest() override { Network::RtpFactory::SetSyncManagerCreator(previous_); }

  std::unique_ptr<RtpAudioChannelsRenderer> Make() {
    return std::make_unique<RtpAudioChannelsRenderer>(registry_, metrics::Labels{},
                                                      ComponentInfo{L"Dev.Sender"}, &sender_, log_);
  }

  metrics::Registry registry_;
  std::shared_ptr<CapturingDebugLog> log_ = std::make_shared<CapturingDebugLog>();
  std::shared_ptr<HandClock> clock_ = std::make_shared<HandClock>();
  std::wstring clockName_;
  KeepingSender sender_;
  Network::RtpFactory::SyncManagerCreator previous_;
};

TEST_F(RendererTest, TheClockTicksOncePerPacketAndStreamsItCannotPaceAreRefused) {
  // The clock runs at 2000 Hz, so the step is twice the packet length in milliseconds: 10 ms gives
  // 20, 4 ms gives 8. At 999 Hz, 10 ms would be 9.99 frames, not a whole number. 800 Hz with 100
  // ms is refused although it makes exactly 80 frames.
  struct Case {
    unsigned rate;
    std::optional<std::uint32_t> frameMs;
    int step;  // 0: refused
  } cases[] = {
      {16000, 10, 20}, {48000, 4, 8},  {44100, 10, 20}, {8000, 20, 40},
      {999, 10, 0},    {16000, {}, 0}, {800, 100, 0},   {0, 10, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message()
                 << test.rate << " Hz, " << (test.frameMs ? int(*test.frameMs) : -1) << " ms");
    *clock_ = HandClock();
    auto renderer = Make();
    ErrInfo err = renderer->Init(Stream(test.rate, 2, test.frameMs));
    err.Silent();
    EXPECT_EQ(err.IsOk(), test.step != 0) << err.GetErrorText();
    EXPECT_EQ(clock_->step, test.step);
    // The clock is reset for each row, so a rate of 0 shows that a refused stream never set it.
    EXPECT_EQ(clock_->rate, test.step == 0 ? 0 : 2000);
    EXPECT_EQ(clock_->started, test.step != 0);
    if (test.step != 0) {
      EXPECT_EQ(clock_->type, Network::ISyncManager::kSyncThread);
    }
  }
  EXPECT_EQ(clockName_, L"Dev.Sender.SyncMan");
}

TEST_F(RendererTest, ATickSendsOnePacketOfEveryChannelAndNothingAfterDeinit) {
  auto renderer = Make();
  ASSERT_TRUE(renderer->Init(Stream(16000, 2, 10)).IsOk());
  // Constant channels: whatever the per-channel resampling does, a channel
  // keeps its own level once the buffer has filled.
  std::vector<float> left(160, 0.25f), right(160, -0.5f);
  // Each round feeds 10 ms per channel and takes one 10 ms packet. Twelve rounds make 120 ms, well
  // past the stream's 20 ms delay, so the last packet holds settled audio.
  for (int block = 0; block < 12; ++block) {
    renderer->AppendAudioChannel(left.data(), 160, 0);
    renderer->AppendAudioChannel(right.data(), 160, 1);
    // If this empty block were taken in, channel 0 would receive the right channel's level.
    renderer->AppendAudioChannel(right.data(), 0, 0);  // nothing
    clock_->Tick();
  }
  // One packet per tick from the first, even while the buffer is still filling.
  ASSERT_EQ(sender_.sent.size(), 12u);
  const auto& last = sender_.sent.back();
  EXPECT_EQ(last.type, AudioCodecType::PCM32FloatP);
  EXPECT_EQ(last.channels, 2u);
  ASSERT_EQ(last.frames, 160u);
  // Samples from the middle of each channel: 80 for the left, 160 + 80 = 240 for the right.
  EXPECT_NEAR(last.planar[80], 0.25f, 1e-3);
  EXPECT_NEAR(last.planar[160 + 80], -0.5f, 1e-3);

  renderer->Deinit();
  EXPECT_FALSE(clock_->started);
  EXPECT_TRUE(clock_->targets.empty());
  // Called directly because the clock no longer has a target to tick.
  renderer->OnSync(nullptr, 0, 2000);  // a tick still on its way
  EXPECT_EQ(sender_.sent.size(), 12u);
}

TEST_F(RendererTest, StatisticsAreTheSendersAndTheBuffersOnlyWithTheStateSwitch) {
  for (bool state : {false, true}) {
    SCOPED_TRACE(state ? "state on" : "state off");
    log_->SetLogEnabled(L"*.Sender.State", state);
    auto renderer = Make();
    ASSERT_TRUE(renderer->Init(Stream(16000, 1, 10)).IsOk());
    for (bool senderHas : {false, true}) {
      sender_.statistics = senderHas;
      std::wostringstream out;
      const bool has = renderer->CollectStatistics(out);
      if (!state) {
        EXPECT_EQ(has, senderHas);
        EXPECT_EQ(out.str(), L"[sender]");
      } else if (!senderHas) {
        EXPECT_FALSE(has);
        EXPECT_EQ(out.str(), L"[sender]");
      } else {
        // Only the added text is checked here, as its content belongs to the buffers.
        EXPECT_GT(out.str().size(), std::wstring(L"[sender]").size());
      }
    }
    renderer->Deinit();
    std::wostringstream out;
    // The sender would still answer true here, so the false comes from the renderer itself.
    EXPECT_FALSE(renderer->CollectStatistics(out));
  }
}

TEST_F(RendererTest, LogSwitchesFollowTheInstanceOrTheSendersClassWideId) {
  struct Case {
    const wchar_t* enabled;
    bool log, state, trace;
  } cases[] = {
      {nullptr, false, false, false},
      {L"Dev.Sender.Log", true, false, false},
      {L"*.Sender.Log", true, false, false},
      {L"Other.Sender.Log", false, false, false},
      {L"Dev.Sender.State", false, true, false},
      {L"*.Sender.Trace", false, false, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.enabled ? test.enabled : L"none");
    // A new log for each row, so that a switch from an earlier row cannot stay on.
    log_ = std::make_shared<CapturingDebugLog>();
    if (test.enabled) log_->SetLogEnabled(test.enabled, true);
    auto renderer = Make();
    EXPECT_EQ(renderer->LogOn(), test.log);
    EXPECT_EQ(renderer->StateOn(), test.state);
    EXPECT_EQ(renderer->TraceOn(), test.trace);
  }
}

// Takes every packet sent into the pipe, from whichever thread sends.
class LockedCapture : public Network::IPacketPipeReceiver {
 public:
  // Registering in the constructor's body means the mutex and the lists already exist if a packet
  // arrives at once.
  LockedCapture() : pipe_(pipes_.GetPipe(L"rtp", 1)) { pipe_->AddReceiver(1, this); }
  ~LockedCapture() { pipe_->Release(1); }
  void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override {
    std::lock_guard lock(mutex_);
    sizes_.push_back(packet->GetDataSize());
    threads_.insert(std::this_thread::get_id());
    // Size first, then release: the packet is gone after this.
    packet.reset();
    arrived_.notify_all();
  }
  // Returns as soon as enough packets are in; the 20 seconds only bound a failure.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return sizes_.size() >= count; });
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return sizes_.size();
  }
  // Returns a copy, so the caller can loop over it while the clock's thread keeps adding packets.
  std::vector<unsigned> Sizes() {
    std::lock_guard lock(mutex_);
    return sizes_;
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  Network::PacketPipeManager& Manager() { return pipes_; }

 private:
  // Must stay declared before pipe_, which is obtained from it during construction.
  Network::PacketPipeManager pipes_;
  std::shared_ptr<Network::PacketPipe> pipe_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<unsigned> sizes_;
  std::set<std::thread::id> threads_;
};

TEST(ChannelsSenderTest, ASenderOfThePerChannelTypeSendsOnItsRenderersClock) {
  metrics::Registry registry;
  auto net = Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  LockedCapture capture;
  RtpAudioSenderInfo info = Stream(16000, 2, 10);
  // Packets go into the capture's pipe instead of a socket. The capture is declared before the
  // sender and so outlives it.
  info.transport.Init(&capture.Manager(), L"rtp");
  Network::RtpAudioSenderPcm sender(registry, metrics::Labels{}, ComponentInfo{L"Dev"}, *net);
  ASSERT_TRUE(sender.Init(info).IsOk());
  std::vector<float> samples(160, 0.1f);
  for (int block = 0; block < 4; ++block) {
    sender.SendAudioChan(samples.data(), 160, 0);
    sender.SendAudioChan(samples.data(), 160, 1);
  }
  // Four blocks were fed but five packets are awaited: the clock goes on sending when no new audio
  // comes.
  ASSERT_TRUE(capture.WaitFor(5));
  // 10 ms of two 16-bit channels at 16 kHz in each packet, all sent by the
  // clock's thread.
  for (unsigned size : capture.Sizes()) EXPECT_EQ(size, 12u + 160 * 2 * 2);
  EXPECT_EQ(capture.Threads().size(), 1u);
  // SendAudioChan only hands audio over; no packet leaves on the thread that calls it.
  EXPECT_EQ(capture.Threads().count(std::this_thread::get_id()), 0u);

  sender.Deinit();
  const std::size_t stopped = capture.Count();
  // Five packet lengths, long enough for a clock that was still running to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(capture.Count(), stopped);
}

}  // namespace channels_renderer_test
