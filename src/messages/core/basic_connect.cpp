#include "messages/core/basic_connect.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora::Core {

namespace {

using ConnectMsg = JsonMsgBasicConnect;

constexpr auto kConnectFields = std::tuple{
    // Read as a signed number, so that a negative port stays out of range.
    body::Plain<ConnectMsg, std::uint32_t, std::int32_t>{L"rtp-port", &ConnectMsg::rtpPort},
    body::Plain<ConnectMsg, Redundancy::RedundancyRole>{L"redund-role", &ConnectMsg::redundRole},
};

constexpr std::uint32_t kMaxPort = 65535;

}  // namespace

const std::wstring JsonMsgBasicConnect::NameString = L"connect";

void JsonMsgBasicConnect::WriteBody(body::ObjectWriter& out) const {
  JsonMsgBasicSetup::WriteBody(out);
  body::WriteFields(*this, kConnectFields, out);
}

ErrInfo JsonMsgBasicConnect::Deserialize(const JSON::Value& in) {
  ErrInfo err = body::DeserializeBody<JsonMsgBasicSetup>(*this, kConnectFields, in);
  if (!err.IsOk()) return err;
  if (redundRole != Redundancy::RedundancyRole::B) redundRole = Redundancy::RedundancyRole::A;
  // A port that does not fit 16 bits would be cut to another port when the
  // audio path is built.
  if (rtpPort == 0 || rtpPort > kMaxPort || samplingRate == 0)
    return err.StrError(L"wrong 'connect' message!");
  return err;
}

}  // namespace Network::Velmora::Core
