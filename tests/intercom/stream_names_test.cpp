/*
 * Holds the names and numbers of the streaming enums against their converters, and checks the
 * rules for mixer cycle times and for the bits of an audio mode. The name tests list rows of
 * number and text and pass them with the converters to shared helpers, adding the number that an
 * unknown text reads as and numbers that have no text. Since the rows give plain numbers and not
 * enumerators, renumbering an enum fails here even if its names stay the same.
 */
#include <gtest/gtest.h>

#include "intercom/stream/audio_io_mode.h"
#include "intercom/stream/mixer_cycle_time.h"
#include "intercom/stream/rtp_stream_names.h"
#include "intercom/stream/streaming_protocol.h"
#include "intercom/stream/stretch_buffer_type.h"
#include "name_table.h"

namespace {

using namespace intercom_test;

TEST(StreamingProtocolNames, BothWaysUdpForAMiss) {
  using namespace Velmora::Core;
  // An unknown text reads as 0, which is also RtpOverUdp, so the result of the plain reader can't
  // tell the two apart.
  const std::vector<NameRow> rows = {{0, L"RtpOverUdp"}, {1, L"RtpOverTcp"}};
  ExpectRowsBothWays<StreamingProtocol>(rows, StreamingProtocolToStr, StrToStreamingProtocol);
  ExpectMissesReadAs(rows, StrToStreamingProtocol, 0);
  ExpectOptionalReader(rows, StrToStreamingProtocolOpt);
  ExpectOptionalTextReader(rows, StrOptToStreamingProtocolOpt);
  ExpectNumbersWriteAs<StreamingProtocol>({2}, StreamingProtocolToStr, L"");
}

TEST(StretchBufferTypeNames, ServerVocabularyBothWaysDefaultForAMiss) {
  using namespace Velmora::Core;
  const std::vector<NameRow> rows = {
      {0, L"Default"}, {1, L"DD"}, {2, L"Soxr"}, {3, L"Bypass"}, {4, L"Channels"}};
  ExpectRowsBothWays<StretchBufferType>(rows, StretchBufferTypeToStr, StrToStretchBufferType);
  ExpectMissesReadAs(rows, StrToStretchBufferType, 0);
  ExpectOptionalTextReader(rows, StrOptToStretchBufferTypeOpt);
  ExpectNumbersWriteAs<StretchBufferType>({5}, StretchBufferTypeToStr, L"");
  // Two different defaults: this constant is 2, Soxr, while the enumerator Default is 0 and is
  // what an unknown text gives.
  EXPECT_EQ(Number(DefaultStretchBufferType), 2);
}

TEST(StretchBufferTypeNames, TheTwoNumberingsMeetByName) {
  using Velmora::Core::CoreStretchBufferTypeOfSameName;
  using Velmora::Core::NetworkStretchBufferTypeOfSameName;
  // Server numbers, transport numbers of the same name.
  struct Pair {
    long long server;
    long long transport;
  };
  // Server numbers are one higher, because Default takes 0 there. A plain cast would pick the
  // wrong type: server 2 is Soxr, but transport 2 is Bypass.
  const Pair pairs[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};  // DD, Soxr, Bypass, Channels
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << "server " << p.server);
    auto transport =
        NetworkStretchBufferTypeOfSameName(static_cast<Velmora::Core::StretchBufferType>(p.server));
    // Fatal, since reading an empty optional on the next line would be undefined behaviour.
    ASSERT_TRUE(transport.has_value());
    EXPECT_EQ(Number(*transport), p.transport);
    auto server =
        CoreStretchBufferTypeOfSameName(static_cast<Network::StretchBufferType>(p.transport));
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(Number(*server), p.server);
  }
  // Default has no transport twin; numbers outside either table have none.
  EXPECT_FALSE(NetworkStretchBufferTypeOfSameName(Velmora::Core::StretchBufferType::Default));
  EXPECT_FALSE(
      NetworkStretchBufferTypeOfSameName(static_cast<Velmora::Core::StretchBufferType>(5)));
  // 4 is Channels for the server but lies past the end of the transport table, which stops at 3.
  EXPECT_FALSE(CoreStretchBufferTypeOfSameName(static_cast<Network::StretchBufferType>(4)));
}

TEST(RtpStreamNames, SyncSchemeResamplerAndProtocolVersion) {
  using namespace Network;
  const std::vector<NameRow> schemes = {
      {0, L"NoSync"}, {1, L"Channels"}, {2, L"PtpOff"}, {6, L"PtpOn"}, {10, L"PtpOff_QNXX"}};
  ExpectRowsBothWays<RtpSyncScheme>(schemes, RtpIoStreamSyncScheme2Str, Str2RtpIoStreamSyncScheme);
  ExpectMissesReadAs(schemes, Str2RtpIoStreamSyncScheme, 0);
  // The scheme numbers are not consecutive, so numbers inside the gaps are tried as well as one
  // past the end.
  ExpectNumbersWriteAs<RtpSyncScheme>({3, 4, 5, 7, 11}, RtpIoStreamSyncScheme2Str, L"");

  const std::vector<NameRow> resamplers = {{-1, L"None"}, {0, L"Lin"},   {1, L"Bez2"},
                                           {2, L"Bez3"},  {3, L"Chb44"}, {4, L"Bez3f"},
                                           {5, L"Bez6"},  {6, L"Lg6"},   {7, L"Soxr"}};
  ExpectRowsBothWays<dsp::AudioResamplerType>(resamplers, AudioResamplerType2Str,
                                              Str2AudioResamplerType);
  // An unknown text gives 0, which is Lin and not None, as None is -1.
  ExpectMissesReadAs(resamplers, Str2AudioResamplerType, 0);
  // Default is a second name of Bez6 in code only: written as Bez6, and as a
  // text it is a miss like any other.
  EXPECT_EQ(AudioResamplerType2Str(dsp::AudioResamplerType::Default), L"Bez6");
  EXPECT_EQ(Number(Str2AudioResamplerType(L"Default")), 0);
  ExpectNumbersWriteAs<dsp::AudioResamplerType>({-2, 8}, AudioResamplerType2Str, L"");

  const std::vector<NameRow> versions = {{0, L"Legacy"}, {1, L"Ver1"}};
  ExpectRowsBothWays<RtpSyncProtocolVersion>(versions, RtpSyncProtocolVersion2Str,
                                             Str2RtpSyncProtocolVersion);
  ExpectMissesReadAs(versions, Str2RtpSyncProtocolVersion, 0);
  // The text misses although the enumerator exists, and so yields 0, Legacy, the opposite end from
  // the version that MaxVersion stands for in code.
  EXPECT_EQ(Number(Str2RtpSyncProtocolVersion(L"MaxVersion")), 0);
  EXPECT_EQ(RtpSyncProtocolVersion2Str(RtpSyncProtocolVersion::MinVersion), L"Legacy");
  EXPECT_EQ(RtpSyncProtocolVersion2Str(RtpSyncProtocolVersion::MaxVersion), L"Ver1");
}

TEST(MixerCycleTime, MillisecondsBothWaysZeroForTheRest) {
  for (unsigned int ms : {1u, 2u, 5u, 10u}) {
    EXPECT_EQ(Number(MsecToMixerCycleTime(ms)), ms);
    EXPECT_EQ(MixerCycleTimeToMsec(static_cast<MixerCycleTime>(ms)), ms);
  }
  // Nothing is rounded to a neighbour: 4 gives 0, neither 2 nor 5. In the other direction an
  // unlisted number gives 0 too and is not passed through.
  for (unsigned int ms : {0u, 3u, 4u, 20u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Number(MsecToMixerCycleTime(ms)), 0) << ms;
    EXPECT_EQ(MixerCycleTimeToMsec(static_cast<MixerCycleTime>(ms)), 0u) << ms;
  }
}

TEST(RtpAudioIoMode, BitRules) {
  using M = ::EAudioIoMode;
  // The rows show the bits: In is 1, Out 2, Mono 4 and Stereo 8, so 9 is In with Stereo. The
  // dimension equals the number divided by 4, rounded down: 7 gives 1 and 11 gives 2. With both
  // channel bits set, 12 is neither mono nor stereo, yet its dimension is 3. Direction doesn't
  // depend on the channel bits: 3 counts as input and output with dimension 0.
  struct Case {
    unsigned number;
    bool io, in, out, mono, stereo;
    unsigned dimension;
    bool inOnly, outOnly;
  };
  const Case cases[] = {
      {5, false, true, false, true, false, 1, true, false},   // In | Mono
      {6, false, false, true, true, false, 1, false, true},   // Out | Mono
      {7, true, true, true, true, false, 1, false, false},    // In | Out | Mono
      {9, false, true, false, false, true, 2, true, false},   // In | Stereo
      {10, false, false, true, false, true, 2, false, true},  // Out | Stereo
      {11, true, true, true, false, true, 2, false, false},   // In | Out | Stereo
      {0, false, false, false, false, false, 0, false, false},
      {3, true, true, true, false, false, 0, false, false},
      {12, false, false, false, false, false, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.number);
    const auto m = static_cast<M>(c.number);
    EXPECT_EQ(IsAudioIoModeIO(m), c.io);
    EXPECT_EQ(HasAudioIoModeInput(m), c.in);
    EXPECT_EQ(HasAudioIoModeOutput(m), c.out);
    EXPECT_EQ(IsMonoAudioIoMode(m), c.mono);
    EXPECT_EQ(IsStereoAudioIoMode(m), c.stereo);
    EXPECT_EQ(GetAudioIoModeDimension(m), c.dimension);
    EXPECT_EQ(IsAudioIoModeInputOnly(m), c.inOnly);
    EXPECT_EQ(IsAudioIoModeOutputOnly(m), c.outOnly);
  }
  EXPECT_TRUE(HaveAudioIoModesSameDirection(M::In | M::Mono, M::In | M::Stereo));
  // Sharing one direction is not enough: both modes have In, but only the first has Out.
  EXPECT_FALSE(HaveAudioIoModesSameDirection(M::In | M::Out | M::Mono, M::In | M::Mono));
  EXPECT_TRUE(HaveAudioIoModesSameDirection(M::Out | M::Stereo, M::Out | M::Mono));
  // Without direction bits only equal modes share a direction.
  EXPECT_TRUE(HaveAudioIoModesSameDirection(M::Mono, M::Mono));
  // Both modes lack direction bits, but that alone doesn't count as the same direction.
  EXPECT_FALSE(HaveAudioIoModesSameDirection(M::Mono, M::Stereo));
}

}  // namespace
