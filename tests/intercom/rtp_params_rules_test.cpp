// The RTP parameter rules by device type: bounds and defaults, queue and
// packet-length validation with their corrections, codec choice and the
// default Opus settings, and the error set's texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_params_manager.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/media_library.h"
#include "media/format/opus_parameters.h"
#include "rtp_test_util.h"

namespace {

using media::AudioCodecType;
using Network::RtpPayloadProtocolVersion;
using Velmora::Core::DeviceType;
using Velmora::Core::RtpQueueData;
using Velmora::Core::ServiceType;
using VelmoraCommon::QnxxDeviceClass;
using Errors = VelmoraCommon::RtpParamsValidationErrors;
using namespace VelmoraCommon;

// The class matters for panel types such as QN22: the tables below give an emulated one Opus where
// the hardware keeps to 16-bit PCM.
constexpr auto kHardware = QnxxDeviceClass::Hardware;
constexpr auto kEmulator = QnxxDeviceClass::Emulator;
constexpr AudioCodecType kPcm16 = AudioCodecType::PCM16Fixed;
constexpr AudioCodecType kOpus = AudioCodecType::OPUS;

using intercom_test::Format;
using intercom_test::T;
using intercom_test::V;

// The rows together cover type numbers 0 to 28 once each, plus 40 and 0xFFFFFFFF. Numbers from 28
// on must get the same values as type 0, so an unknown type still has usable bounds.
TEST(RtpParamsRules, BoundsAndDefaultsFollowTheDeviceType) {
  struct Row {
    std::vector<unsigned> types;
    unsigned minLength, maxLength, maxQueue;
    // The default for a PCM format only. With an Opus format the same function must return
    // nothing, whatever the type.
    std::optional<unsigned> packetLength;
    AudioCodecType codec;
  };
  // Leaves out 9, 10 and 11, which lie inside the range but have the narrow 1 to 1 bounds of their
  // own row.
  const std::vector<unsigned> qnxx = {4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  const Row rows[] = {
      {{0}, 1, 1, 9999, std::nullopt, kPcm16},
      {{1, 2}, 1, 1, 9999, 1, kPcm16},
      {{3}, 10, 20, 9999, 10, kOpus},
      {qnxx, 2, 20, 200, 2, kPcm16},
      {{9, 10, 11}, 1, 1, 9999, std::nullopt, kPcm16},
      {{22}, 1, 20, 9999, 20, kOpus},
      {{23, 24}, 1, 1, 9999, 1, kPcm16},
      {{25}, 1, 1, 9999, std::nullopt, kPcm16},
      {{26}, 1, 1, 9999, 1, kPcm16},
      {{27}, 1, 1000, 9999, 1, kOpus},
      {{28, 40, 0xFFFFFFFF}, 1, 1, 9999, std::nullopt, kPcm16},
  };
  const media::AudioFormat pcm = Format(kPcm16);
  const media::AudioFormat opus = Format(kOpus);
  for (const Row& row : rows) {
    for (unsigned number : row.types) {
      SCOPED_TRACE(testing::Message() << "device type " << number);
      const DeviceType type = T(number);
      EXPECT_EQ(GetMinRtpAudioDataLengthByDeviceType(type), row.minLength);
      EXPECT_EQ(GetMaxRtpAudioDataLengthByDeviceType(type), row.maxLength);
      EXPECT_EQ(GetMaxRtpQueueLengthByDeviceType(type), row.maxQueue);
      EXPECT_EQ(GetDefaultRtpPacketLength(type, pcm), row.packetLength);
      EXPECT_EQ(GetDefaultRtpPacketLength(type, opus), std::nullopt);
      // The per-type codec applies from version 2 on; versions 0 and 1 give 16-bit PCM even to
      // types whose default is Opus, such as number 3.
      EXPECT_EQ(GetDefaultAudioCodecType(type, V(2)), row.codec);
      EXPECT_EQ(GetDefaultAudioCodecType(type, V(5)), row.codec);
      EXPECT_EQ(GetDefaultAudioCodecType(type, V(1)), kPcm16);
      EXPECT_EQ(GetDefaultAudioCodecType(type, V(0)), kPcm16);
      // Only types 25 and 26 have an implementation number of their own; the others, unknown
      // numbers included, resolve to 0.
      const unsigned impl = number == 25 ? 3 : number == 26 ? 2 : 0;
      EXPECT_EQ(ResolveRtpIoImplType(type), impl);
    }
  }
}

TEST(RtpParamsRules, QueueParamsAreValidatedAndCorrectedToAValidRecord) {
  struct Row {
    const char* what;
    DeviceType type;
    unsigned delay, delayMax, packet;
    // Both are set or both are left empty. An empty pair means the input must be accepted and no
    // corrected record returned.
    std::optional<unsigned> newDelay, newMax;  // nothing: valid as given
    // A sum of bits: 1 for a delay below the packet length, 2 for a maximum below the delay, 4 for
    // a maximum past the queue length. A delay of 5 with a maximum of 3 and a packet of 10 breaks
    // the first two rules, hence 3.
    unsigned errors;
  };
  // A wrong delay is replaced by five packets and its maximum by ten, both capped at the queue
  // length. On QN52 a packet of 25 gives 125 and 250, and the 250 is cut to 200. If only the
  // maximum is past the queue, a delay of 40 is kept. Equality is valid in the comparisons. For
  // the huge packet, 10 × 429496730 is 4294967300, which would wrap to 4 in 32 bits.
  const Row rows[] = {
      {"within bounds", DeviceType::QN21, 40, 100, 10, {}, {}, 0},
      {"delay equal to the packet and the maximum", DeviceType::QN21, 10, 10, 10, {}, {}, 0},
      {"maximum at the queue length", DeviceType::QN21, 40, 200, 10, {}, {}, 0},
      {"maximum past the queue: only the maximum moves", DeviceType::QN21, 40, 300, 10, 40, 200, 4},
      {"delay below the packet and above the maximum", DeviceType::Desktop, 5, 3, 10, 50, 100, 3},
      {"delay below the packet", DeviceType::Desktop, 5, 100, 10, 50, 100, 1},
      {"delay above the maximum", DeviceType::Desktop, 40, 30, 10, 50, 100, 2},
      {"ten packets past the queue", DeviceType::QN52, 40, 30, 25, 125, 200, 2},
      {"both delays wrong and the maximum past the queue", DeviceType::QN21, 5, 300, 10, 50, 200,
       5},
      // Five packets would pass the corrected maximum: the delay stops there.
      {"five packets past the queue", DeviceType::QN21, 10, 100, 50, 200, 200, 1},
      {"a valid delay past the new maximum", DeviceType::QN21, 300, 400, 10, 200, 200, 4},
      // 5 and 10 packets of a 32-bit length must not wrap.
      {"a huge packet length", DeviceType::Desktop, 0, 0, 429496730, 9999, 9999, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RtpQueueData data;
    data.RecvDelay = row.delay;
    data.RecvDelayMax = row.delayMax;
    // Values set only to be recognised later: a correction that built a fresh record instead of
    // copying the input would lose them.
    data.StretchBufferParams.Type = Velmora::Core::StretchBufferType::Bypass;
    data.StretchBufferParams.Args = L"carried";
    const auto result = ValidateRtpQueueParams(data, row.packet, row.type);
    // Nothing returned means valid, so there is no record to look into and the remaining checks
    // are skipped.
    if (!row.newDelay) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->first.RecvDelay, *row.newDelay);
    EXPECT_EQ(result->first.RecvDelayMax, *row.newMax);
    EXPECT_EQ(result->first.StretchBufferParams, data.StretchBufferParams);
    EXPECT_EQ(result->second.GetBits(), row.errors);
    // These hold for corrected records whatever the row's numbers say, so a mistyped expectation
    // cannot slip in a delay above its maximum or a maximum above the queue length.
    EXPECT_LE(result->first.RecvDelay, result->first.RecvDelayMax);
    EXPECT_LE(result->first.RecvDelayMax, GetMaxRtpQueueLengthByDeviceType(row.type));
  }
}

TEST(RtpParamsRules, AudioDataLengthIsValidatedAgainstTheTypesBounds) {
  struct Row {
    DeviceType type;
    unsigned length;
    std::optional<unsigned> corrected;
    unsigned errors;
  };
  // Both bounds are inclusive, and a length outside them moves to the nearer one. QN21 accepts 2
  // to 20: 0 becomes 2 with bit 16, and 21 becomes 20 with bit 32. These bits do not overlap the
  // queue errors, so both kinds fit in one error set.
  const Row rows[] = {
      {DeviceType::QN21, 0, 2, 16},         {DeviceType::QN21, 2, {}, 0},
      {DeviceType::QN21, 20, {}, 0},        {DeviceType::QN21, 21, 20, 32},
      {DeviceType::SipProxy, 25, 20, 32},   {DeviceType::Desktop, 20, {}, 0},
      {DeviceType::Desktop, 9, 10, 16},     {DeviceType::PLEXOR, 1000, {}, 0},
      {DeviceType::PLEXOR, 1001, 1000, 32}, {DeviceType::Trunk, 0, 1, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "type " << static_cast<unsigned>(row.type) << " length " << row.length);
    // Takes the length alone; as with the queue parameters, an empty result means the value can be
    // used as given.
    const auto result = ValidateRtpAudioDataLength(row.length, row.type);
    if (!row.corrected) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->first, *row.corrected);
    EXPECT_EQ(result->second.GetBits(), row.errors);
  }
}

TEST(RtpParamsRules, ErrorSetsJoinTheirTextsAndAddIntoTheLeftOperand) {
  Errors set(Errors::RecvDelayLessThanPacketLength);
  Errors other(Errors::PacketLengthMoreThanMaximal);
  // The result is dropped on purpose. This operator changes its left operand, so the statement
  // behaves like +=, and the bits checked below would be missing if it returned a new set instead.
  set + Errors::RecvDelayMaxMoreThanQueueLength;
  set + other;
  EXPECT_EQ(set.GetBits(), 1u | 4u | 32u);
  // The texts are joined with "; " and nothing follows the last one.
  EXPECT_EQ(set.GetErrorsString(),
            L"Receive delay is less than rtp packet length; Max receive delay is more than rtp "
            L"queue length; Rtp packet length is more than maximal");
  const ErrInfo err = set.GetErrInfo();
  EXPECT_FALSE(err.IsOk());
  err.Silent();
  EXPECT_EQ(err.GetErrorStr(), set.GetErrorsString());
  // Compares characters, since the method name is a C string and EXPECT_EQ would compare pointers.
  // The name is that of the method that built the error, not of the test that asked for it.
  EXPECT_STREQ(err.GetMethod(), "GetErrInfo");

  // A default-constructed set is empty, so the joined text must come from the two errors added in
  // the loop and must not begin with a separator.
  Errors all;
  for (auto e : {Errors::RecvDelayMaxLessThanRecvDelay, Errors::PacketLengthLessThanMinimal})
    all += e;
  EXPECT_EQ(
      all.GetErrorsString(),
      L"Max receive delay is less than receive delay; Rtp packet length is less than minimal");

  // An empty set has to turn into a successful ErrInfo, so callers can convert a set without
  // testing it first.
  EXPECT_TRUE(Errors().IsOk());
  EXPECT_EQ(Errors().GetErrorsString(), L"");
  EXPECT_TRUE(Errors().GetErrInfo().IsOk());
  // The unused bit counts as an error but has no text.
  const Errors unused(static_cast<Errors::RtpParamsValidationError>(8));
  EXPECT_FALSE(unused.IsOk());
  EXPECT_EQ(unused.GetErrorsString(), L"");
}

TEST(RtpParamsRules, UdpPacketLengthIsTestedAgainstTheGenerationsLimit) {
  struct Row {
    media::AudioFormat format;
    unsigned packet;
    unsigned version;
    // True means the packet is too long, the reverse of what a name beginning with Validate may
    // suggest.
    bool result;
  };
  // The limit is 1432 bytes at version 2 and 1472 from version 3 on, and a packet exactly at the
  // limit passes: 1472 bytes are accepted at 3 and refused at 2. A format without a codec is not
  // reported as too long, even at 1000 ms.
  const Row rows[] = {
      {Format(kPcm16), 8, 2, true},             // 2 × 2 × 384 = 1536 > 1432
      {Format(kPcm16), 7, 2, false},            // 1344
      {Format(kPcm16, 48000, 2), 8, 3, true},   // 1536 > 1472
      {Format(kPcm16, 46000, 2), 8, 3, false},  // 2 × 2 × 368 = 1472
      {Format(kPcm16, 46000, 2), 8, 2, true},
      {Format(AudioCodecType::PCM24Fixed, 48000, 1), 10, 5, false},  // 1440
      // 2^30 channels × 2 bytes × 48 frames: a 32-bit byte count would wrap to 0.
      {Format(kPcm16, 48000, 0x40000000), 1, 5, true},
      // 89,479 ms × 48000: a 32-bit product wraps to 24 frames, 96 bytes.
      {Format(kPcm16), 89479, 5, true},
      {Format(kPcm16), 0xFFFFFFFF, 2, true},
      {Format(kOpus), 1000, 2, true},
      {Format(AudioCodecType::Undefined), 1000, 2, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ValidateRtpUdpPacketLength(row.format, row.packet, V(row.version)), row.result)
        << row.format.GetCodecDecriptionString() << " " << row.packet << " ms, version "
        << row.version;
  }
}

TEST(RtpParamsRules, CodecChoiceFollowsTypeClassAndGeneration) {
  struct Row {
    DeviceType type;
    QnxxDeviceClass deviceClass;
    AudioCodecType asked;
    unsigned version;
    AudioCodecType chosen;
  };
  const auto kPcm24 = AudioCodecType::PCM24Fixed;
  const auto kUndefined = AudioCodecType::Undefined;
  // A codec the type can use is kept, as with 24-bit PCM on Trunk. An undefined or unknown one
  // gives way to the type's default, Opus for SipProxy and PLEXOR. Version 1 forces 16-bit PCM,
  // and so do QN26, Virtual and DECT even as emulators. A device class outside the enumeration, 7
  // here, must still produce a codec.
  const Row rows[] = {
      {DeviceType::Desktop, kHardware, kOpus, 1, kPcm16},
      {DeviceType::QN22, kHardware, kOpus, 5, kPcm16},
      {DeviceType::QN22, kEmulator, kOpus, 5, kOpus},
      {DeviceType::QN22, kEmulator, kUndefined, 5, kPcm16},
      {DeviceType::QN22, static_cast<QnxxDeviceClass>(7), kUndefined, 5, kPcm16},
      {DeviceType::QN26, kEmulator, kOpus, 5, kPcm16},
      {DeviceType::Virtual, kEmulator, kOpus, 5, kPcm16},
      {DeviceType::DECT, kEmulator, kOpus, 5, kPcm16},
      {DeviceType::SipProxy, kHardware, kUndefined, 2, kOpus},
      {DeviceType::PLEXOR, kHardware, static_cast<AudioCodecType>(31), 2, kOpus},
      {DeviceType::Trunk, kHardware, kUndefined, 2, kPcm16},
      {DeviceType::Trunk, kHardware, kPcm24, 2, kPcm24},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ValidateAudioCodecType(Format(row.asked), row.type, row.deviceClass, V(row.version)),
              row.chosen)
        << "type " << static_cast<unsigned>(row.type) << " version " << row.version;
  }
}

// The lists are compared as vectors, so the order of the codecs is checked as well as their
// presence.
TEST(RtpParamsRules, AvailableCodecsGrowWithTheGeneration) {
  const std::vector<AudioCodecType> pcm16 = {kPcm16};
  const std::vector<AudioCodecType> pcm = {kPcm16, AudioCodecType::PCM24Fixed,
                                           AudioCodecType::PCM32Fixed, AudioCodecType::PCM32Float};
  // Takes the base list by value, so pcm itself stays unchanged for the rows that follow.
  auto plus = [](std::vector<AudioCodecType> list, std::vector<AudioCodecType> more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  const auto cpcm = AudioCodecType::CompressedPCM;
  struct Row {
    DeviceType type;
    QnxxDeviceClass deviceClass;
    std::vector<AudioCodecType> byVersion[4];  // 1, 2, 3, 4
  };
  // Opus joins at version 3 and compressed PCM at version 4, but not for the same types: QN24 gets
  // only the second, Desktop and Trunk only the first, Ingest and PLEXOR both. SipProxy has no
  // wider PCM formats, and QN26 stops growing at version 2.
  const Row rows[] = {
      {DeviceType::QN22, kHardware, {pcm16, pcm16, pcm16, pcm16}},
      {DeviceType::Virtual, kEmulator, {pcm16, pcm16, pcm16, pcm16}},
      {DeviceType::DECT, kHardware, {pcm16, pcm16, pcm16, pcm16}},
      {DeviceType::QN22, kEmulator, {pcm16, pcm, plus(pcm, {kOpus}), plus(pcm, {kOpus, cpcm})}},
      {DeviceType::QN24, kHardware, {pcm16, pcm, pcm, plus(pcm, {cpcm})}},
      {DeviceType::Desktop, kHardware, {pcm16, pcm, plus(pcm, {kOpus}), plus(pcm, {kOpus})}},
      {DeviceType::Trunk, kHardware, {pcm16, pcm, plus(pcm, {kOpus}), plus(pcm, {kOpus})}},
      {DeviceType::Ingest, kHardware, {pcm16, pcm, plus(pcm, {kOpus}), plus(pcm, {kOpus, cpcm})}},
      {DeviceType::PLEXOR, kHardware, {pcm16, pcm, plus(pcm, {kOpus}), plus(pcm, {kOpus, cpcm})}},
      {DeviceType::SipProxy, kHardware, {pcm16, pcm16, {kPcm16, kOpus}, {kPcm16, kOpus}}},
      {DeviceType::QN26, kHardware, {pcm16, pcm, pcm, pcm}},
      {DeviceType::None, kEmulator, {pcm16, pcm, pcm, pcm}},
  };
  for (const Row& row : rows) {
    for (unsigned v = 1; v <= 4; ++v) {
      EXPECT_EQ(GetAvailableRtpCodecs(row.type, V(v), row.deviceClass), row.byVersion[v - 1])
          << "type " << static_cast<unsigned>(row.type) << " version " << v;
    }
    // Versions past the table keep the last column, and version 0 counts as the oldest generation.
    EXPECT_EQ(GetAvailableRtpCodecs(row.type, V(5), row.deviceClass), row.byVersion[3]);
    EXPECT_EQ(GetAvailableRtpCodecs(row.type, V(0), row.deviceClass), pcm16);
  }
}

TEST(RtpParamsRules, DefaultCompressedParametersCarryThePerTypeOpusSettings) {
  struct Setting {
    // Held as plain integers and compared with the Opus library's own constants. Frame sizes 5001
    // to 5005 are 2.5, 5, 10, 20 and 40 ms, and bandwidths 1101 to 1105 run from narrowband to
    // fullband.
    int application, bandwidth, frameSize, complexity;
    bool fec;
    unsigned maxEncodedLength;
  };
  struct Row {
    const char* what;
    DeviceType type;
    unsigned n;
    ServiceType service;
    QnxxDeviceClass deviceClass;
    Setting setting;
  };
  // For SipProxy the frame shortens as n grows: 20 ms at 7, 10 ms at 8 and 15, 5 ms at 31 and 2.5
  // ms at 32. For PLEXOR the service decides first: a generator keeps 5 ms even at 99, while the
  // services without a setting of their own change from 5 to 2.5 ms between 15 and 16.
  const Row rows[] = {
      {"Desktop",
       DeviceType::Desktop,
       0,
       ServiceType::Undefined,
       kHardware,
       {2049, 1105, 5003, 10, true, 5000}},
      {"an emulated panel",
       DeviceType::QN40,
       0,
       ServiceType::Undefined,
       kEmulator,
       {2049, 1105, 5003, 10, true, 5000}},
      {"Trunk",
       DeviceType::Trunk,
       0,
       ServiceType::Undefined,
       kHardware,
       {2049, 1105, 5001, 10, false, 32000}},
      {"Ingest",
       DeviceType::Ingest,
       99,
       ServiceType::Logging,
       kHardware,
       {2049, 1105, 5001, 10, false, 32000}},
      {"SipProxy, 7",
       DeviceType::SipProxy,
       7,
       ServiceType::Undefined,
       kHardware,
       {2048, 1103, 5004, 10, false, 8000}},
      {"SipProxy, 8",
       DeviceType::SipProxy,
       8,
       ServiceType::Undefined,
       kHardware,
       {2048, 1103, 5003, 10, false, 8000}},
      {"SipProxy, 15",
       DeviceType::SipProxy,
       15,
       ServiceType::Undefined,
       kHardware,
       {2048, 1103, 5003, 10, false, 8000}},
      {"SipProxy, 31",
       DeviceType::SipProxy,
       31,
       ServiceType::Undefined,
       kHardware,
       {2048, 1103, 5002, 10, false, 8000}},
      {"SipProxy, 32",
       DeviceType::SipProxy,
       32,
       ServiceType::Undefined,
       kHardware,
       {2048, 1103, 5001, 10, false, 8000}},
      {"PLEXOR generator",
       DeviceType::PLEXOR,
       99,
       ServiceType::Generator,
       kHardware,
       {2049, 1105, 5002, 5, false, 32000}},
      {"PLEXOR proxy",
       DeviceType::PLEXOR,
       0,
       ServiceType::RtpProxy,
       kHardware,
       {2048, 1101, 5005, 5, false, 32000}},
      {"PLEXOR logger",
       DeviceType::PLEXOR,
       0,
       ServiceType::Logging,
       kHardware,
       {2048, 1102, 5001, 5, false, 32000}},
      {"PLEXOR other, 15",
       DeviceType::PLEXOR,
       15,
       ServiceType::Meter,
       kHardware,
       {2048, 1103, 5002, 5, false, 32000}},
      {"PLEXOR other, 16",
       DeviceType::PLEXOR,
       16,
       ServiceType::Undefined,
       kHardware,
       {2048, 1103, 5001, 5, false, 32000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto pars = CreateDefaultCompressedCodecParams(row.type, kOpus, row.n, V(3), row.service,
                                                         row.deviceClass);
    ASSERT_TRUE(pars);
    // The cast does not check the type. It relies on kOpus having been asked for above, and the
    // null check after it cannot detect parameters of another class.
    const auto* opus = static_cast<media::OpusAudioCodecParameters*>(*pars);
    ASSERT_NE(opus, nullptr);
    EXPECT_EQ(static_cast<int>(opus->Application), row.setting.application);
    EXPECT_EQ(static_cast<int>(opus->Bandwidth), row.setting.bandwidth);
    EXPECT_EQ(static_cast<int>(opus->FrameSize), row.setting.frameSize);
    EXPECT_EQ(opus->Complexity, row.setting.complexity);
    EXPECT_EQ(opus->FEC, row.setting.fec);
    EXPECT_EQ(opus->MaxEncodedLength, row.setting.maxEncodedLength);
    // The same for all rows, so they are not part of Setting. A bitrate of -1000 is the Opus
    // library's automatic value.
    EXPECT_TRUE(opus->DTX);
    EXPECT_EQ(opus->PacketsLossPercents, 0);
    EXPECT_EQ(opus->Bitrate, -1000);
    // Untouched members keep the class's defaults.
    EXPECT_TRUE(opus->VBR);
    EXPECT_FALSE(opus->VbrConstraint);
  }
}

TEST(RtpParamsRules, CompressedParametersNeedAGenerationAndACompressedCodec) {
  const auto cpcm = AudioCodecType::CompressedPCM;
  // Fixes n at 0, the service at Undefined and the class at hardware, so the results below differ
  // only by type, codec and version.
  const auto make = [](DeviceType type, AudioCodecType codec, unsigned version) {
    return CreateDefaultCompressedCodecParams(type, codec, 0, V(version), ServiceType::Undefined,
                                              kHardware);
  };
  // Version 2 is one short: the table above gets its Opus settings at version 3.
  EXPECT_FALSE(make(DeviceType::Desktop, kOpus, 2));
  // 16-bit PCM is not compressed and has no such parameters, however high the version.
  EXPECT_FALSE(make(DeviceType::Desktop, kPcm16, 5));
  EXPECT_FALSE(make(DeviceType::QN24, cpcm, 3));   // the gateway rule starts at 4
  EXPECT_FALSE(make(DeviceType::QN21, kOpus, 5));  // a hardware panel has no setting
  EXPECT_FALSE(make(DeviceType::QN24, kOpus, 5));

  const auto gateway = make(DeviceType::QN27, cpcm, 4);
  ASSERT_TRUE(gateway);
  const auto* pcm = static_cast<media::CompressedPcmAudioCodecParameters*>(*gateway);
  ASSERT_NE(pcm, nullptr);
  // The gateway setting wraps 16-bit PCM in 1 ms frames.
  EXPECT_EQ(pcm->PcmCodecType, kPcm16);
  EXPECT_EQ(pcm->FrameLengthMs, 1u);

  // A type with a setting but a codec whose parameters are not Opus gets
  // that codec's own defaults.
  const auto desktopPcm = make(DeviceType::Desktop, cpcm, 5);
  ASSERT_TRUE(desktopPcm);
  const auto* defaults = static_cast<media::CompressedPcmAudioCodecParameters*>(*desktopPcm);
  ASSERT_NE(defaults, nullptr);
  // Compares values with a freshly built object, so a change to the class's defaults does not
  // break this test.
  EXPECT_EQ(*defaults, media::CompressedPcmAudioCodecParameters());
  // A compressed codec and a recent version are still not enough: AAC yields nothing even for a
  // type that has a setting.
  EXPECT_FALSE(make(DeviceType::Desktop, AudioCodecType::AAC, 5));
}

TEST(RtpParamsRules, DefaultSyncSchemeIsTheTypesDefaultWhateverTheVersion) {
  using Network::RtpSyncProtocolVersion;
  using Velmora::Core::RtpIoStreamSyncScheme;
  // Covers the numbers of the bounds table up to 28, the first that is treated as unknown there.
  // The expected scheme is built from the type alone, so a result that varied with the version
  // would fail for one of the two.
  for (unsigned number = 0; number <= 28; ++number) {
    for (auto version : {RtpSyncProtocolVersion::Legacy, RtpSyncProtocolVersion::Ver1}) {
      EXPECT_EQ(GetDefaultRtpIoSyncScheme(T(number), version), RtpIoStreamSyncScheme(T(number)))
          << "type " << number;
    }
  }
}

}  // namespace
