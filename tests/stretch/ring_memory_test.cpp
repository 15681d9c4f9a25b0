// Whether a buffer has the memory of its ring, as its owner asks to report
// a refusal: every kind answers for a delay it can hold and for one whose
// ring would be larger than any ring may be (refused before anything is
// mapped, as a small address space refuses it; the receive path's test
// refuses it so).

#include <gtest/gtest.h>

#include <memory>

#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

using Network::StretchBufferType;
using Factory = Media::StretchBufferFactory;

TEST(StretchBufferRing, EachKindTellsWhetherItHasTheMemoryOfItsRing) {
  struct Row {
    StretchBufferType type;
    unsigned channels;
    std::uint32_t sizeMs;
    bool had;
  };
  // 2^26 floats at most: 82 s of 17 channels at 48 kHz, 1398 s of one.
  const Row rows[] = {
      {StretchBufferType::Bypass, 17, 9999, true},
      {StretchBufferType::Bypass, 17, 90000, false},
      {StretchBufferType::Soxr, 17, 9999, true},
      {StretchBufferType::Soxr, 17, 90000, false},
      {StretchBufferType::Channels, 2, 9999, true},
      {StretchBufferType::Channels, 2, 1500000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(row.type) << ", " << row.sizeMs << " ms");
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.type = row.type;
    wanted.rate = 48000;
    wanted.channels = row.channels;
    wanted.targetMs = 20;
    wanted.sizeMs = row.sizeMs;
    const auto context = Context(wanted);
    std::shared_ptr<Media::ISyncStretchBuffer> buffer =
        row.type == StretchBufferType::Channels
            ? Factory::CreateAndInitAsyncStretchBuffer(registry, context)
            : Factory::CreateAndInitSyncStretchBuffer(registry, context);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->HasRing(), row.had);
  }
}

}  // namespace
}  // namespace stretch_test
