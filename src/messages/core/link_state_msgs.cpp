/*
 * Reads and writes the two link messages through one field table each, with JsonMsg as the base
 * that handles the envelope. The connection report needs nothing beyond its table, while the
 * server mode also corrects its role after reading.
 */
#include "messages/core/link_state_msgs.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora::Core {

namespace {

using ConnectStateMsg = JsonMsgConnectState;
using ConnectionState = ::Velmora::Core::ClientConnectionState;
using StateField = body::Plain<ConnectStateMsg, ConnectionState, std::int32_t>;

// The states travel as numbers, so the numeric values of ClientConnectionState belong to the wire
// format: renumbering the enum would change what the other side understands.
constexpr auto kConnectStateFields = std::tuple{
    StateField{L"ConnectionStateA1", &ConnectStateMsg::connectionStateA1},
    StateField{L"ConnectionStateA2", &ConnectStateMsg::connectionStateA2},
    StateField{L"ConnectionStateB1", &ConnectStateMsg::connectionStateB1},
    StateField{L"ConnectionStateB2", &ConnectStateMsg::connectionStateB2},
};

constexpr auto kServerModeFields = std::tuple{
    body::Plain<JsonMsgServerMode, Redundancy::ServicesControl>{L"Mode", &JsonMsgServerMode::mode},
    body::Plain<JsonMsgServerMode, Redundancy::RedundancyRole>{L"RedundancyRole",
                                                               &JsonMsgServerMode::redundancyRole},
};

}  // namespace

const std::wstring JsonMsgConnectState::NameString = L"connections_state";
const std::wstring JsonMsgServerMode::NameString = L"server_mode";

ErrInfo JsonMsgConnectState::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kConnectStateFields, out);
}

ErrInfo JsonMsgConnectState::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kConnectStateFields, in);
}

ErrInfo JsonMsgServerMode::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kServerModeFields, out);
}

ErrInfo JsonMsgServerMode::Deserialize(const JSON::Value& in) {
  // The error is not tested before the role is corrected, so the member holds A or B even when
  // reading failed. Role B passes unchanged; A is merely assigned again.
  ErrInfo err = body::DeserializeBody<JsonMsg>(*this, kServerModeFields, in);
  // The role names the pipe the device sends its audio through: a number
  // that is neither A nor B must not make up a third.
  if (redundancyRole != Redundancy::RedundancyRole::B)
    redundancyRole = Redundancy::RedundancyRole::A;
  return err;
}

}  // namespace Network::Velmora::Core
