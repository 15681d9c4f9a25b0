#pragma once
// "user-authorization": a user's login with password change, and the
// server's verdict. Every field is optional and travels only when set.
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <optional>
#include <string>

#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgUserAuthorization : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgUserAuthorization() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::optional<std::wstring> login;
  std::optional<std::wstring> password;
  std::optional<std::wstring> newPassword;
  std::optional<bool> needAuthorize;
  std::optional<bool> needChangePassword;
  std::optional<bool> authorizationalResult;
  std::optional<std::wstring> error;
  std::optional<bool> showLastLiteral;
  std::optional<bool> hideLiterals;
};

}  // namespace Network::Velmora
