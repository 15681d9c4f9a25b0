// The stream transceiver: how Init builds and stops the stream set, the
// ratio handed to the clock-following sender, the input events, and the
// whole path end to end: a sine looped over 127.0.0.1, a receiver whose
// clock runs 100 ppm off the sender's, a hostile sender, and
// reconfiguration while a 1 ms puller runs.

#include "rtp/io/rtp_stretch_transceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "base/thread/annotated_mutex.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"
#include "rtp/io/rtp_io_factory.h"
#include "rtp/packet/rtp_header.h"
#include "sender_test_support.h"
#include "stretch/soxr_stretch_buffer.h"
#include "support/patience.h"

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>) && \
    (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#include <sanitizer/allocator_interface.h>
#define RTP_TEST_LIVE_BYTES 1
#endif
#endif
#if !defined(RTP_TEST_LIVE_BYTES)
#include <malloc.h>
#endif

namespace {

using media::AudioBuffer;
using media::AudioCodecType;
using media::AudioFormat;
using Network::Packet;
using Network::RtpInputEvent;
using Network::RtpIoInfo;
using Network::RtpStretchTransceiver;
using Network::RtpSyncScheme;

std::size_t LiveHeapBytes() {
#if defined(RTP_TEST_LIVE_BYTES)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

AudioFormat CompressedPcm(unsigned channels, AudioCodecType samples) {
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->FrameLengthMs = 1;
  pars->PcmCodecType = samples;
  return AudioFormat(AudioCodecType::CompressedPCM, 16000, channels, pars);
}

// A stream set looped onto itself: over UDP on 127.0.0.1 (a free port), or
// through one packet pipe, so that every send is received before it
// returns.
RtpIoInfo Looped(const AudioFormat& format, Network::PacketPipeManager* pipes) {
  RtpIoInfo info;
  info.audioFormat = format;
  info.rtpFrameLengthMs = 1;
  info.streamId = L"loop";
  if (pipes != nullptr) {
    info.recvTransport.Init(pipes, L"loop");
    info.sendTransport.Init(pipes, L"loop");
  } else {
    const std::uint16_t port = rtp_test::FreeUdpPort();
    info.recvTransport.Init(L"127.0.0.1", L"", port);
    info.sendTransport.Init(L"127.0.0.1", L"", port);
  }
  info.recvTransport.recvDelayMs = 2;
  info.recvTransport.recvDelayMaxMs = 100;
  return info;
}

// A sine of `channels` interleaved channels, frame after frame.
class Sine {
 public:
  Sine(unsigned channels, double hz, double amplitude, unsigned rate = 16000)
      : channels_(channels), step_(2 * M_PI * hz / rate), amplitude_(amplitude) {}
  float At(std::size_t frame, unsigned channel) const {
    return float(amplitude_ * std::sin(0.7 + step_ * double(frame) + channel));
  }
  // The next block, interleaved float.
  media::AudioBufferPtr Block(unsigned frames) {
    auto block =
        AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 16000, channels_, nullptr),
                              media::SampleCounter(frames));
    auto* f = reinterpret_cast<float*>(block->GetMemoryPtr());
    for (unsigned k = 0; k < frames; ++k, ++next_)
      for (unsigned c = 0; c < channels_; ++c) f[k * channels_ + c] = At(next_, c);
    return block;
  }

 private:
  unsigned channels_;
  double step_;
  double amplitude_;
  std::size_t next_ = 0;
};

media::AudioBufferPtr FloatBlock(unsigned channels, unsigned frames) {
  return AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 16000, channels, nullptr),
                               media::SampleCounter(frames));
}

class TransceiverTest : public ::testing::Test {
 protected:
  std::shared_ptr<RtpStretchTransceiver> Make() {
    return RtpStretchTransceiver::Create(registry_, *net_, ComponentInfo{});
  }
  // Waits until the receiver has pushed `frames` frames since Init.
  static bool WaitPushed(const RtpStretchTransceiver& io, std::uint32_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (io.GetReceiver()->GetSamplePosition() < frames) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
  }

  metrics::Registry registry_;
  std::unique_ptr<Network::INetManager> net_ =
      Network::NetFactory::CreateNetManager(L"Test.Net", true, 0, false);
  Network::PacketPipeManager pipes_;
  const AudioFormat mono16_{AudioCodecType::PCM16Fixed, 16000, 1, nullptr};
};

TEST_F(TransceiverTest, InitBuildsTheDescribedSidesAndLeavesTheSetStopped) {
  auto io = Make();
  EXPECT_EQ(io->GetName(), L"RtpStretchTransceiver");
  RtpIoInfo info = Looped(mono16_, &pipes_);
  ASSERT_TRUE(io->Init(info).IsOk());
  EXPECT_TRUE(io->IsInitialised());
  EXPECT_FALSE(io->IsStarted());
  EXPECT_NE(io->GetReceiver(), nullptr);
  EXPECT_NE(io->GetSender(), nullptr);
  EXPECT_EQ(io->GetRatioFollowingSender(), nullptr);
  io->Start();
  EXPECT_TRUE(io->IsStarted());
  // The same description again still stops the set.
  ASSERT_TRUE(io->Init(io->GetInfo()).IsOk());
  EXPECT_FALSE(io->IsStarted());

  // Both sides off: no sender, the receiver kept but closed, and OK.
  const auto* receiver = io->GetReceiver().get();
  info.receiverEnabled = false;
  info.senderEnabled = false;
  ASSERT_TRUE(io->Init(info).IsOk());
  EXPECT_EQ(io->GetSender(), nullptr);
  EXPECT_EQ(io->GetReceiver().get(), receiver);
  io->Start();
  EXPECT_FALSE(io->IsStreamOk());
  auto block = FloatBlock(1, 16);
  EXPECT_FALSE(io->SendAudio(*block));

  // A format no sender can carry is refused, and the set stays uninitialised.
  info.senderEnabled = true;
  info.audioFormat = AudioFormat(AudioCodecType::MP3, 48000, 2,
                                 AudioFormat::CreateCodecParameters(AudioCodecType::MP3));
  EXPECT_FALSE(io->Init(info).IsOk());
  EXPECT_FALSE(io->IsInitialised());
  EXPECT_EQ(io->GetSender(), nullptr);
}

TEST_F(TransceiverTest, TheClockFollowingSchemeHandsTheInverseRatioBeforeEverySend) {
  for (const bool receiving : {true, false}) {
    SCOPED_TRACE(receiving ? "with a receiver" : "without a receiver");
    auto io = Make();
    RtpIoInfo info = Looped(mono16_, &pipes_);
    info.syncScheme = RtpSyncScheme::PtpOff_QNXX;
    info.serverSide = true;  // a resampling receive buffer, which starts off 1
    info.receiverEnabled = receiving;
    ASSERT_TRUE(io->Init(info).IsOk());
    ASSERT_NE(io->GetRatioFollowingSender(), nullptr);
    io->Start();
    const double expected = receiving ? 1.0 / io->GetReceiver()->GetIoRatio() : 1.0;
    if (receiving) {
      EXPECT_NE(expected, 1.0);
    }
    Sine sine(1, 440, 0.5);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(io->SendAudio(*sine.Block(16)));
      EXPECT_EQ(io->GetRatioFollowingSender()->GetAppliedRatio(), expected);
    }
  }
}

TEST_F(TransceiverTest, OnlyAFinitePositiveMeasurementIsInverted) {
  const struct {
    double measured;
    double handed;
  } rows[] = {
      {1.0, 1.0},
      {2.0, 0.5},
      {0.0, 1.0},
      {-1.0, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
      {std::numeric_limits<double>::denorm_min(), 1.0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(RtpStretchTransceiver::SendRatioFor(row.measured), row.handed) << row.measured;
}

TEST_F(TransceiverTest, InputEventsFollowTheStreamAndStopWithTheTransceiver) {
  std::vector<RtpInputEvent> events;
  auto io = Make();
  io->SetRtpInputEventHandler([&events](RtpInputEvent e) { events.push_back(e); });
  ASSERT_TRUE(io->Init(Looped(mono16_, &pipes_)).IsOk());
  io->Start();
  Sine sine(1, 440, 0.5);
  io->SendAudio(*sine.Block(16));
  EXPECT_TRUE(io->IsStreamOk());
  EXPECT_EQ(events, std::vector<RtpInputEvent>{RtpInputEvent::StreamOk});
  // A receiver that outlives its transceiver reports to nobody.
  std::shared_ptr<Network::RtpStretchReceiver> receiver = io->GetReceiver();
  const RtpIoInfo info = io->GetInfo();
  io.reset();
  ASSERT_TRUE(receiver->Init(RtpStretchTransceiver::MakeReceiverInfo(info)).IsOk());
  auto pipe = pipes_.GetPipe(L"loop", 7);
  auto packet = std::make_unique<Packet>();
  packet->SetDataSize(12 + 32);
  std::fill_n(packet->GetDataPtr(), 12 + 32, std::uint8_t{0});
  Network::RtpHeader::Over(packet->GetDataPtr()).Clear(2);
  Network::RtpHeader::Over(packet->GetDataPtr())
      .SetPayloadType(
          Network::IRtpIo::AudioFormatToPayloadType(mono16_, info.payloadProtocolVersion));
  pipe->Send(std::move(packet));
  pipe->Release(7);
  EXPECT_EQ(receiver->GetInputState(), Network::RtpStretchReceiver::Ok);
  EXPECT_EQ(events.size(), 1u);
}

// A sine sent and received by one transceiver over 127.0.0.1, block by
// block; the received stream, past the receive buffer's silent start, is
// the sent one.
TEST_F(TransceiverTest, ASineLoopedOverLocalhostComesBackWhole) {
  const struct {
    const char* name;
    AudioFormat format;
    double minSnrDb;  // infinity: bit-exact
  } rows[] = {
      {"PCM16", mono16_, 90.0},
      {"compressed PCM of floats", CompressedPcm(2, AudioCodecType::PCM32Float),
       std::numeric_limits<double>::infinity()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const unsigned channels = row.format.GetNumberOfChannels();
    auto io = Make();
    ASSERT_TRUE(io->Init(Looped(row.format, nullptr)).IsOk());
    io->Start();
    Sine sine(channels, 1000, 0.9);
    std::vector<float> received;
    const unsigned blocks = 500;
    for (unsigned b = 0; b < blocks; ++b) {
      ASSERT_TRUE(io->SendAudio(*sine.Block(16)));
      ASSERT_TRUE(WaitPushed(*io, (b + 1) * 16)) << b;
      auto out = FloatBlock(channels, 16);
      ASSERT_TRUE(io->RecvAudio(*out));
      const auto* f = reinterpret_cast<const float*>(out->GetMemoryPtr());
      received.insert(received.end(), f, f + 16 * channels);
    }
    const auto first =
        std::find_if(received.begin(), received.end(), [](float v) { return v != 0; });
    const auto start = std::size_t(first - received.begin()) / channels;
    ASSERT_LT(start, 16u * 20);
    double signal = 0;
    double noise = 0;
    for (std::size_t k = 0; start + k < received.size() / channels; ++k)
      for (unsigned c = 0; c < channels; ++c) {
        const double want = sine.At(k, c);
        const double got = received[(start + k) * channels + c];
        signal += want * want;
        noise += (got - want) * (got - want);
      }
    if (std::isinf(row.minSnrDb)) {
      EXPECT_EQ(noise, 0.0);
    } else {
      const double snr = 10 * std::log10(signal / noise);
      EXPECT_GE(snr, row.minSnrDb);
      RecordProperty("snr_db", std::to_string(snr));
    }
  }
}

// Simulated time: the sender's clock makes one 1 ms block per step, the
// receiver's clock 100 ppm faster pulls one more block every 10000 steps.
// Long enough for the receive buffer to measure and follow the drift; past
// its warm-up no pull underflows and no sample jumps.
TEST_F(TransceiverTest, AReceiverClock100PpmOffPlaysWithoutUnderflowOrClick) {
  const char* env = std::getenv("NODE_RTP_DRIFT_SECONDS");
  const long seconds = env != nullptr ? std::atol(env) : 120;
  auto io = Make();
  RtpIoInfo info = Looped(mono16_, &pipes_);
  info.syncScheme = RtpSyncScheme::PtpOff;  // a resampling buffer that measures the rates
  info.receiverFlag = true;
  info.recvTransport.recvDelayMs = 10;
  info.recvTransport.recvDelayMaxMs = 40;
  ASSERT_TRUE(io->Init(info).IsOk());
  io->Start();
  auto* buffer =
      dynamic_cast<Media::SoxrStretchBuffer*>(io->GetReceiver()->GetStretchBuffer().get());
  ASSERT_NE(buffer, nullptr);
  Sine sine(1, 440, 0.5);
  auto out = FloatBlock(1, 16);
  const long steps = seconds * 1000;
  const long warmUp = 3000;
  float last = 0;
  long clicks = 0;
  long notReady = 0;
  double largestJump = 0;
  for (long step = 0; step < steps; ++step) {
    io->SendAudio(*sine.Block(16));
    for (int pull = 0; pull < (step % 10000 == 9999 ? 2 : 1); ++pull) {
      io->RecvAudio(*out);
      const auto* f = reinterpret_cast<const float*>(out->GetMemoryPtr());
      if (step < warmUp) {
        last = f[15];
        continue;
      }
      if (buffer->GetWorkingState() != Media::SoxrStretchBuffer::Ready) ++notReady;
      for (int k = 0; k < 16; ++k) {
        const double jump = std::fabs(double(f[k]) - last);
        largestJump = std::max(largestJump, jump);
        // The sine moves at most 0.5 x 2 pi x 440 / 16000 = 0.086 a sample.
        if (jump > 0.12) ++clicks;
        last = f[k];
      }
    }
  }
  EXPECT_EQ(notReady, 0);
  EXPECT_EQ(clicks, 0) << "largest step " << largestJump;
  // The buffer follows a receiver that runs fast by taking fewer frames
  // per frame it gives.
  EXPECT_NEAR(io->GetReceiver()->GetIoRatio(), 1.0 - 100e-6, 50e-6);
}

// Random bytes, headers cut short, every payload type, sequence jumps and
// fragment floods for a while; the receiver holds a bounded amount of
// memory, and once good packets return the stream is OK and its audio
// arrives.
TEST_F(TransceiverTest, AHostileSenderNeitherBreaksNorBloatsTheReceiver) {
  const char* env = std::getenv("NODE_RTP_HOSTILE_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 1.0;
  auto opusPars = std::make_shared<media::OpusAudioCodecParameters>();
  opusPars->FrameSize = opus::FrameSize::Ms20;
  const struct {
    const char* name;
    AudioFormat format;
  } rows[] = {
      {"PCM16", mono16_},
      {"compressed PCM", CompressedPcm(2, AudioCodecType::PCM16Fixed)},
      {"Opus", AudioFormat(AudioCodecType::OPUS, 48000, 2, opusPars)},
  };
  std::mt19937 random(53);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto io = Make();
    ASSERT_TRUE(io->Init(Looped(row.format, &pipes_)).IsOk());
    io->Start();
    auto pipe = pipes_.GetPipe(L"loop", 7);
    const unsigned channels = row.format.GetNumberOfChannels();
    const unsigned rate = row.format.GetSampleFrequency();
    auto out = FloatBlock(channels, rate / 1000);
    const std::uint8_t pt = std::uint8_t(Network::IRtpIo::AudioFormatToPayloadType(
        row.format, io->GetInfo().payloadProtocolVersion));
    std::size_t peak = 0;
    const std::size_t before = LiveHeapBytes();
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    for (long n = 0; std::chrono::steady_clock::now() < end || n < 20000; ++n) {
      auto packet = std::make_unique<Packet>();
      const unsigned size = random() % 5 == 0 ? random() % 12 : random() % 1500;
      packet->SetDataSize(size);
      std::uint8_t* p = packet->GetDataPtr();
      for (unsigned i = 0; i < size; ++i) p[i] = std::uint8_t(random());
      if (size >= 12 && random() % 2 == 0) {
        p[0] = 0x80;
        p[1] = random() % 3 == 0 ? std::uint8_t(random()) : pt;  // every type, often ours
        if (size >= 20 && random() % 2 == 0) {
          // A fragment: extension bit, the fragment profile, an index and
          // a count, many of them for one timestamp.
          p[0] = 0x90;
          p[12] = 0;
          p[13] = 1;
          p[14] = 0;
          p[15] = 0;
          p[16] = std::uint8_t(random() % 4);
          p[17] = std::uint8_t(random());
          p[18] = std::uint8_t(random() % 4);
          p[19] = std::uint8_t(random());
          p[4] = p[5] = p[6] = 0;
        }
      }
      pipe->Send(std::move(packet));
      if (n % 16 == 0) io->RecvAudio(*out);
      if (n % 1024 == 0) peak = std::max(peak, LiveHeapBytes());
    }
    EXPECT_LT(peak - std::min(peak, before), std::size_t(4) << 20);
    // Good packets again: a stream the sender makes. Its sequence numbers
    // may lie just behind the last hostile one: the queue drops up to 200
    // of them as late before it resynchronises on the stream.
    Sine sine(channels, 440, 0.5, rate);
    const unsigned frame = unsigned(*io->GetInfo().CalculatePacketSizeSamples());
    for (int i = 0; i < 250; ++i) io->SendAudio(*sine.Block(frame));
    const std::uint32_t recovered = io->GetReceiver()->GetSamplePosition();
    for (int i = 0; i < 10; ++i) io->SendAudio(*sine.Block(frame));
    EXPECT_TRUE(io->IsStreamOk());
    EXPECT_EQ(io->GetReceiver()->GetSamplePosition() - recovered, 10 * frame);
    pipe->Release(7);
  }
}

// The owner's reconfiguration holds its RTP lock across Init, which opens
// sockets and makes codecs; the mixer's 1 ms cycle takes the lock with
// try_lock and skips the exchange while it is held, so no cycle waits for
// a reconfiguration. Decided by events, not by the time a cycle took (on a
// loaded machine that is the scheduler's): each reconfiguration keeps the
// lock until the puller has found it held and gone on to its next cycle,
// and the puller then exchanges audio with the rebuilt transceiver. How
// late the device's own cycle runs while it rebuilds is measured in the
// audio engine's reconfiguration benchmark.
TEST_F(TransceiverTest, ReconfiguringInALoopNeverHoldsUpTheOneMillisecondPuller) {
  auto io = Make();
  os::Mutex rtpLock;
  std::atomic<bool> stop{false};
  std::atomic<long> skipped{0};
  std::atomic<long> exchanges{0};
  std::thread puller([&] {
    auto in = FloatBlock(1, 16);
    auto out = FloatBlock(1, 16);
    while (!stop.load()) {
      if (rtpLock.TryLock()) {
        if (io->IsStarted()) {
          io->RecvAudio(*out);
          io->SendAudio(*in);
          ++exchanges;
        }
        rtpLock.Unlock();
      } else {
        ++skipped;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto await = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  };
  const AudioFormat formats[] = {mono16_, CompressedPcm(17, AudioCodecType::PCM16Fixed)};
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    RtpIoInfo info = Looped(formats[i % 2], nullptr);
    bool built = false;
    bool wentOn = false;
    {
      os::MutexLock lock(rtpLock);
      const long before = skipped.load();
      built = io->Init(info).IsOk();
      if (built) io->Start();
      wentOn = await([&] { return skipped.load() > before; });
    }
    // No ASSERT while the puller runs: it must be joined.
    EXPECT_TRUE(built);
    EXPECT_TRUE(wentOn) << "the puller waited for the lock";
    const long exchanged = exchanges.load();
    const bool exchangedAgain = await([&] { return exchanges.load() > exchanged; });
    EXPECT_TRUE(exchangedAgain) << "no exchange with the rebuilt transceiver";
    if (!built || !wentOn || !exchangedAgain) break;
  }
  stop = true;
  puller.join();
}

}  // namespace
