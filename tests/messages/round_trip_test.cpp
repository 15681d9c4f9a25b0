// Write and read again: a message written by its class and read back by a
// new one of the same class. Most come back as they were; the table lists
// where the catalogue's readers take a written value otherwise, and the
// values the readers were mended to take back whole.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_classes.h"
#include "messages/audio/audio_msgs.h"
#include "messages/connection/icom_connection_msgs.h"
#include "messages/panel/panel_msgs.h"
#include "messages/sip/sip_msgs.h"
#include "msg_test_util.h"

namespace {

using namespace Network::Velmora;
using messages_test::WrittenBody;

struct RoundTrip {
  const wchar_t* what;
  std::function<std::unique_ptr<Network::JsonMsg>()> made;
  const wchar_t* readBack;  // the body written by the message read back
};

template <class Msg>
std::function<std::unique_ptr<Network::JsonMsg>()> Made(std::function<void(Msg&)> fill) {
  return [fill] {
    auto msg = std::make_unique<Msg>();
    fill(*msg);
    return std::unique_ptr<Network::JsonMsg>(std::move(msg));
  };
}

TEST(RoundTrip, WrittenMessagesReadBackAsTheReadersTakeThem) {
  const std::vector<RoundTrip> cases = {
      // Kept as specified: numbers written unsigned and read signed.
      {L"btn id beyond the signed range", Made<JsonMsgButtonEvent>([](auto& m) {
         m.btnId = 3000000000u;
         m.action = 1;
       }),
       L"{\"action\":1,\"btn_id\":0,\"direction_id\":0}"},
      {L"receive delay beyond the signed range", Made<JsonMsgAudioConnect>([](auto& m) {
         m.recvDelay = 3000000000u;
         m.channels = 2;
       }),
       L"{\"Channels\":2,\"RecvDelay\":0,\"RecvDelayMax\":0,\"RtpAudioPacketLengthMs\":10,"
       L"\"SamplingRate\":0,\"StretchBufParams\":{\"Args\":\"\",\"Type\":\"Default\"}}"},
      // A state outside the table is written as the empty text, which reads
      // as OnAir.
      {L"hybrid state outside the table", Made<JsonMsgSipHybridOnAirState>([](auto& m) {
         m.hybridOnAirState = static_cast<VelmoraCommon::TelHybridOnAirState>(7);
       }),
       L"{\"HybridOnAirState\":\"OnAir\",\"VelAbonent\":{\"Id\":\"\",\"Type\":\"Abonent\"}}"},
      // Mended: read back whole.
      {L"connection partner and own slot", Made<JsonMsgCreateIntercomConnection>([](auto& m) {
         m.partner.Id = L"p";
         m.selfSlot = 4;
       }),
       L"{\"ConnectionType\":\"PartnerConnection\",\"Partner\":{\"Id\":\"p\",\"Type\":"
       L"\"Abonent\"},\"Self\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"SelfSlot\":4}"},
      {L"negative SIP error code", Made<JsonMsgSipError>([](auto& m) { m.sipError = -1; }),
       L"{\"SipError\":-1,\"VelAbonent\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"code\":0,"
       L"\"txt\":\"\"}"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(messages_test::Narrow(c.what));
    std::unique_ptr<Network::JsonMsg> sent = c.made();
    std::unique_ptr<Network::JsonMsg> read = messages_test::MakeCatalogueMessage(sent->name);
    ErrInfo err = read->Deserialize(messages_test::WrittenTree(*sent));
    ASSERT_TRUE(err.IsOk());
    EXPECT_EQ(WrittenBody(*read), c.readBack);
  }
}

}  // namespace
