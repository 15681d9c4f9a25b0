// The RTP I/O description: payload types by payload-plan generation and
// back, byte-order twins, the stream description's equality member by
// member (it decides when audio is interrupted), the transport context's
// log text and the soxr stretch-buffer context; the audio calls of the
// interface.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_io.h"
#include "intercom/rtp/stretch_buffer_context.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/media_library.h"
#include "media/format/opus_parameters.h"
#include "rtp_test_util.h"

namespace {

using media::AudioCodecType;
using Network::IRtpIo;
using Network::RtpIoInfo;
using Network::RtpPayloadProtocolVersion;
using Network::RtpPayloadType;

using intercom_test::Format;
using intercom_test::V;

// Looks up each format under seven protocol versions, with the version number as the index into
// `types`. Zero stands for RtpPayloadType::None.
TEST(RtpPayloadTypes, EachGenerationGivesItsPayloadType) {
  struct Row {
    const char* what;
    media::AudioFormat format;
    int types[7];  // versions 0 to 6
  };
  const auto opusPars = std::make_shared<media::OpusAudioCodecParameters>();
  const auto pcmPars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  // The columns follow a pattern. Versions 0 and 1 have separate numbers for particular PCM
  // layouts, such as 72 and 100 for 24-bit stereo at 48 kHz, and nothing for the rest. Version 2
  // gives 80 to each complete format. Versions 3 to 5 keep 80 for PCM and give Opus 81; compressed
  // PCM has 82 from version 4 and nothing at version 3. Version 6 gives nothing, and a format
  // without rate, channels or codec gets nothing anywhere.
  const Row rows[] = {
      {"24-bit stereo 48 kHz",
       Format(AudioCodecType::PCM24Fixed, 48000, 2),
       {72, 100, 80, 80, 80, 80, 0}},
      {"24-bit stereo 44.1 kHz",
       Format(AudioCodecType::PCM24Fixed, 44100, 2),
       {74, 101, 80, 80, 80, 80, 0}},
      {"24-bit MSB-first stereo",
       Format(AudioCodecType::PCM24FixedM, 48000, 2),
       {72, 100, 80, 80, 80, 80, 0}},
      {"24-bit mono", Format(AudioCodecType::PCM24Fixed, 48000, 1), {0, 0, 80, 80, 80, 80, 0}},
      {"24-bit stereo 32 kHz",
       Format(AudioCodecType::PCM24Fixed, 32000, 2),
       {0, 0, 80, 80, 80, 80, 0}},
      {"24-bit planar stereo",
       Format(AudioCodecType::PCM24FixedP, 48000, 2),
       {0, 0, 80, 80, 80, 80, 0}},
      {"16-bit 17 channels 16 kHz",
       Format(AudioCodecType::PCM16Fixed, 16000, 17),
       {84, 106, 80, 80, 80, 80, 0}},
      {"16-bit mono 16 kHz",
       Format(AudioCodecType::PCM16Fixed, 16000, 1),
       {86, 107, 80, 80, 80, 80, 0}},
      {"16-bit 17 channels 48 kHz",
       Format(AudioCodecType::PCM16Fixed, 48000, 17),
       {88, 108, 80, 80, 80, 80, 0}},
      {"16-bit stereo 48 kHz",
       Format(AudioCodecType::PCM16Fixed, 48000, 2),
       {95, 95, 80, 80, 80, 80, 0}},
      {"16-bit MSB-first 128 channels 48 kHz",
       Format(AudioCodecType::PCM16FixedM, 48000, 128),
       {93, 93, 80, 80, 80, 80, 0}},
      {"16-bit stereo 44.1 kHz",
       Format(AudioCodecType::PCM16Fixed, 44100, 2),
       {0, 0, 80, 80, 80, 80, 0}},
      {"16-bit 3 channels",
       Format(AudioCodecType::PCM16Fixed, 48000, 3),
       {0, 0, 80, 80, 80, 80, 0}},
      {"16-bit planar stereo",
       Format(AudioCodecType::PCM16FixedP, 48000, 2),
       {0, 0, 80, 80, 80, 80, 0}},
      {"32-bit float stereo",
       Format(AudioCodecType::PCM32Float, 48000, 2),
       {0, 0, 80, 80, 80, 80, 0}},
      {"8-bit mono", Format(AudioCodecType::PCM8FixedU, 16000, 1), {0, 0, 80, 80, 80, 80, 0}},
      {"Opus", Format(AudioCodecType::OPUS, 48000, 2, opusPars), {0, 0, 80, 81, 81, 81, 0}},
      {"Opus without parameters",
       Format(AudioCodecType::OPUS, 48000, 2),
       {0, 0, 80, 81, 81, 81, 0}},
      {"compressed PCM",
       Format(AudioCodecType::CompressedPCM, 48000, 2, pcmPars),
       {0, 0, 80, 0, 82, 82, 0}},
      {"MP3", Format(AudioCodecType::MP3, 48000, 2), {0, 0, 80, 0, 0, 0, 0}},
      {"no rate", Format(AudioCodecType::PCM16Fixed, 0, 2), {0, 0, 0, 0, 0, 0, 0}},
      {"no channels", Format(AudioCodecType::PCM16Fixed, 48000, 0), {0, 0, 0, 0, 0, 0, 0}},
      {"no codec", Format(AudioCodecType::Undefined, 48000, 2), {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    // The lookup has one overload for a format and one for a shared pointer to it. Both are held
    // to the same row, so they cannot drift apart.
    const auto shared = std::make_shared<const media::AudioFormat>(row.format);
    for (unsigned v = 0; v <= 6; ++v) {
      SCOPED_TRACE(testing::Message() << row.what << ", version " << v);
      // Cast to int so that the result compares with the table and a failure prints a number.
      EXPECT_EQ(static_cast<int>(IRtpIo::AudioFormatToPayloadType(row.format, V(v))), row.types[v]);
      EXPECT_EQ(static_cast<int>(IRtpIo::AudioFormatToPayloadType(shared, V(v))), row.types[v]);
    }
    // Version 7 lies past the end of the row, so it is checked outside the inner loop.
    EXPECT_EQ(IRtpIo::AudioFormatToPayloadType(row.format, V(7)), RtpPayloadType::None);
  }
  // An absent format is an allowed argument of the shared-pointer form and gives None.
  EXPECT_EQ(IRtpIo::AudioFormatToPayloadType(nullptr, V(5)), RtpPayloadType::None);
}

// Validity is stricter than having a payload type. Opus without parameters gets type 81 at
// versions 3 to 5 in the test above, yet it is invalid there.
TEST(RtpPayloadTypes, ValidityFollowsThePayloadPlan) {
  struct Row {
    const char* what;
    media::AudioFormat format;
    bool valid[7];
  };
  const auto opusPars = std::make_shared<media::OpusAudioCodecParameters>();
  const auto pcmPars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  // Version 2 accepts each complete format here, including MP2 and Opus without parameters. Later
  // versions need a codec the plan knows, with its parameters where it has them: compressed PCM is
  // refused at version 3 and accepted at 4 and 5. Nothing is valid at version 6.
  const Row rows[] = {
      {"24-bit stereo 48 kHz",
       Format(AudioCodecType::PCM24Fixed, 48000, 2),
       {true, true, true, true, true, true, false}},
      {"24-bit mono",
       Format(AudioCodecType::PCM24Fixed, 48000, 1),
       {false, false, true, true, true, true, false}},
      {"16-bit stereo 48 kHz",
       Format(AudioCodecType::PCM16Fixed, 48000, 2),
       {true, true, true, true, true, true, false}},
      {"16-bit stereo 44.1 kHz",
       Format(AudioCodecType::PCM16Fixed, 44100, 2),
       {false, false, true, true, true, true, false}},
      {"Opus",
       Format(AudioCodecType::OPUS, 48000, 2, opusPars),
       {false, false, true, true, true, true, false}},
      {"Opus without parameters",
       Format(AudioCodecType::OPUS, 48000, 2),
       {false, false, true, false, false, false, false}},
      {"compressed PCM",
       Format(AudioCodecType::CompressedPCM, 48000, 2, pcmPars),
       {false, false, true, false, true, true, false}},
      {"MP2 with parameters",
       Format(AudioCodecType::MP2, 48000, 2,
              media::AudioFormat::CreateCodecParameters(AudioCodecType::MP2)),
       {false, false, true, false, false, false, false}},
      {"no channels",
       Format(AudioCodecType::PCM16Fixed, 48000, 0),
       {false, false, false, false, false, false, false}},
  };
  for (const Row& row : rows) {
    const auto shared = std::make_shared<const media::AudioFormat>(row.format);
    for (unsigned v = 0; v <= 6; ++v) {
      SCOPED_TRACE(testing::Message() << row.what << ", version " << v);
      EXPECT_EQ(IRtpIo::IsValidAudioFormat(row.format, V(v)), row.valid[v]);
      EXPECT_EQ(IRtpIo::IsValidAudioFormat(shared, V(v)), row.valid[v]);
    }
  }
  // A null format is simply invalid; the caller need not test for it first.
  EXPECT_FALSE(IRtpIo::IsValidAudioFormat(nullptr, V(5)));
}

// The reverse direction takes no version, so the number alone must identify the format.
TEST(RtpPayloadTypes, AReceivedPayloadTypeGivesItsFormat) {
  struct Row {
    int type;
    AudioCodecType codec;
    unsigned rate, channels;
  };
  // Numbers from two generations can mean the same format: 72 and 100 are both 24-bit stereo at 48
  // kHz. For 81 and 82 the codec is known but the number says nothing of rate or channels, hence
  // the zeros. Type 80 is shared by many formats, so its codec stays Undefined, just as for
  // numbers with no assigned format, such as 73 or 255.
  const Row rows[] = {
      {72, AudioCodecType::PCM24Fixed, 48000, 2},
      {100, AudioCodecType::PCM24Fixed, 48000, 2},
      {74, AudioCodecType::PCM24Fixed, 44100, 2},
      {101, AudioCodecType::PCM24Fixed, 44100, 2},
      {84, AudioCodecType::PCM16Fixed, 16000, 17},
      {86, AudioCodecType::PCM16Fixed, 16000, 1},
      {88, AudioCodecType::PCM16Fixed, 48000, 17},
      {90, AudioCodecType::PCM16Fixed, 16000, 64},
      {99, AudioCodecType::PCM16Fixed, 48000, 6},
      {102, AudioCodecType::PCM16Fixed, 16000, 5},
      {113, AudioCodecType::PCM16Fixed, 32000, 1},
      {125, AudioCodecType::PCM16Fixed, 48000, 32},
      {81, AudioCodecType::OPUS, 0, 0},
      {82, AudioCodecType::CompressedPCM, 0, 0},
      {80, AudioCodecType::Undefined, 0, 0},
      {5, AudioCodecType::Undefined, 0, 0},
      {73, AudioCodecType::Undefined, 0, 0},
      {89, AudioCodecType::Undefined, 0, 0},
      {126, AudioCodecType::Undefined, 0, 0},
      {255, AudioCodecType::Undefined, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "payload type " << row.type);
    const auto format = IRtpIo::PayloadTypeToAudioFormat(static_cast<RtpPayloadType>(row.type));
    // An unknown number also yields an object, with an Undefined codec, not a null pointer. The
    // assertion stops the test before the dereferences below.
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetCodecType(), row.codec);
    EXPECT_EQ(format->GetSampleFrequency(), row.rate);
    EXPECT_EQ(format->GetNumberOfChannels(), row.channels);
    // Codec parameters are absent even for Opus and compressed PCM, so a receiver has to get them
    // from elsewhere.
    EXPECT_FALSE(format->GetCodecSpecificParameters());
  }
  // Every PCM payload type of a generation names a format that travels back
  // as the same type.
  for (int type = 90; type <= 125; ++type) {
    // Leaves 31 of the 36 types from 90 to 125. Type 102 is among those skipped, though the table
    // above shows that it can be received.
    if (type >= 100 && type <= 104) continue;  // 24-bit, or not produced
    const auto format = IRtpIo::PayloadTypeToAudioFormat(static_cast<RtpPayloadType>(type));
    // The version matters for the way back: 16-bit audio with 17 channels at 16 kHz is 84 in
    // version 0 but 106 in version 1.
    EXPECT_EQ(static_cast<int>(IRtpIo::AudioFormatToPayloadType(*format, V(1))), type);
  }
}

// Relies on the numeric values of AudioCodecType: in the range 3 to 22 each odd value is the Intel
// form and the next even value its Motorola twin. Renumbering the enumeration would break this
// pairing.
TEST(RtpPayloadTypes, ByteOrderTwinsPairTheSixteenToSixtyFourBitTypes) {
  for (unsigned n = 0; n <= 31; ++n) {
    SCOPED_TRACE(testing::Message() << "codec type " << n);
    const auto type = static_cast<AudioCodecType>(n);
    // Values outside this range have no byte order: both predicates are false for them and both
    // conversions return the value unchanged.
    const bool ordered = n >= 3 && n <= 22;
    EXPECT_EQ(IRtpIo::IsIntelByteOrder(type), ordered && n % 2 == 1);
    EXPECT_EQ(IRtpIo::IsMotorolaByteOrder(type), ordered && n % 2 == 0);
    // Computes the expected twin. For n = 5 the Motorola form is 6 and the Intel form stays 5; for
    // n = 6 the Motorola form stays 6 and the Intel form is 5; 23 maps to itself both ways.
    const unsigned motorola = ordered && n % 2 == 1 ? n + 1 : n;
    const unsigned intel = ordered && n % 2 == 0 ? n - 1 : n;
    EXPECT_EQ(static_cast<unsigned>(IRtpIo::ToMotorolaByteOrder(type)), motorola);
    EXPECT_EQ(static_cast<unsigned>(IRtpIo::ToIntelByteOrder(type)), intel);
  }
}

// A description whose every compared member differs from the default.
RtpIoInfo FilledIoInfo() {
  // Called anew for each case, so one change never carries over into the next.
  RtpIoInfo info;
  info.audioFormat.Setup(AudioCodecType::PCM16Fixed, 48000, 2, nullptr);
  info.rtpFrameLengthMs = 1;
  info.syncScheme = Network::RtpSyncScheme::PtpOn;
  info.streamId = L"unit";
  info.recvTransport.Init(L"10.0.0.1", L"", 13000);
  info.sendTransport.Init(L"10.0.0.2", L"10.1.0.2", 13001);
  // One entry with a number and one without, so the test can change a value and the presence of a
  // value separately.
  info.carriedList = {1u, std::nullopt};
  return info;
}

// Changes one member at a time in a fresh description and checks whether equality notices. A new
// member of RtpIoInfo needs a row here, or its part in the comparison goes untested.
TEST(RtpIoInfo, EveryMemberButTheCarriedNumberAndTheSenderObjectDecidesEquality) {
  // `member` is just the label shown on failure; `compared` tells whether the change must make the
  // two descriptions unequal.
  struct Change {
    const char* member;
    std::function<void(RtpIoInfo&)> apply;
    bool compared;
  };
  // Each change has to produce a value other than the one in the filled description, or a compared
  // member would look ignored. The stream id goes from "unit" to "Unit", which also shows that
  // case counts. The rows marked false are the carried number, the shared sender object and the
  // two socket members of the send transport.
  const std::vector<Change> changes = {
      {"1 transport", [](RtpIoInfo& i) { i.transport.recvDelayMs = 6; }, true},
      {"2 payload protocol version", [](RtpIoInfo& i) { i.payloadProtocolVersion = V(4); }, true},
      {"3 sync protocol version",
       [](RtpIoInfo& i) { i.syncProtocolVersion = Network::RtpSyncProtocolVersion::Legacy; }, true},
      {"4 audio format", [](RtpIoInfo& i) { i.audioFormat.SetNumberOfChannels(3); }, true},
      {"4 codec parameters",
       [](RtpIoInfo& i) {
         // The filled format has null parameters, so the mere presence of a parameter object must
         // make the formats differ.
         i.audioFormat.SetCodecSpecificPars(std::make_shared<media::OpusAudioCodecParameters>());
       },
       true},
      {"5 frame length", [](RtpIoInfo& i) { i.rtpFrameLengthMs = 2; }, true},
      {"5 frame length absent", [](RtpIoInfo& i) { i.rtpFrameLengthMs.reset(); }, true},
      {"6 transport option", [](RtpIoInfo& i) { i.transportOption = 0; }, true},
      {"7 sync scheme", [](RtpIoInfo& i) { i.syncScheme = Network::RtpSyncScheme::PtpOff; }, true},
      {"8 resampler", [](RtpIoInfo& i) { i.resamplerType = dsp::AudioResamplerType::Lin; }, true},
      {"9 stream id", [](RtpIoInfo& i) { i.streamId = L"Unit"; }, true},
      {"10 receive transport", [](RtpIoInfo& i) { i.recvTransport.recvDelayMaxMs = 10; }, true},
      {"10 receive address", [](RtpIoInfo& i) { i.recvTransport.Init(L"10.0.0.1", L"", 13002); },
       true},
      {"11 send transport", [](RtpIoInfo& i) { i.sendTransport.pipeName = L"p"; }, true},
      {"12 carried number", [](RtpIoInfo& i) { i.carriedNumber = 7; }, false},
      {"13 carried list length", [](RtpIoInfo& i) { i.carriedList.push_back(1u); }, true},
      {"13 carried list presence", [](RtpIoInfo& i) { i.carriedList[1] = 0u; }, true},
      {"13 carried list value", [](RtpIoInfo& i) { i.carriedList[0] = 2u; }, true},
      {"14 sender flag A", [](RtpIoInfo& i) { i.senderFlagA = false; }, true},
      {"15 sender number", [](RtpIoInfo& i) { i.senderNumber = 101; }, true},
      {"16 common flag", [](RtpIoInfo& i) { i.commonFlag = true; }, true},
      {"17 receiver flag", [](RtpIoInfo& i) { i.receiverFlag = true; }, true},
      {"18 sender flag B", [](RtpIoInfo& i) { i.senderFlagB = true; }, true},
      {"19 shared sender object",
       [](RtpIoInfo& i) { i.sharedSenderObject = std::make_shared<int>(1); }, false},
      {"20 server side", [](RtpIoInfo& i) { i.serverSide = true; }, true},
      {"21 receiver enabled", [](RtpIoInfo& i) { i.receiverEnabled = false; }, true},
      {"22 sender enabled", [](RtpIoInfo& i) { i.senderEnabled = false; }, true},
      // Members of a transport record that do not take part in its equality.
      {"send socket flag", [](RtpIoInfo& i) { i.sendTransport.socketFlag = false; }, false},
      {"send socket number", [](RtpIoInfo& i) { i.sendTransport.socketNumber = 1; }, false},
  };
  const RtpIoInfo base = FilledIoInfo();
  // Two descriptions filled separately must be equal to begin with. Otherwise the rows expecting
  // inequality would pass without proving anything.
  ASSERT_TRUE(base == FilledIoInfo());
  ASSERT_FALSE(base != FilledIoInfo());
  for (const Change& change : changes) {
    SCOPED_TRACE(change.member);
    RtpIoInfo changed = FilledIoInfo();
    change.apply(changed);
    // Equality is checked from both sides and != on its own, so an asymmetric comparison or a !=
    // that disagrees with == is caught.
    EXPECT_EQ(changed == base, !change.compared);
    EXPECT_EQ(base == changed, !change.compared);
    EXPECT_EQ(changed != base, change.compared);
  }
}

// Log text is compared character by character, so a change of wording or order in the description
// breaks this test.
TEST(RtpTransportContext, DescribesItselfInOneLogLine) {
  Network::RtpTransportContext context;
  context.audioFormat.Setup(AudioCodecType::PCM16Fixed, 48000, 2, nullptr);
  // The text for a context where just the audio format was set; UDP, protocol 5, NoSync and Bez6
  // come from the defaults. It is kept in a variable because the next check expects the same text
  // with a suffix.
  const std::wstring head =
      L"[PCM 16bit fixed LSB-first interleaved 48000Hz stereo], transport=UDP, protocol=5, "
      L"sync=[NoSync:Bez6]";
  EXPECT_EQ(context.GetTransportDescriptionString(), head);
  // The frame length is optional and appears in the text when it has a value.
  context.rtpFrameLengthMs = 1;
  EXPECT_EQ(context.GetTransportDescriptionString(), head + L", rtp_frame=[1ms]");

  // With a pipe name given, the description reports the transport as TCP instead of UDP.
  context.transport.Init(nullptr, L"pipe");
  context.payloadProtocolVersion = V(2);
  context.syncScheme = Network::RtpSyncScheme::PtpOff_QNXX;
  context.resamplerType = dsp::AudioResamplerType::None;
  // Cleared again, so the expected text below ends without the rtp_frame part.
  context.rtpFrameLengthMs.reset();
  EXPECT_EQ(context.GetTransportDescriptionString(),
            L"[PCM 16bit fixed LSB-first interleaved 48000Hz stereo], transport=TCP, protocol=2, "
            L"sync=[PtpOff_QNXX:None]");
}

// Covers the two ways to make the soxr context: from nothing, where its own defaults apply, and
// from a general context, where the settings are carried over but the sample format is replaced.
TEST(StretchBufferContext, TheSoxrContextRunsOnFloatsAtTheStreamsRateAndWidth) {
  // No arguments, so the values below are the defaults that a caller gets without configuring
  // anything.
  const Network::StretchBufferSoxrContext fresh;
  EXPECT_EQ(fresh.audioFormat.GetCodecType(), AudioCodecType::PCM32Float);
  EXPECT_EQ(fresh.Type, Network::StretchBufferType::Soxr);
  EXPECT_TRUE(fresh.ResampleOnPull);
  EXPECT_EQ(fresh.InitialIoRatio, 1.0);
  EXPECT_EQ(fresh.RatioRampMs, 32u);
  EXPECT_EQ(fresh.IoRatioUpdatePeriodMs, 500u);
  EXPECT_EQ(fresh.MaxIoRatioChangePercent, 5.0);
  EXPECT_EQ(fresh.payloadProtocolVersion, V(5));
  EXPECT_EQ(fresh.syncProtocolVersion, Network::RtpSyncProtocolVersion::Ver1);

  Network::StretchBufferContext context;
  // Starts from Opus with six channels and a parameter object, so a plain copy of the format would
  // fail the codec and parameter checks below.
  context.audioFormat.Setup(AudioCodecType::OPUS, 48000, 6,
                            std::make_shared<media::OpusAudioCodecParameters>());
  context.Name = L"stream";
  context.Type = Network::StretchBufferType::Channels;
  context.InitialIoRatio = 1.25;
  context.LogExtraEnabled = true;
  context.rtpFrameLengthMs = 5;
  // The conversion keeps the rate of 48000 and the 6 channels, sets the codec to 32-bit float and
  // drops the Opus parameters.
  const Network::StretchBufferSoxrContext soxr(context);
  EXPECT_EQ(soxr.audioFormat.GetCodecType(), AudioCodecType::PCM32Float);
  EXPECT_EQ(soxr.audioFormat.GetSampleFrequency(), 48000u);
  EXPECT_EQ(soxr.audioFormat.GetNumberOfChannels(), 6u);
  EXPECT_FALSE(soxr.audioFormat.GetCodecSpecificParameters());
  EXPECT_EQ(soxr.Name, L"stream");
  // The type is taken from the source context and not forced to Soxr, unlike in the
  // default-constructed object above.
  EXPECT_EQ(soxr.Type, Network::StretchBufferType::Channels);
  EXPECT_EQ(soxr.InitialIoRatio, 1.25);
  EXPECT_TRUE(soxr.LogExtraEnabled);
  EXPECT_EQ(soxr.rtpFrameLengthMs, 5u);
  // Not set on the source, so this is the same 32 ms ramp as in the fresh context.
  EXPECT_EQ(soxr.RatioRampMs, 32u);
}

// The audio calls of the network audio path reach the implementation's
// overload for each caller form: buffers, float arrays per channel, one
// channel.
TEST(RtpIoInterface, EachAudioCallReachesItsOverload) {
  struct Recording : IRtpIo {
    bool CollectStatistics(std::wostringstream&) override { return false; }
    ErrInfo Init(const RtpIoInfo&) override { return ErrInfo(); }
    void Deinit() override {}
    ErrInfo Start() override { return ErrInfo(); }
    void Stop() override {}
    bool IsStarted() const override { return false; }
    const RtpIoInfo& GetInfo() const override { return info; }
    // The comma operator records the call first and then returns true.
    bool RecvAudio(media::AudioBuffer&) override { return calls.emplace_back("recv buffer"), true; }
    void RecvAudio(const std::vector<float*>& channels,
                   const media::SampleCounter& frames) override {
      calls.push_back("recv arrays " + std::to_string(channels.size()) + " " +
                      std::to_string(frames));
    }
    // The frame count comes before the channel in the parameters, but the recorded text puts the
    // channel first: arguments 240 and 1 become "recv channel 1 240".
    void RecvAudioChan(float*, const media::SampleCounter& frames, unsigned channel) override {
      calls.push_back("recv channel " + std::to_string(channel) + " " + std::to_string(frames));
    }
    bool SendAudio(const media::AudioBuffer&) override {
      return calls.emplace_back("send buffer"), true;
    }
    void SendAudio(const std::vector<float*>& channels,
                   const media::SampleCounter& frames) override {
      calls.push_back("send arrays " + std::to_string(channels.size()) + " " +
                      std::to_string(frames));
    }
    void SendAudioChan(const float*, const media::SampleCounter& frames,
                       unsigned channel) override {
      calls.push_back("send channel " + std::to_string(channel) + " " + std::to_string(frames));
    }
    bool IsStreamOk() const override { return false; }
    void SetRtpInputEventHandler(const std::function<void(Network::RtpInputEvent)>&) override {}

    // Holds the description that GetInfo returns by reference, so it must live as long as the
    // object.
    RtpIoInfo info;
    std::vector<std::string> calls;
  } recording;
  // Calls go through the base reference, so overloads are chosen from the interface's declarations
  // and then dispatched to the recording object.
  IRtpIo& io = recording;
  std::vector<float> left(480), right(480);
  const std::vector<float*> channels = {left.data(), right.data()};
  io.RecvAudio(channels, 480);
  io.RecvAudioChan(left.data(), 240, 1);
  io.SendAudio(channels, 96);
  // The count is 2 to the power of 33, or 8589934592, which shows that it is not cut to 32 bits on
  // the way; a cut value would print 0. The shift is done on a SampleCounter because shifting a
  // 32-bit int that far is undefined. The count far exceeds the 480 samples in the buffer, which
  // is harmless because the recorder never reads them.
  io.SendAudioChan(right.data(), media::SampleCounter{1} << 33, 0);
  // Comparing the whole list checks the order and number of the calls as well as their arguments,
  // so an extra or repeated call fails too.
  EXPECT_EQ(recording.calls,
            (std::vector<std::string>{"recv arrays 2 480", "recv channel 1 240", "send arrays 2 96",
                                      "send channel 0 8589934592"}));
}

}  // namespace
