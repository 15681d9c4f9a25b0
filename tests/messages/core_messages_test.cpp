// The core link messages: per-channel keys and their count, the optional
// and kept keys of "setup", the validity of "connect" and "login", the
// state and mode messages, and the guards on what a server may announce.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/format/compressed_pcm_parameters.h"
#include "media/format/media_library.h"
#include "messages/core/basic_connect.h"
#include "messages/core/basic_login.h"
#include "messages/core/basic_setup.h"
#include "messages/core/link_state_msgs.h"
#include "messages/settings/device_messages.h"
#include "msg_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace Network::Velmora;
using messages_test::Body;
using messages_test::ReadInto;
using messages_test::WrittenTree;

// The keys a new "setup" writes besides "sampling-rate".
const std::wstring kEmpty =
    L"\"build-date\":\"\",\"build-ver\":\"\",\"errors\":\"\",\"fp-firmware\":\"\","
    L"\"hw-firmware\":\"\"";

TEST(CoreSetup, ChannelKeysAreReadOnlyUpToMaxChans) {
  Core::JsonMsgBasicSetup setup;
  ASSERT_EQ(ReadInto(setup, L"{\"gain-in-0\":3.5,\"chan-name-0\":\"A\"}"), L"");
  EXPECT_TRUE(setup.gainIn.empty());
  EXPECT_TRUE(setup.chanName.empty());

  ASSERT_EQ(ReadInto(setup,
                     L"{\"max-chans\":2,\"gain-in-1\":-6,\"gain-in-2\":1,"
                     L"\"mute-out-0\":true,\"chan-enabled-1\":2,\"chan-enabled-0\":0.0,"
                     L"\"test-mode-0\":3,\"test-mode-1\":-1,\"chan-id-1\":5}"),
            L"");
  ASSERT_EQ(setup.gainIn.size(), 2u);
  EXPECT_FALSE(setup.gainIn[0]);
  EXPECT_EQ(setup.gainIn[1], -6.0f);
  EXPECT_EQ(setup.muteIn, (std::vector<bool>{false, false}));
  EXPECT_EQ(setup.muteOut, (std::vector<bool>{true, false}));
  EXPECT_EQ(setup.chanEnabled[0], false);
  EXPECT_EQ(setup.chanEnabled[1], true);
  EXPECT_EQ(setup.testMode[0], ::Velmora::Core::ETestMode::LoopAndTone);
  EXPECT_FALSE(setup.testMode[1]);
  EXPECT_FALSE(setup.chanId[1]);
  for (std::size_t size : {setup.gainOut.size(), setup.chanId.size(), setup.chanName.size(),
                           setup.testMode.size(), setup.chanEnabled.size()})
    EXPECT_EQ(size, 2u);

  // A count of 0 (or none) empties every list again.
  ASSERT_EQ(ReadInto(setup, L"{\"max-chans\":0,\"gain-in-0\":1}"), L"");
  EXPECT_TRUE(setup.gainIn.empty() && setup.muteOut.empty() && setup.chanEnabled.empty());
}

TEST(CoreSetup, MaxChansCountsTheHighestWrittenChannel) {
  struct Case {
    std::function<void(Core::JsonMsgBasicSetup&)> fill;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {[](Core::JsonMsgBasicSetup&) {}, L"{" + kEmpty + L",\"sampling-rate\":0}"},
      {[](Core::JsonMsgBasicSetup& s) {
         s.chanId = {std::nullopt, std::nullopt, std::nullopt, L"c3"};
       },
       L"{\"build-date\":\"\",\"build-ver\":\"\",\"chan-id-3\":\"c3\",\"errors\":\"\","
       L"\"fp-firmware\":\"\",\"hw-firmware\":\"\",\"max-chans\":4,\"sampling-rate\":0}"},
      // Trailing absent entries shorten the count; mute bits count even when
      // false.
      {[](Core::JsonMsgBasicSetup& s) {
         s.gainIn = {1.5f, 0.25f, 2.0f, std::nullopt};
         s.muteIn = {false, false, false, false, false};
       },
       L"{\"build-date\":\"\",\"build-ver\":\"\",\"errors\":\"\",\"fp-firmware\":\"\","
       L"\"gain-in-0\":1.5,\"gain-in-1\":0.25,\"gain-in-2\":2.0,\"hw-firmware\":\"\","
       L"\"max-chans\":5,\"mute-in-0\":false,\"mute-in-1\":false,\"mute-in-2\":false,"
       L"\"mute-in-3\":false,\"mute-in-4\":false,\"sampling-rate\":0}"},
      {[](Core::JsonMsgBasicSetup& s) {
         s.chanEnabled = {true, false};
       },
       L"{\"build-date\":\"\",\"build-ver\":\"\",\"chan-enabled-0\":1,\"chan-enabled-1\":0,"
       L"\"errors\":\"\",\"fp-firmware\":\"\",\"hw-firmware\":\"\",\"max-chans\":2,"
       L"\"sampling-rate\":0}"},
  };
  for (const Case& c : cases) {
    Core::JsonMsgBasicSetup setup;
    c.fill(setup);
    EXPECT_EQ(messages_test::WrittenBody(setup), c.expected);
  }
}

TEST(CoreSetup, OptionalKeysAreAbsentKeptOrDefaultedAsEachSays) {
  Core::JsonMsgBasicSetup setup;
  setup.stretchBufferType = 3;
  setup.rtpIoSyncProfile.emplace(Network::RtpSyncScheme::PtpOn, dsp::AudioResamplerType::Soxr);
  setup.rtpAudioCodecType = media::AudioCodecType::OPUS;
  setup.enabled = true;
  ASSERT_EQ(ReadInto(setup,
                     L"{\"stretch-buffer-type\":\"x\",\"enabled\":\"yes\","
                     L"\"streaming-protocol\":\"RtpOverSmoke\",\"chan-mask\":-1}"),
            L"");
  // Kept: the stretch-buffer type, the sync profile and the codec type.
  EXPECT_EQ(setup.stretchBufferType, 3u);
  ASSERT_TRUE(setup.rtpIoSyncProfile);
  EXPECT_EQ(setup.rtpIoSyncProfile->first, Network::RtpSyncScheme::PtpOn);
  EXPECT_EQ(setup.rtpAudioCodecType, media::AudioCodecType::OPUS);
  // Absent: everything else that could not be read.
  EXPECT_FALSE(setup.enabled || setup.streamingProtocol || setup.chanMask);

  ASSERT_EQ(ReadInto(setup, L"{\"rtp-io-sync-profile\":{},\"streaming-protocol\":\"RtpOverTcp\"}"),
            L"");
  ASSERT_TRUE(setup.rtpIoSyncProfile);
  EXPECT_EQ(setup.rtpIoSyncProfile->first, Network::RtpSyncScheme::NoSync);
  EXPECT_EQ(setup.rtpIoSyncProfile->second, dsp::AudioResamplerType::None);
  EXPECT_EQ(setup.streamingProtocol, ::Velmora::Core::StreamingProtocol::RtpOverTcp);
}

TEST(CoreSetup, CodecParametersAreReadOnlyForACompressedType) {
  Core::JsonMsgBasicSetup setup;
  ASSERT_EQ(ReadInto(setup,
                     L"{\"rtp-audio-codec-type\":\"CompressedPCM\","
                     L"\"rtp-audio-codec-params\":{\"FrameLengthMs\":4,"
                     L"\"NoiseGateParams\":{}}}"),
            L"");
  auto* pcm =
      dynamic_cast<media::CompressedPcmAudioCodecParameters*>(setup.rtpAudioCodecParams.get());
  ASSERT_NE(pcm, nullptr);
  EXPECT_EQ(pcm->FrameLengthMs, 4u);

  // The same parameters with a PCM type are ignored, and the earlier ones
  // are gone.
  ASSERT_EQ(ReadInto(setup,
                     L"{\"rtp-audio-codec-type\":\"PCM16Fixed\","
                     L"\"rtp-audio-codec-params\":{\"FrameLengthMs\":4}}"),
            L"");
  EXPECT_EQ(setup.rtpAudioCodecType, media::AudioCodecType::PCM16Fixed);
  EXPECT_EQ(setup.rtpAudioCodecParams, nullptr);
  EXPECT_EQ(WrittenTree(setup).Find(L"rtp-audio-codec-params"), nullptr);
}

// A count outside 0..1024 would size eight lists (a negative one as four
// thousand million entries): the message is refused, with a log record.
TEST(CoreSetup, MaxChansOutsideTheRangeIsRefusedAndLogged) {
  ScopedTestEnvironment env;
  for (long long count : {-1LL, -2147483648LL, 1025LL, 2147483647LL}) {
    SCOPED_TRACE(count);
    env.Log().Clear();
    Core::JsonMsgBasicSetup setup;
    JSON::Value in = Body(L"{\"sampling-rate\":48000}");
    in[L"max-chans"] = count;
    ErrInfo err = setup.Deserialize(in);
    err.Silent();
    EXPECT_FALSE(err.IsOk());
    EXPECT_TRUE(setup.gainIn.empty() && setup.muteIn.empty());
    const std::vector<std::wstring> logged = env.Log().Texts();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(L"JsonMsgBasicSetup: 'max-chans' " + std::to_wstring(count)),
              std::wstring::npos);
  }
  Core::JsonMsgBasicSetup setup;
  ASSERT_EQ(ReadInto(setup, L"{\"max-chans\":1024,\"mute-in-1023\":true}"), L"");
  EXPECT_EQ(setup.muteIn.size(), 1024u);
  EXPECT_TRUE(setup.muteIn[1023]);
}

TEST(CoreConnect, ValidOnlyWithAPortOf16BitsAndASamplingRate) {
  struct Case {
    const wchar_t* body;
    bool valid;
  };
  const Case cases[] = {
      {L"{\"rtp-port\":5004,\"sampling-rate\":48000}", true},
      {L"{\"rtp-port\":1,\"sampling-rate\":16000}", true},
      {L"{\"rtp-port\":65535,\"sampling-rate\":16000}", true},
      {L"{\"rtp-port\":5004,\"sampling-rate\":0}", false},
      {L"{\"sampling-rate\":48000}", false},
      {L"{\"rtp-port\":0,\"sampling-rate\":48000}", false},
      {L"{\"rtp-port\":65536,\"sampling-rate\":48000}", false},
      {L"{\"rtp-port\":70004,\"sampling-rate\":48000}", false},
      {L"{\"rtp-port\":-5004,\"sampling-rate\":48000}", false},
      {L"{\"rtp-port\":5004.0,\"sampling-rate\":48000}", false},
      {L"{\"rtp-port\":\"5004\",\"sampling-rate\":48000}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(messages_test::Narrow(c.body));
    Core::JsonMsgBasicConnect connect;
    EXPECT_EQ(ReadInto(connect, c.body), c.valid ? L"" : L"wrong 'connect' message!");
    JsonMsgConnect device;
    EXPECT_EQ(ReadInto(device, c.body), c.valid ? L"" : L"wrong 'connect' message!");
  }
}

TEST(CoreConnect, RolesOtherThanAAndBReadAsA) {
  struct Case {
    const wchar_t* value;
    Redundancy::RedundancyRole role;
  };
  const Case cases[] = {
      {L"0", Redundancy::RedundancyRole::A},  {L"1", Redundancy::RedundancyRole::B},
      {L"2", Redundancy::RedundancyRole::A},  {L"4294967295", Redundancy::RedundancyRole::A},
      {L"-1", Redundancy::RedundancyRole::A}, {L"\"B\"", Redundancy::RedundancyRole::A}};
  for (const Case& c : cases) {
    SCOPED_TRACE(messages_test::Narrow(c.value));
    Core::JsonMsgBasicConnect connect;
    ASSERT_EQ(ReadInto(connect, std::wstring(L"{\"rtp-port\":5004,\"sampling-rate\":48000,"
                                             L"\"redund-role\":") +
                                    c.value + L"}"),
              L"");
    EXPECT_EQ(connect.redundRole, c.role);
    Core::JsonMsgServerMode mode;
    ASSERT_EQ(ReadInto(mode, std::wstring(L"{\"Mode\":2,\"RedundancyRole\":") + c.value + L"}"),
              L"");
    EXPECT_EQ(mode.redundancyRole, c.role);
    EXPECT_EQ(mode.mode, Redundancy::ServicesControl::Active);
  }
}

TEST(CoreLogin, RefusedWithoutPeerIdKnownTypeOrChannels) {
  struct Case {
    const wchar_t* body;
    bool valid;
  };
  const Case cases[] = {
      {L"{\"peer-type\":\"QN24\",\"peer-id\":\"d1\",\"num-chans\":17}", true},
      {L"{\"peer-type\":\"QN99\",\"peer-id\":\"d1\",\"num-chans\":17}", false},
      {L"{\"peer-type\":\"None\",\"peer-id\":\"d1\",\"num-chans\":17}", false},
      {L"{\"peer-id\":\"d1\",\"num-chans\":17}", false},
      {L"{\"peer-type\":\"QN24\",\"peer-id\":\"d1\",\"num-chans\":0}", false},
      {L"{\"peer-type\":\"QN24\",\"peer-id\":\"\",\"num-chans\":17}", false},
      {L"{\"peer-type\":\"QN24\",\"peer-id\":\"d1\",\"num-chans\":\"17\"}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(messages_test::Narrow(c.body));
    Core::JsonMsgBasicLogin login;
    EXPECT_EQ(ReadInto(login, c.body), c.valid ? L"" : L"wrong 'login' message!");
  }
}

TEST(CoreLogin, AfterReadingTheMacAddressesArePresentAndCapabilitiesFollowTheirKey) {
  Core::JsonMsgBasicLogin login;
  login.capabilities.emplace();
  login.capabilities->RtpOverTcp = true;
  ASSERT_EQ(ReadInto(login,
                     L"{\"peer-type\":\"QN24\",\"peer-id\":\"d\",\"num-chans\":1,"
                     L"\"mac-addr\":7,\"mac-addr2\":\"00:11\",\"rtp-port\":-1}"),
            L"");
  EXPECT_EQ(login.macAddr, L"");
  EXPECT_EQ(login.macAddr2, L"00:11");
  EXPECT_FALSE(login.capabilities);
  EXPECT_EQ(login.rtpPort, 4294967295u);  // every login number reads as a signed one

  ASSERT_EQ(ReadInto(login,
                     L"{\"peer-type\":\"QN24\",\"peer-id\":\"d\",\"num-chans\":1,"
                     L"\"capabilities\":{\"rtp-over-tcp\":true}}"),
            L"");
  ASSERT_TRUE(login.capabilities);
  EXPECT_EQ(login.capabilities->RtpOverTcp, true);
}

TEST(CoreConnectionsState, NewStatesAreNotConfiguredAndMissingOnesReadDisconnected) {
  using State = ::Velmora::Core::ClientConnectionState;
  Core::JsonMsgConnectState state;
  EXPECT_EQ(messages_test::WrittenBody(state),
            L"{\"ConnectionStateA1\":2,\"ConnectionStateA2\":2,\"ConnectionStateB1\":2,"
            L"\"ConnectionStateB2\":2}");
  ASSERT_EQ(ReadInto(state,
                     L"{\"ConnectionStateA1\":1,\"ConnectionStateA2\":2,"
                     L"\"ConnectionStateB1\":\"1\"}"),
            L"");
  EXPECT_EQ(state.connectionStateA1, State::Connected);
  EXPECT_EQ(state.connectionStateA2, State::NotConfigured);
  EXPECT_EQ(state.connectionStateB1, State::Disconnected);
  EXPECT_EQ(state.connectionStateB2, State::Disconnected);
}

}  // namespace
