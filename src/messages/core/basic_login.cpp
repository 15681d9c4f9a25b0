/*
 * Ties the members of the login message to their JSON keys in one compile-time table,
 * kLoginFields, which serves both writing and reading. Writing enters through the virtual
 * WriteBody, called by the setup base from its Serialize, so the login keys land in the same
 * object as the setup keys. Reading handles the setup body and the table together, then refuses a
 * message that does not identify its device.
 */
#include "messages/core/basic_login.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora::Core {

namespace {

using LoginMsg = JsonMsgBasicLogin;
using ::Velmora::Core::DeviceType;

// A text that is written when present and always present after reading: the
// string under the key, or the empty text.
struct PresentText {
  const wchar_t* key;
  std::optional<std::wstring> LoginMsg::*member;

  void Write(const LoginMsg& self, body::ObjectWriter& out) const {
    // An unset optional leaves the key out, while a set but empty text is still written: the two
    // states differ on the wire, though both read back as an empty text.
    if (const auto& text = self.*member) out[key] = *text;
  }
  void Read(LoginMsg& self, const JSON::Value& in) const {
    std::wstring text;
    // The result can be dropped because text starts empty and is assigned either way, so a value
    // from an earlier reading does not survive a missing key.
    static_cast<void>(body::Get(body::Member(in, key), text));
    self.*member = std::move(text);
  }
};

constexpr auto kDeviceTypeToText = [](DeviceType type) {
  return ::Velmora::Core::DeviceTypeToStr(type);
};
constexpr auto kTextToDeviceType = [](const std::wstring& text) {
  return ::Velmora::Core::StrToDeviceType(text);
};

// Every number of the login is read as a signed 32-bit integer.
using LoginNumber = body::Plain<LoginMsg, std::uint32_t, std::int32_t>;

constexpr auto kLoginFields = std::tuple{
    body::Named<LoginMsg, DeviceType, decltype(kDeviceTypeToText), decltype(kTextToDeviceType)>{
        L"peer-type", &LoginMsg::peerType, kDeviceTypeToText, kTextToDeviceType},
    body::Text<LoginMsg>{L"peer-id", &LoginMsg::peerId},
    body::Text<LoginMsg>{L"guid", &LoginMsg::guid},
    body::Text<LoginMsg>{L"rtp-addr", &LoginMsg::rtpAddr},
    body::Text<LoginMsg>{L"rtp-addr2", &LoginMsg::rtpAddr2},
    LoginNumber{L"rtp-port", &LoginMsg::rtpPort},
    body::Text<LoginMsg>{L"tcp-addr-server-a", &LoginMsg::tcpAddrServerA},
    body::Text<LoginMsg>{L"tcp-addr-server-a2", &LoginMsg::tcpAddrServerA2},
    LoginNumber{L"tcp-port-server-a", &LoginMsg::tcpPortServerA},
    body::Text<LoginMsg>{L"tcp-addr-server-b", &LoginMsg::tcpAddrServerB},
    body::Text<LoginMsg>{L"tcp-addr-server-b2", &LoginMsg::tcpAddrServerB2},
    LoginNumber{L"tcp-port-server-b", &LoginMsg::tcpPortServerB},
    body::OptRecord<LoginMsg, ::Velmora::Core::VelDeviceCapabilities>{L"capabilities",
                                                                      &LoginMsg::capabilities},
    LoginNumber{L"num-chans", &LoginMsg::numChans},
    body::Text<LoginMsg>{L"login", &LoginMsg::login},
    body::Text<LoginMsg>{L"password", &LoginMsg::password},
    LoginNumber{L"protocol-version", &LoginMsg::protocolVersion},
    LoginNumber{L"rtp-sync-protocol-version", &LoginMsg::rtpSyncProtocolVersion},
    PresentText{L"mac-addr", &LoginMsg::macAddr},
    PresentText{L"mac-addr2", &LoginMsg::macAddr2},
};

}  // namespace

const std::wstring JsonMsgBasicLogin::NameString = L"login";

void JsonMsgBasicLogin::WriteBody(body::ObjectWriter& out) const {
  // Without this call a login would go out lacking its sampling rate, channel lists and codec.
  JsonMsgBasicSetup::WriteBody(out);
  body::WriteFields(*this, kLoginFields, out);
}

ErrInfo JsonMsgBasicLogin::Deserialize(const JSON::Value& in) {
  ErrInfo err = body::DeserializeBody<JsonMsgBasicSetup>(*this, kLoginFields, in);
  // Leaves before the check below, which would otherwise replace the first error with its general
  // text.
  if (!err.IsOk()) return err;
  // Tests the members, not the keys, so a "num-chans" sent as 0 is refused just like one that left
  // the count at 0. The members are already filled at this point: a caller must go by the returned
  // error.
  if (peerId.empty() || peerType == DeviceType::None || numChans == 0)
    return err.StrError(L"wrong 'login' message!");
  return err;
}

}  // namespace Network::Velmora::Core
