// The plain FIFO stretch buffer pulled on a realtime thread (the DMA
// thread, which has realtime notes): a pull larger than the ring's memory
// is refused with a record that the notes' writer makes from its figures,
// the same record a thread without notes writes at once; the pulling
// thread allocates nothing for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// Before, the refused pull's record was formatted on the pulling thread,
// and a pull that needed conversion grew its work array before it was
// refused.
TEST(BypassStretchBufferOnARealtimeThread, ARefusedPullLeavesItsRecordToTheNotesWriter) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  Media::BypassStretchBufferInfo info;
  info.name = L"Out";
  info.sampleRate = 8000;
  info.channels = 1;
  info.targetDelayMs = 1;  // 8 frames
  info.bufferSizeMs = 1;
  // A buffer of its own for each pull form and each side of the comparison:
  // a pull that grows a work array does so only the first time.
  auto fresh = [&] {
    return std::make_unique<Media::BypassStretchBuffer>(
        registry, metrics::Labels{metrics::LabelCompBypassStretchBuffer}, info);
  };
  auto block = [](media::AudioCodecType type) {
    media::AudioFormat format;
    format.Setup(type, 8000, 1, nullptr);
    return media::AudioBuffer::Allocate(format, media::SampleCounter(4096));
  };
  // Interleaved floats: the pull reads into the block itself; 16-bit
  // samples go through the work array; the planar form through its own.
  media::AudioBufferPtr const floats = block(media::AudioCodecType::PCM32Float);
  media::AudioBufferPtr const shorts = block(media::AudioCodecType::PCM16Fixed);
  ASSERT_TRUE(floats && shorts);
  std::vector<float> planar(4096, 1.0f);
  using Buffer = Media::BypassStretchBuffer;
  struct Form {
    char const* name;
    std::function<bool(Buffer&)> pull;
  };
  std::vector<Form> const forms = {
      {"interleaved floats", [&](Buffer& buffer) { return buffer.PullData(*floats); }},
      {"16-bit samples", [&](Buffer& buffer) { return buffer.PullData(*shorts); }},
      {"planar floats", [&](Buffer& buffer) { return buffer.PullData(planar.data(), 4096); }},
  };
  for (Form const& form : forms) {
    SCOPED_TRACE(form.name);
    env.Log().Clear();
    ASSERT_FALSE(form.pull(*fresh()));  // a thread without notes: written at once
    std::vector<std::wstring> const direct = env.Log().Texts();
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(direct[0].rfind(L"Out.Bypass: Trying to pull 4096 samples with max capacity of ", 0),
              0u)
        << testing::PrintToString(direct[0]);
    env.Log().Clear();

    os::RealtimeNotes notes;
    std::unique_ptr<Buffer> const buffer = fresh();
    std::uint64_t allocated = 0;
    {
      os::ThreadNotesScope scope(notes);
      test_support::AllocationCounter allocations;
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(form.pull(*buffer));
      allocated = allocations.Count();
    }
    EXPECT_EQ(allocated, 0u) << "allocations on the pulling thread for 3 refused pulls";
    notes.WriteWaiting();
    std::vector<std::wstring> const noted = env.Log().Texts();
    EXPECT_EQ(std::count(noted.begin(), noted.end(), direct[0]), 3) << noted.size();
  }
  EXPECT_EQ(std::count(planar.begin(), planar.end(), 0.0f), 4096) << "a refused pull is silence";
}

}  // namespace
}  // namespace stretch_test
