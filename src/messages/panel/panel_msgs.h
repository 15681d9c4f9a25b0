#pragma once
// The panel messages: a key event the device sends ("btn"), a screen
// rectangle ("screen"), an LED colour ("led") and the own and a partner's
// intercom state ("partner-info-list"). Their numbers and texts travel by
// the key table of EasySerializableMsgBase; "btn" and "screen" add an
// optional device id, and "btn" reads its three numbers as signed.
// Every number starts at 0, so a message sent before all are assigned
// writes nothing it did not set.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <optional>
#include <string>

#include "messages/panel/easy_serializable_msg_base.h"

namespace Network::Velmora {

class JsonMsgButtonEvent : public EasySerializableMsgBase {
 public:
  static const std::wstring NameString;

  JsonMsgButtonEvent();
  JsonMsgButtonEvent(std::uint32_t button, std::uint32_t direction, std::uint32_t buttonAction,
                     std::wstring device);

  ErrInfo Serialize(JSON::Value& out) const override;
  // "btn_id", "direction_id" and "action" read as signed 32-bit numbers (0
  // when missing or above 2147483647; -n gives 4294967296 - n); "device_id"
  // is present only when the body holds it as a text.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::uint32_t btnId = 0;
  std::uint32_t directionId = 0;
  std::uint32_t action = 0;
  std::optional<std::wstring> deviceId;
};

class JsonMsgScreen : public EasySerializableMsgBase {
 public:
  static const std::wstring NameString;

  JsonMsgScreen();

  ErrInfo Serialize(JSON::Value& out) const override;
  // "device_id" is present only when the body holds it as a text.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::uint32_t screenId = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::wstring> deviceId;
};

class JsonMsgLed : public EasySerializableMsgBase {
 public:
  static const std::wstring NameString;

  JsonMsgLed();

  std::uint32_t ledId = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

class JsonMsgPartnerInfoList : public EasySerializableMsgBase {
 public:
  static const std::wstring NameString;

  JsonMsgPartnerInfoList();

  std::uint32_t intercomSelfState = 0;
  std::uint32_t intercomPartnerState = 0;
};

}  // namespace Network::Velmora
