#pragma once
// The device's own forms of "setup", "connect" and "login": each a core
// message joined with the device settings block, whose keys travel in the
// same object. One Serialize and one Deserialize handle the whole message
// through either base; the body is written as one (the core part, then the
// block, then for a login its trunk mode and role and its device class).
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <optional>
#include <string>

#include "intercom/common/page_modes.h"
#include "intercom/common/trunk_names.h"
#include "messages/core/basic_connect.h"
#include "messages/core/basic_login.h"
#include "messages/core/basic_setup.h"
#include "messages/settings/device_setup_data.h"

namespace Network::Velmora {

class JsonMsgSetup : public Core::JsonMsgBasicSetup, public DeviceSpecificSetupData {
 public:
  static const std::wstring NameString;

  JsonMsgSetup() : JsonMsgSetup(NameString) {}
  // A message of the setup shape under another wire name.
  explicit JsonMsgSetup(const std::wstring& name) : Core::JsonMsgBasicSetup(name) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;
  void WriteBody(body::ObjectWriter& out) const override;
};

class JsonMsgConnect : public Core::JsonMsgBasicConnect, public DeviceSpecificSetupData {
 public:
  static const std::wstring NameString;

  JsonMsgConnect() = default;

  ErrInfo Serialize(JSON::Value& out) const override;
  // The settings block is read only from a valid "connect".
  ErrInfo Deserialize(const JSON::Value& in) override;
  void WriteBody(body::ObjectWriter& out) const override;
};

class JsonMsgLogin : public Core::JsonMsgBasicLogin, public DeviceSpecificSetupData {
 public:
  static const std::wstring NameString;

  JsonMsgLogin() = default;

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;
  void WriteBody(body::ObjectWriter& out) const override;

  std::optional<VelmoraCommon::TrunkOperationMode> trunkOperationMode;
  std::optional<VelmoraCommon::TrunkRole> trunkRole;
  // Present after every reading: the class named, or Hardware (the device
  // class table's default) for a missing or unknown name.
  std::optional<VelmoraCommon::QnxxDeviceClass> deviceNxxClass;
};

}  // namespace Network::Velmora
