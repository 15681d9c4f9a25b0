// The trunk messages: the role read with two fallbacks, a configuration
// from an older server's keys, the trunk's own defaults, and lists that end
// at an element that cannot be read.

#include <gtest/gtest.h>

#include "intercom/device/device_type.h"
#include "intercom/rtp/rtp_params_manager.h"
#include "messages/trunk/trunk_config.h"
#include "messages/trunk/trunk_proxy_connections.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using ::Velmora::Core::DeviceType;

// A missing role, or one that is no text, gives Unknown, while a text that matches no role gives
// Master. The match is case-sensitive: "partner" becomes Master, "Partner" stays Partner. The
// lists are lenient in the same rows: an object in place of "Connections" reads as an empty list.
TEST(TrunkMessages, RoleIsUnknownWhenMissingAndMasterWhenUnknown) {
  messages_test::RunReadWriteCases({
      {L"req-trunk-config", nullptr, L"{\"Role\":\"Unknown\",\"TrunkId\":\"\"}"},
      {L"req-trunk-config", L"{\"TrunkId\":\"t\"}", L"{\"Role\":\"Unknown\",\"TrunkId\":\"t\"}"},
      {L"req-trunk-config", L"{\"Role\":\"partner\"}", L"{\"Role\":\"Master\",\"TrunkId\":\"\"}"},
      {L"req-trunk-prx-connections", L"{\"Role\":1,\"TrunkId\":2}",
       L"{\"Role\":\"Unknown\",\"TrunkId\":\"\"}"},
      {L"req-trunk-prx-connections", L"{\"Role\":\"Partner\"}",
       L"{\"Role\":\"Partner\",\"TrunkId\":\"\"}"},
      {L"trunk-prx-connections", nullptr,
       L"{\"Connections\":[],\"Role\":\"Unknown\",\"TrunkId\":\"\"}"},
      {L"trunk-prx-connections-update", L"{\"Connections\":{}}",
       L"{\"Connections\":[],\"DeletedConnections\":[],\"Role\":\"Unknown\",\"TrunkId\":\"\"}"},
  });
}

// One object is read into three times on purpose. A key that a later text leaves out must go back
// to its default and not keep what the earlier text set.
TEST(TrunkMessages, ConfigurationFallsBackToTheTrunksDefaults) {
  JsonMsgTrunkConfig config;
  ASSERT_EQ(ReadInto(config, L"{\"AudioIoCount\":8,\"StreamingProtocol\":\"RtpOverTcp\"}"), L"");
  // With neither a format object nor a codec key, the format is put together from defaults:
  // PCM16Fixed, the channel count taken from "AudioIoCount", and a sample frequency of 0.
  EXPECT_EQ(config.rtpAudioFormat.GetCodecType(), media::AudioCodecType::PCM16Fixed);
  EXPECT_EQ(config.rtpAudioFormat.GetNumberOfChannels(), 8u);
  EXPECT_EQ(config.rtpAudioFormat.GetSampleFrequency(), 0u);
  EXPECT_EQ(config.streamingProtocol, ::Velmora::Core::StreamingProtocol::RtpOverTcp);
  // The number and its source are checked apart: if the minimum for trunks changes, this line
  // fails while the next one still holds.
  EXPECT_EQ(config.rtpAudioDataLength, 1u);
  EXPECT_EQ(config.rtpAudioDataLength,
            VelmoraCommon::GetMinRtpAudioDataLengthByDeviceType(DeviceType::Trunk));
  EXPECT_EQ(config.rtpIoSyncParams, ::Velmora::Core::RtpIoStreamSyncScheme(DeviceType::Trunk));
  EXPECT_EQ(config.role, VelmoraCommon::TrunkRole::Unknown);

  // The older keys name a compressed codec: it gets its parameters.
  ASSERT_EQ(
      ReadInto(config,
               L"{\"RtpAudioCodecType\":\"OPUS\",\"RtpAudioDataLength\":20,"
               L"\"StreamingProtocol\":\"SCTP\",\"RtpIoSyncParams\":{\"Scheme\":\"Channels\"}}"),
      L"");
  EXPECT_EQ(config.rtpAudioFormat.GetCodecType(), media::AudioCodecType::OPUS);
  EXPECT_NE(config.rtpAudioFormat.GetCodecSpecificParameters(), nullptr);
  // This text has no "AudioIoCount", so the 8 channels of the first read are gone.
  EXPECT_EQ(config.rtpAudioFormat.GetNumberOfChannels(), 0u);
  // "SCTP" is no known protocol. It gives RtpOverUdp and does not leave the RtpOverTcp of the
  // first read in place.
  EXPECT_EQ(config.streamingProtocol, ::Velmora::Core::StreamingProtocol::RtpOverUdp);
  EXPECT_EQ(config.rtpAudioDataLength, 20u);
  // Only the scheme, the first half of the pair, is named in the text and checked here.
  EXPECT_EQ(config.rtpIoSyncParams.first, Network::RtpSyncScheme::Channels);

  // An abonent without its linked abonent has it cleared; one that is no
  // object is all defaults.
  ASSERT_EQ(ReadInto(config,
                     L"{\"RtpAudioFormat\":{\"CodecType\":\"PCM24Fixed\",\"SampleFreq\":48000,"
                     L"\"NumChans\":2},\"Abonents\":[{\"AudioIoNum\":3,\"Title\":\"t\"},5]}"),
            L"");
  EXPECT_EQ(config.rtpAudioFormat.GetSampleFrequency(), 48000u);
  // Unlike the proxy connections further down, a bad element does not end this list: the 5 still
  // takes a place, as an entry with default values.
  ASSERT_EQ(config.abonents.size(), 2u);
  EXPECT_EQ(config.abonents[0],
            (JsonMsgTrunkConfig::AbonentConfig{3, L"t", VelmoraCommon::IntercomAbonentRef{}}));
  EXPECT_EQ(config.abonents[1], JsonMsgTrunkConfig::AbonentConfig{});
}

TEST(TrunkMessages, ProxyConnectionsAndDeletedOnesRoundTrip) {
  using Connection = JsonMsgTrunkProxyConnections::ConnectionInfo;
  using Deleted = JsonMsgTrunkProxyConnectionsUpdate::DeletedConnectionInfo;
  // Fields of different kinds are filled, among them a name outside ASCII, a flag and a nested
  // list of references, so that a key lost by the writer or the reader shows up in the comparisons
  // below.
  Connection connection;
  connection.trunkAboIoNum = 2;
  connection.proxyAbonentInfo.Info.Name = L"Студия";
  connection.proxyAbonentInfo.IsIgnoringConnection = true;
  connection.partnerRefs = {{VelmoraCommon::IntercomAbonentTypes::Group, L"g"}};
  // The partner list of the deleted connection is left empty, so the round trip covers an empty
  // list beside the filled one of the connection above.
  Deleted deleted{5, {VelmoraCommon::IntercomAbonentTypes::Abonent, L"p"}, {}};
  JsonMsgTrunkProxyConnectionsUpdate msg({connection}, {deleted});
  msg.trunkId = L"t-1X";
  msg.role = VelmoraCommon::TrunkRole::Master;

  // Read into a fresh object, so that what is compared can only come from the written tree or from
  // defaults.
  JsonMsgTrunkProxyConnectionsUpdate again;
  ASSERT_TRUE(again.Deserialize(messages_test::WrittenTree(msg)).IsOk());
  EXPECT_EQ(again.trunkId, L"t-1X");
  EXPECT_EQ(again.role, VelmoraCommon::TrunkRole::Master);
  EXPECT_EQ(again.connections, msg.connections);
  EXPECT_EQ(again.deletedConnections, msg.deletedConnections);

  // Without "DeletedConnections" the list is empty; a connection whose proxy
  // abonent is no object ends the connections there.
  ASSERT_EQ(ReadInto(again,
                     L"{\"Connections\":[{\"TrunkAboIoNum\":1,\"PartnerRefs\":7},"
                     L"{\"ProxyAbonentInfo\":5},{\"TrunkAboIoNum\":3}]}"),
            L"");
  // The entry read in the round trip above must not survive a text without the key.
  EXPECT_TRUE(again.deletedConnections.empty());
  // Of three elements one is left: the second ends the list, and the third is lost although it
  // could be read.
  ASSERT_EQ(again.connections.size(), 1u);
  EXPECT_EQ(again.connections[0].trunkAboIoNum, 1u);
  // A "PartnerRefs" that is no array costs only the references; the connection itself is kept.
  EXPECT_TRUE(again.connections[0].partnerRefs.empty());
}

}  // namespace
