// The plain FIFO stretch buffer pulled on a realtime thread (the DMA
// thread, which has realtime notes): a pull larger than the ring's memory
// is refused with a record that the notes' writer makes from its figures,
// the same record a thread without notes writes at once; the pulling
// thread allocates nothing for it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/thread/realtime_notes.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "metrics/registry.h"
#include "stretch/bypass_stretch_buffer.h"
#include "stretch/rtp_metrics_labels.h"
#include "support/allocation_counter.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

// Before, the refused pull's record was formatted on the pulling thread.
TEST(BypassStretchBufferOnARealtimeThread, ARefusedPullLeavesItsRecordToTheNotesWriter) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  Media::BypassStretchBufferInfo info;
  info.name = L"Out";
  info.sampleRate = 8000;
  info.channels = 1;
  info.targetDelayMs = 1;  // 8 frames
  info.bufferSizeMs = 1;
  Media::BypassStretchBuffer buffer(registry,
                                    metrics::Labels{metrics::LabelCompBypassStretchBuffer}, info);
  // Interleaved floats: the pull reads into the block itself.
  media::AudioFormat format;
  format.Setup(media::AudioCodecType::PCM32Float, 8000, 1, nullptr);
  media::AudioBufferPtr const block =
      media::AudioBuffer::Allocate(format, media::SampleCounter(4096));
  ASSERT_TRUE(block);
  env.Log().Clear();

  ASSERT_FALSE(buffer.PullData(*block));  // a thread without notes: written at once
  std::vector<std::wstring> const direct = env.Log().Texts();
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].rfind(L"Out.Bypass: Trying to pull 4096 samples with max capacity of ", 0),
            0u)
      << testing::PrintToString(direct[0]);
  env.Log().Clear();

  os::RealtimeNotes notes;
  std::uint64_t allocated = 0;
  {
    os::ThreadNotesScope scope(notes);
    test_support::AllocationCounter allocations;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(buffer.PullData(*block));
    allocated = allocations.Count();
  }
  EXPECT_EQ(allocated, 0u) << "allocations on the pulling thread for 3 refused pulls";
  notes.WriteWaiting();
  EXPECT_EQ(env.Log().Texts(), std::vector<std::wstring>(3, direct[0]));
}

}  // namespace
}  // namespace stretch_test
