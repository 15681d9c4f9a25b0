// The stretch buffers with real threads, as the device runs them: a socket
// thread pushes 1 ms packets on a clock 100 ppm fast and reports each push
// to the receiver's metrics, the DMA thread pulls 1 ms blocks and reports
// them (every other one as 16-bit blocks, so that both sides convert at the
// same time), and a third thread collects the statistics, reads the ratio and the
// fill, and now and then tells the buffer that the media clock lost its
// synchronisation. Run under ThreadSanitizer this shows the buffers free of
// races and their locks taken in one order: the metrics object's, the
// buffer's, the resampling buffer's own metrics'.
//
// Each kind runs twice: steady, then with the sync errors. CI runs
// NODE_STRETCH_THREAD_SECONDS (default 0.25) seconds per run; the
// ThreadSanitizer run of the closing figures ran 10.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "base/time/hrt.h"
#include "metrics/registry.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch/rtp_stretch_buffer_metrics.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

double ThreadSeconds() { return EnvNumber("NODE_STRETCH_THREAD_SECONDS", 0.25); }

struct ThreadKind {
  const char* name;
  Network::StretchBufferType type;
  bool onPull;
  unsigned channels;
};

TEST(StretchBufferThreads, PushPullAndCollectRunTogether) {
  const double seconds = ThreadSeconds();
  const ThreadKind kinds[] = {
      {"Soxr on pull", Network::StretchBufferType::Soxr, true, 2},
      {"Soxr on push", Network::StretchBufferType::Soxr, false, 2},
      {"Channels", Network::StretchBufferType::Channels, true, 2},
      {"Bypass", Network::StretchBufferType::Bypass, true, 2},
  };
  for (const ThreadKind& kind : kinds)
    for (const bool syncErrors : {false, true}) {
      SCOPED_TRACE(kind.name);
      SCOPED_TRACE(syncErrors ? "with sync errors" : "steady");
      ScopedTestEnvironment env;
      metrics::Registry registry;
      ContextShape wanted;
      wanted.type = kind.type;
      wanted.onPull = kind.onPull;
      wanted.channels = kind.channels;
      wanted.targetMs = 8;
      wanted.measureIoRate = true;
      auto context = Context(wanted);
      context.LogEnabled = context.LogExtraEnabled = context.LogIoRatioEnabled = true;
      std::shared_ptr<Media::ISyncStretchBuffer> buffer =
          kind.type == Network::StretchBufferType::Channels
              ? Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context)
              : Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
      ASSERT_TRUE(buffer);
      // The receiver's metrics beside the buffer.
      Network::RtpStretchBufferMetrics receiverMetrics(
          registry, {metrics::MakeLabelDeviceId(L"In")}, "In.Receiver.StretchBuffer", context,
          buffer.get());

      using Clock = std::chrono::steady_clock;
      const auto start = Clock::now();
      const auto end = start + std::chrono::duration<double>(seconds);
      // Failed pulls after the first block of audio came out.
      std::atomic<std::uint64_t> served{0}, failedPulls{0};
      // A loaded machine may starve the threads for the whole planned run:
      // they go on until audio came out, within a generous bound.
      const auto latest = start + std::chrono::seconds(20);
      auto const running = [&] {
        auto const now = Clock::now();
        return now < end || (served.load() == 0 && now < latest);
      };
      std::thread pusher([&] {
        std::vector<float> packet(kBlock * kind.channels, 0.25f);
        auto shorts = Block(media::AudioCodecType::PCM16Fixed, kind.channels, kBlock);
        shorts->CopyAudioFromMemoryToBuffer(packet.data(), kBlock, kind.channels, true);
        const auto period = std::chrono::duration<double>(0.001 / (1 + 100e-6));
        for (std::uint64_t k = 0; running(); ++k) {
          std::this_thread::sleep_until(
              start + std::chrono::duration_cast<Clock::duration>(period * double(k)));
          const long long begin = HRT_GetMicrosec();
          const bool ok =
              k % 2 ? buffer->PushData(*shorts) : buffer->PushData(packet.data(), kBlock);
          receiverMetrics.OnMetricsPush(begin, ok);
          if (k % 97 == 0) receiverMetrics.OnMetricsDropPacket();
        }
      });
      std::thread puller([&] {
        std::vector<float> block(kBlock * kind.channels);
        auto shorts = Block(media::AudioCodecType::PCM16Fixed, kind.channels, kBlock);
        for (std::uint64_t k = 0; running(); ++k) {
          std::this_thread::sleep_until(start + std::chrono::milliseconds(k));
          const long long begin = HRT_GetMicrosec();
          bool ok = false;
          if (k % 2) {
            ok = buffer->PullData(*shorts);
            shorts->CopyAudioFromBufferToMemory(block.data(), kind.channels, true);
          } else {
            ok = buffer->PullData(block.data(), kBlock);
          }
          receiverMetrics.OnMetricsPull(begin, ok);
          if (ok && block[0] == 0.25f) ++served;  // 0.25 is exact in 16 bits
          if (!ok && served.load() != 0) ++failedPulls;
        }
      });
      std::thread collector([&] {
        for (int k = 0; running(); ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          std::wostringstream out;
          receiverMetrics.CollectStatistics(out);
          (void)buffer->CollectStatistics(out);
          (void)buffer->GetIoRatio();
          (void)buffer->GetNumElems();
          if (syncErrors && k % 7 == 6) buffer->OnSyncError();
        }
      });
      pusher.join();
      puller.join();
      collector.join();
      std::printf(
          "%-12s %-6s %.1f s: %llu blocks served, then %llu failed pulls; ratio %.6f, "
          "fill %.2f ms (target 8)\n",
          kind.name, syncErrors ? "errors" : "steady", seconds, (unsigned long long)served.load(),
          (unsigned long long)failedPulls.load(), buffer->GetIoRatio(),
          double(buffer->GetNumElems()) / 16);
      // However loaded the machine, audio went through.
      EXPECT_GT(served.load(), 0u);
    }
}

}  // namespace
}  // namespace stretch_test
