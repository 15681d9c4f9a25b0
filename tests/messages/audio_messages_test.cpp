// The audio stream messages: counts kept when unreadable, delays read as
// signed numbers, the stretch buffer reset when its key is missing, and the
// statistics read before their envelope.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "messages/audio/audio_msgs.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using messages_test::WrittenBody;

constexpr wchar_t kNewAudioConnect[] =
    L"{\"Channels\":0,\"RecvDelay\":0,\"RecvDelayMax\":0,\"RtpAudioPacketLengthMs\":10,"
    L"\"SamplingRate\":0,\"StretchBufParams\":{\"Args\":\"\",\"Type\":\"Default\"}}";

TEST(AudioMessages, ReadersFallBackAsEachKeySays) {
  messages_test::RunReadWriteCases({
      {L"audio-login", nullptr, L"{\"Channels\":1,\"StreamId\":\"\"}"},
      {L"audio-login", L"{}", L"{\"Channels\":1,\"StreamId\":\"\"}"},
      {L"audio-login", L"{\"Channels\":-1,\"StreamId\":5}", L"{\"Channels\":1,\"StreamId\":\"\"}"},
      {L"audio-login", L"{\"Channels\":4294967295,\"StreamId\":\"s\"}",
       L"{\"Channels\":4294967295,\"StreamId\":\"s\"}"},
      {L"audio-connect", nullptr, kNewAudioConnect},
      {L"audio-connect", L"{}", kNewAudioConnect},
      // Delays, rate and length are read as signed numbers.
      {L"audio-connect",
       L"{\"RecvDelay\":3000000000,\"RecvDelayMax\":-1,\"SamplingRate\":48000.0,"
       L"\"RtpAudioPacketLengthMs\":\"5\",\"Channels\":17,"
       L"\"StretchBufParams\":{\"Type\":\"Bypass\"}}",
       L"{\"Channels\":17,\"RecvDelay\":0,\"RecvDelayMax\":4294967295,"
       L"\"RtpAudioPacketLengthMs\":10,\"SamplingRate\":0,"
       L"\"StretchBufParams\":{\"Args\":\"\",\"Type\":\"Bypass\"}}"},
      {L"vu-login", L"{\"StreamId\":[\"x\"]}", L"{\"StreamId\":\"\"}"},
      {L"vu-login", L"{\"StreamId\":\"vu\"}", L"{\"StreamId\":\"vu\"}"},
      // Statistics: only what is there; an average from any number, the
      // minimum and maximum only from integers.
      {L"statistics", nullptr, L"{}"},
      {L"statistics", L"{\"AvgRtpBufferFullness\":3,\"MinRtpBufferFullness\":1.5}",
       L"{\"AvgRtpBufferFullness\":3.0}"},
      {L"statistics", L"{\"MaxRtpBufferFullness\":9007199254740993,\"MinRtpBufferFullness\":\"1\"}",
       L"{\"MaxRtpBufferFullness\":9007199254740993}"},
  });
}

TEST(AudioMessages, AudioConnectKeepsItsChannelsButNotItsStretchBuffer) {
  JsonMsgAudioConnect msg;
  ASSERT_EQ(
      ReadInto(msg, L"{\"Channels\":8,\"StretchBufParams\":{\"Type\":\"Soxr\",\"Args\":\"a\"}}"),
      L"");
  EXPECT_EQ(msg.stretchBufParams.Type, ::Velmora::Core::StretchBufferType::Soxr);
  ASSERT_EQ(ReadInto(msg, L"{\"Channels\":\"16\"}"), L"");
  EXPECT_EQ(msg.channels, 8u);
  EXPECT_EQ(msg.stretchBufParams, ::Velmora::Core::StretchBufferParams{});

  JsonMsgAudioLogin login;
  ASSERT_EQ(ReadInto(login, L"{\"Channels\":6}"), L"");
  ASSERT_EQ(ReadInto(login, L"{\"Channels\":null}"), L"");
  EXPECT_EQ(login.channels, 6u);
}

TEST(AudioMessages, StatisticsAreReadBeforeTheirEnvelope) {
  JsonMsgStatistics msg;
  msg.avgRtpBufferFullness = 1.0f;
  ASSERT_EQ(ReadInto(msg, L"{\"MinRtpBufferFullness\":-1}"), L"");
  ASSERT_TRUE(msg.minRtpBufferFullness.has_value());
  EXPECT_EQ(*msg.minRtpBufferFullness, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(msg.avgRtpBufferFullness.has_value());

  // Without "msg_id" the envelope throws, and the body has been read.
  JSON::Value noId = messages_test::Parse(L"{\"AvgRtpBufferFullness\":2.5}");
  EXPECT_THROW(static_cast<void>(msg.Deserialize(noId)), JSON::Exception);
  ASSERT_TRUE(msg.avgRtpBufferFullness.has_value());
  EXPECT_EQ(*msg.avgRtpBufferFullness, 2.5f);
  EXPECT_FALSE(msg.minRtpBufferFullness.has_value());
}

}  // namespace
