// The stretch-buffer factory: which kind each type gives through which
// operation, the names of the kinds, the labels of the buffers' metrics, and
// the streams it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>

#include "metrics/registry.h"
#include "stretch/bypass_stretch_buffer.h"
#include "stretch/channels_stretch_buffer.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch/soxr_stretch_buffer_on_pull.h"
#include "stretch/soxr_stretch_buffer_on_push.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

using Network::StretchBufferType;
using Factory = Media::StretchBufferFactory;

template <class T>
bool Is(const std::shared_ptr<T>& p, const std::type_info& type) {
  return p && typeid(*p) == type;
}

TEST(StretchBufferFactory, EachTypeIsMadeByItsOwnOperationOnly) {
  struct Row {
    StretchBufferType type;
    bool onPull;
    const std::type_info* sync;  // null: no buffer
    const std::type_info* async;
  };
  const Row rows[] = {
      {StretchBufferType::DD, true, nullptr, nullptr},
      {StretchBufferType::Soxr, true, &typeid(Media::SoxrStretchBufferOnPull), nullptr},
      {StretchBufferType::Soxr, false, &typeid(Media::SoxrStretchBufferOnPush), nullptr},
      {StretchBufferType::Bypass, true, &typeid(Media::BypassStretchBuffer), nullptr},
      {StretchBufferType::Channels, true, nullptr, &typeid(Media::RtpChannelsStretchBuffer)},
      {StretchBufferType(7), true, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.type));
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.type = row.type;
    wanted.onPull = row.onPull;
    wanted.channels = 2;
    const auto context = Context(wanted);
    auto sync = Factory::CreateAndInitSyncStretchBuffer(registry, context);
    auto async = Factory::CreateAndInitAsyncStretchBuffer(registry, context);
    EXPECT_EQ(bool(sync), row.sync != nullptr);
    EXPECT_EQ(bool(async), row.async != nullptr);
    EXPECT_TRUE(!row.sync || Is(sync, *row.sync));
    EXPECT_TRUE(!row.async || Is(async, *row.async));
    EXPECT_TRUE(env.Log().Texts().empty());
  }
}

TEST(StretchBufferFactory, KindNames) {
  EXPECT_EQ(Media::StrToStretchBufferType(L"DD"), StretchBufferType::DD);
  EXPECT_EQ(Media::StrToStretchBufferType(L"Soxr"), StretchBufferType::Soxr);
  EXPECT_EQ(Media::StrToStretchBufferType(L"Bypass"), StretchBufferType::Bypass);
  EXPECT_EQ(Media::StrToStretchBufferType(L"soxr"), StretchBufferType::Channels);
  EXPECT_EQ(Media::StrToStretchBufferType(L""), StretchBufferType::Channels);
  EXPECT_EQ(Media::StretchBufferTypeToStr(StretchBufferType::Channels), L"Channels");
  EXPECT_EQ(Media::StretchBufferTypeToStr(StretchBufferType(7)), L"");
}

// Every buffer counts its fill in milliseconds of rate / 1000 frames and in
// whole frames of all its channels: a stream below 1000 Hz or without
// channels gets no buffer of any kind, and the refusal is logged.
TEST(StretchBufferFactory, RefusesStreamsBelow1000HzOrWithoutChannels) {
  struct Row {
    unsigned rate, channels;
    bool made;
  };
  const Row rows[] = {{999, 1, false}, {0, 1, false}, {16000, 0, false}, {1000, 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rate << " Hz, " << row.channels << " channels");
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.rate = row.rate;
    wanted.channels = row.channels;
    auto context = Context(wanted);
    const std::shared_ptr<Media::ISyncStretchBuffer> made[] = {
        Media::CreateAndInitSoxrStretchBuffer(registry, context),
        Media::CreateAndInitBypassStretchBuffer(registry, context),
        Media::CreateAndInitAsyncChannelsStretchBuffer(registry, context),
        Media::CreateAndInitSyncChannelsStretchBuffer(registry, context),
    };
    for (const auto& buffer : made) {
      EXPECT_EQ(bool(buffer), row.made);
      if (!buffer) continue;
      // A block through each kind made: its fill in ms needs the rate.
      const std::vector<float> block(kBlock, 0.5f);
      std::vector<float> out(kBlock);
      (void)buffer->PullData(out.data(), kBlock);
      (void)buffer->PushData(block.data(), kBlock);
      (void)buffer->PullData(out.data(), kBlock);
    }
    if (!row.made) {
      ASSERT_FALSE(env.Log().Texts().empty());
      EXPECT_EQ(env.Log().Texts()[0], std::wstring(L"In: Cannot create a stretch buffer for ") +
                                          std::to_wstring(row.rate) + L" Hz, " +
                                          std::to_wstring(row.channels) + L" channels");
    }
  }
}

// The buffers' metrics carry the stream's name as device_id and the kind as
// comp_id; a per-channel buffer's channels are named and labelled one by
// one, and only channel 0 logs.
TEST(StretchBufferFactory, LabelsTheBuffersMetricsByStreamAndKind) {
  ScopedTestEnvironment env;
  env.Log().SetLogLevel(5);  // the creation lines
  metrics::Registry registry;
  ContextShape wanted;
  wanted.name = L"Вход";
  auto soxr = Context(wanted);
  soxr.LogEnabled = true;
  ASSERT_TRUE(Media::CreateAndInitSoxrStretchBuffer(registry, soxr));
  wanted.name = L"By";
  wanted.type = StretchBufferType::Bypass;
  ASSERT_TRUE(Media::CreateAndInitBypassStretchBuffer(registry, Context(wanted)));
  wanted.name = L"In";
  wanted.channels = 2;
  auto channels = Context(wanted);
  channels.LogEnabled = true;
  ASSERT_TRUE(Media::CreateAndInitAsyncChannelsStretchBuffer(registry, channels));

  const auto families = registry.Collect();
  const metrics::Labels pullErrors{metrics::LabelPullErrors};
  EXPECT_TRUE(FindFamily(
      families, "period_rtp_errors",
      {{"device_id", "\xd0\x92\xd1\x85\xd0\xbe\xd0\xb4"}, {"comp_id", "soxr_stretch_buffer"}},
      pullErrors));
  for (const char* name : {"In 0", "In 1"})
    EXPECT_TRUE(FindFamily(families, "period_rtp_errors",
                           {{"device_id", name}, {"comp_id", "soxr_stretch_buffer"}}, pullErrors))
        << name;
  EXPECT_TRUE(FindFamily(families, "buffer_size",
                         {{"device_id", "By"}, {"comp_id", "bypass_stretch_buffer"}},
                         {metrics::LabelBufferSize}));
  const auto texts = env.Log().Texts();
  ASSERT_FALSE(texts.empty());
  for (const auto& text : texts) EXPECT_EQ(text.find(L"In 1"), std::wstring::npos) << text;
  EXPECT_EQ(texts.front(), L"Вход.Soxr: Soxr StretchBuffer created.");
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"In 0.Soxr: Soxr StretchBuffer init OK."),
            texts.end());
  EXPECT_EQ(texts.back(), L"Multichannel Duplicate-Delete StretchBuffer created (In)");
}

TEST(StretchBufferFactory, SyncChannelsIsTheResamplingBufferForOneChannel) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  ContextShape wanted;
  EXPECT_TRUE(Is(Media::CreateAndInitSyncChannelsStretchBuffer(registry, Context(wanted)),
                 typeid(Media::SoxrStretchBufferOnPull)));
  wanted.channels = 3;
  EXPECT_TRUE(Is(Media::CreateAndInitSyncChannelsStretchBuffer(registry, Context(wanted)),
                 typeid(Media::RtpChannelsStretchBuffer)));
}

TEST(StretchBufferFactory, ABufferWhoseMetricsCannotBeRegisteredIsNotMade) {
  ScopedTestEnvironment env;
  metrics::Registry registry(metrics::Registry::InsertMode::Refuse);
  registry.Add<metrics::CustomFamily<metrics::ValueStat<double>>>("buffer_size", "taken");
  EXPECT_FALSE(Media::CreateAndInitSoxrStretchBuffer(registry, Context({})));
  EXPECT_EQ(env.Log().Texts().back(), L"Cannot init SoxrStretchBuffer");
  ContextShape wanted;
  wanted.type = StretchBufferType::Bypass;
  EXPECT_FALSE(Media::CreateAndInitBypassStretchBuffer(registry, Context(wanted)));
  EXPECT_EQ(env.Log().Texts().back(),
            L"Cannot create BypassStretchBuffer: Family name already exists");
}

TEST(StretchBufferFactory, KindsWithoutRatioOrStatisticsSayTheirDefaults) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  ContextShape wanted;
  wanted.type = StretchBufferType::Channels;
  wanted.channels = 2;
  auto channels = Factory::CreateAndInitAsyncStretchBuffer(registry, Context(wanted));
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels->GetIoRatio(), 1.0);
  EXPECT_EQ(channels->SetIoRatio(1.2), 1.0);
  EXPECT_EQ(channels->GetIoRatio(), 1.0);
  wanted.type = StretchBufferType::Bypass;
  auto bypass = Factory::CreateAndInitSyncStretchBuffer(registry, Context(wanted));
  std::wostringstream out;
  out << L"kept";
  EXPECT_FALSE(bypass->CollectStatistics(out));
  EXPECT_EQ(out.str(), L"kept");
}

}  // namespace
}  // namespace stretch_test
