/*
 * Converts the create and remove messages to JSON bodies and back. One constant table per message
 * pairs each key with a member, and writing and reading share that table, so a key added there
 * takes effect in both directions. The third message has just its name defined here and inherits
 * its body handling.
 */
#include "messages/connection/icom_connection_msgs.h"

#include <tuple>

#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using Create = JsonMsgCreateIntercomConnection;
using Remove = JsonMsgRemoveIntercomConnection;
using VelmoraCommon::IntercomConnectionType;

constexpr auto kTypeText = [](IntercomConnectionType type) {
  return VelmoraCommon::IntercomConnectionTypeToStr(type);
};
constexpr auto kTextType = [](const std::wstring& text) {
  return VelmoraCommon::StrToIntercomConnectionType(text);
};

// Both references are of the kept kind: decoding a body without "Partner" into a message that
// already holds one leaves the old partner in place. A "SelfSlot" of -1 leaves the slot absent; it
// does not wrap to 4294967295.
constexpr auto kCreateFields = std::tuple{
    body::KeptReference<Create>{L"Self", &Create::self},
    body::KeptReference<Create>{L"Partner", &Create::partner},
    body::Named<Create, IntercomConnectionType, decltype(kTypeText), decltype(kTextType)>{
        L"ConnectionType", &Create::connectionType, kTypeText, kTextType},
    body::Opt<Create, std::uint32_t>{L"SelfSlot", &Create::selfSlot},
};

constexpr auto kRemoveFields = std::tuple{
    body::Text<Remove>{L"ConnectionId", &Remove::connectionId},
    body::Text<Remove>{L"RequesterId", &Remove::requesterId},
};

}  // namespace

// The constructors pass these strings to JsonMsg, so no message may be built by another source
// file's static initializer, which could run before the strings exist.
const std::wstring JsonMsgCreateIntercomConnection::NameString = L"create-icom-connection";
const std::wstring JsonMsgRemoveIntercomConnection::NameString = L"remove-icom-connection";
const std::wstring JsonMsgTurnOffSpeakingForAllPartners::NameString =
    L"turn-off-speaking-for-all-partners";

ErrInfo JsonMsgCreateIntercomConnection::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kCreateFields, out);
}

ErrInfo JsonMsgCreateIntercomConnection::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kCreateFields, in);
}

ErrInfo JsonMsgRemoveIntercomConnection::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kRemoveFields, out);
}

ErrInfo JsonMsgRemoveIntercomConnection::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kRemoveFields, in);
}

}  // namespace Network::Velmora
