#pragma once
// The device's own forms of "setup", "connect" and "login": each a core
// message joined with the device settings block, whose keys travel in the
// same object. One Serialize and one Deserialize handle the whole message
// through either base: the body is written as one (the core part, then the
// block, then for a login its trunk mode and role and its device class), and
// read in the same layering, a later part only when the earlier succeeded.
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

// A core message of the setup family with the settings block.
template <class CoreMsg>
class WithSettingsBlock : public CoreMsg, public DeviceSpecificSetupData {
 public:
  using CoreMsg::CoreMsg;

  ErrInfo Serialize(JSON::Value& out) const override { return CoreMsg::Serialize(out); }
  ErrInfo Deserialize(const JSON::Value& in) override {
    ErrInfo err = CoreMsg::Deserialize(in);
    if (!err.IsOk()) return err;
    return DeviceSpecificSetupData::Deserialize(in);
  }
  void WriteBody(body::ObjectWriter& out) const override {
    CoreMsg::WriteBody(out);
    WriteSettings(out);
  }
};

class JsonMsgSetup : public WithSettingsBlock<Core::JsonMsgBasicSetup> {
 public:
  static const std::wstring NameString;

  JsonMsgSetup() : JsonMsgSetup(NameString) {}
  // A message of the setup shape under another wire name.
  explicit JsonMsgSetup(const std::wstring& name) : WithSettingsBlock(name) {}
};

// The settings block is read only from a valid "connect".
class JsonMsgConnect : public WithSettingsBlock<Core::JsonMsgBasicConnect> {
 public:
  static const std::wstring NameString;
};

class JsonMsgLogin : public WithSettingsBlock<Core::JsonMsgBasicLogin> {
 public:
  static const std::wstring NameString;

  ErrInfo Deserialize(const JSON::Value& in) override;
  void WriteBody(body::ObjectWriter& out) const override;

  std::optional<VelmoraCommon::TrunkOperationMode> trunkOperationMode;
  std::optional<VelmoraCommon::TrunkRole> trunkRole;
  // Present after every reading: the class named, or Hardware (the device
  // class table's default) for a missing or unknown name.
  std::optional<VelmoraCommon::QnxxDeviceClass> deviceNxxClass;
};

}  // namespace Network::Velmora
