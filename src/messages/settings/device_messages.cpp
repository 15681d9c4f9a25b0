/*
 * Adds the login-only fields to the layered reading and writing that the WithSettingsBlock
 * template supplies, and defines the wire names of the three device messages. Setup and connect
 * need no further code here, because the template already joins their core part with the settings
 * block. Login extends both directions: each override runs the template's version first and then
 * applies its own table.
 */
#include "messages/settings/device_messages.h"

#include <tuple>

#include "base/json/json_value.h"
#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

using LoginForm = JsonMsgLogin;
using VelmoraCommon::QnxxDeviceClass;
using VelmoraCommon::TrunkOperationMode;
using VelmoraCommon::TrunkRole;

// The converters are named constants because the table has to spell their types with decltype, and
// each lambda has a type of its own.
constexpr auto kTrunkModeToText = [](TrunkOperationMode mode) {
  return VelmoraCommon::ToWstring(mode);
};
constexpr auto kTextToTrunkMode = [](const std::optional<std::wstring>& text) {
  return VelmoraCommon::OptToTrunkOperationModeOpt(text);
};
constexpr auto kTrunkRoleToText = [](TrunkRole role) { return VelmoraCommon::ToWstring(role); };
constexpr auto kTextToTrunkRole = [](const std::optional<std::wstring>& text) {
  return VelmoraCommon::OptToTrunkRoleOpt(text);
};
constexpr auto kDeviceClassToText = [](QnxxDeviceClass deviceClass) {
  return VelmoraCommon::QnxxDeviceClassConv.ToB(deviceClass);
};
// Always a class: the table answers its default for any other text.
constexpr auto kTextToDeviceClass = [](const std::optional<std::wstring>& text) {
  // A missing key takes the same path through the table lookup as an unknown name. The result is
  // wrapped in an optional only to match the shape of the other two text converters, which can
  // answer with nothing.
  return std::optional<QnxxDeviceClass>(
      VelmoraCommon::QnxxDeviceClassConv.ToA(text ? *text : std::wstring()));
};

constexpr auto kLoginFormFields = std::tuple{
    body::OptNamed<LoginForm, TrunkOperationMode, decltype(kTrunkModeToText),
                   decltype(kTextToTrunkMode)>{L"trunk-operation-mode",
                                               &LoginForm::trunkOperationMode, kTrunkModeToText,
                                               kTextToTrunkMode},
    body::OptNamed<LoginForm, TrunkRole, decltype(kTrunkRoleToText), decltype(kTextToTrunkRole)>{
        L"trunk-role", &LoginForm::trunkRole, kTrunkRoleToText, kTextToTrunkRole},
    body::OptNamed<LoginForm, QnxxDeviceClass, decltype(kDeviceClassToText),
                   decltype(kTextToDeviceClass)>{L"device-nxx-class", &LoginForm::deviceNxxClass,
                                                 kDeviceClassToText, kTextToDeviceClass},
};

}  // namespace

// Only JsonMsgSetup passes its constant to a constructor. Connect and login are
// default-constructed through their core base, so changing their strings here does not by itself
// change the name they are built with.
const std::wstring JsonMsgSetup::NameString = L"setup";
const std::wstring JsonMsgConnect::NameString = L"connect";
const std::wstring JsonMsgLogin::NameString = L"login";

ErrInfo JsonMsgLogin::Deserialize(const JSON::Value& in) {
  ErrInfo err = WithSettingsBlock::Deserialize(in);
  // The trunk and device class members stay untouched when the core part or the settings block has
  // failed. Reading them adds no error of its own, so the result is the one from the layers below.
  if (err.IsOk()) body::ReadFields(*this, kLoginFormFields, in);
  return err;
}

void JsonMsgLogin::WriteBody(body::ObjectWriter& out) const {
  // The base call writes the core and settings keys; without it a login would carry only the three
  // fields of its own table.
  WithSettingsBlock::WriteBody(out);
  body::WriteFields(*this, kLoginFormFields, out);
}

}  // namespace Network::Velmora
