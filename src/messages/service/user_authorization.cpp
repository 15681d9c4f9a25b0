/*
 * Maps the user authorization message to JSON and back with one table of optional fields, used by
 * both Serialize and Deserialize. The request and the verdict share this one type, so the fields
 * that are set tell a receiver what a given message carries.
 */
#include "messages/service/user_authorization.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

using Authorization = JsonMsgUserAuthorization;

// No entry depends on another, and no combination of fields is checked here. A reader has to test
// each optional before use: an empty authorizationalResult means that no verdict was given, which
// is not the same as a verdict of false.
constexpr auto kAuthorizationFields = std::tuple{
    body::Opt<Authorization, std::wstring>{L"Login", &Authorization::login},
    body::Opt<Authorization, std::wstring>{L"Password", &Authorization::password},
    body::Opt<Authorization, std::wstring>{L"NewPassword", &Authorization::newPassword},
    body::Opt<Authorization, bool>{L"NeedAuthorize", &Authorization::needAuthorize},
    body::Opt<Authorization, bool>{L"NeedChangePassword", &Authorization::needChangePassword},
    body::Opt<Authorization, bool>{L"AuthorizationalResult", &Authorization::authorizationalResult},
    body::Opt<Authorization, std::wstring>{L"Error", &Authorization::error},
    body::Opt<Authorization, bool>{L"ShowLastLiteral", &Authorization::showLastLiteral},
    body::Opt<Authorization, bool>{L"HideLiterals", &Authorization::hideLiterals},
};

}  // namespace

const std::wstring JsonMsgUserAuthorization::NameString = L"user-authorization";

ErrInfo JsonMsgUserAuthorization::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAuthorizationFields, out);
}

ErrInfo JsonMsgUserAuthorization::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAuthorizationFields, in);
}

}  // namespace Network::Velmora
