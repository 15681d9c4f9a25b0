#pragma once
// "intercom-device-settings": settings the server gives all devices of the
// intercom network (per-channel gains, switching partners off, audio logs,
// automatic gain control). Every field is optional and travels only when
// set.
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <optional>
#include <string>

#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgIntercomDeviceSettings : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgIntercomDeviceSettings() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::optional<bool> allowChannelWiseSpeakerGain;
  std::optional<bool> allowChannelWiseMicGain;
  std::optional<bool> allowOffPartner;
  std::optional<std::uint32_t> freeChannelInactivityTimeoutSec;
  std::optional<bool> enableAudioLogging;
  std::optional<bool> writeAudioLogsToRootFolder;
  std::optional<std::wstring> server1AudioLogPath;
  std::optional<std::wstring> server2AudioLogPath;
  std::optional<bool> disableAutoGainControl;
};

}  // namespace Network::Velmora
