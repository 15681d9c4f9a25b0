#pragma once
// The device settings block that travels inside the device forms of "login",
// "setup" and "connect" (device_messages.h): screen saver, one SIP account
// per channel, SIP transports, headset and device gains, board information,
// general-purpose inputs and outputs, mobile-client data, information-channel
// views, RTP delays, the slot layout and per-board configurations. Its keys
// sit in the message object beside the core keys; it has no wire name.
//
// The SIP accounts are numbered lists ("sip-dom-" + channel, ...) whose count
// travels in "max-chans", the same key as the core message's channel count;
// when both write it, the larger count stays.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/core/err_info.h"
#include "intercom/board/dect_registration_mode.h"
#include "intercom/board/device_board_info.h"
#include "intercom/board/mic_board_config.h"
#include "intercom/sip/sip_transport_info.h"
#include "messages/common/name_j.h"

namespace JSON {
class Value;
}

namespace Network::Velmora {

namespace body {
class ObjectWriter;
}  // namespace body

class DeviceSpecificSetupData {
 public:
  // What a board-specific entry holds: nothing, or the microphone board's
  // settings.
  using BoardSpecificConfig =
      std::variant<std::monostate, VelmoraCommon::Qn24MicBoardSpecificConfig>;

  DeviceSpecificSetupData() = default;
  DeviceSpecificSetupData(const DeviceSpecificSetupData&) = default;
  DeviceSpecificSetupData& operator=(const DeviceSpecificSetupData&) = default;
  virtual ~DeviceSpecificSetupData() = default;

  // Adds the block's keys to `out`; "board-type-specific" is never written.
  virtual ErrInfo Serialize(JSON::Value& out) const;
  // The same keys, into the writer of the message that carries the block.
  void WriteSettings(body::ObjectWriter& out) const;
  // Fails only on a malformed "board-type-specific" ("Cannot deserialize
  // board-type-specific", "Cannot deserialize map_key of
  // board-type-specific") or a "max-chans" outside 0..1024; a SIP transport
  // whose reader meets a malformed "PortRangeStart" raises JSON::Exception.
  virtual ErrInfo Deserialize(const JSON::Value& in);

  std::optional<VelmoraCommon::DectRegistrationModeType> registrationMode;
  std::optional<bool> useScreensaver;
  std::optional<std::uint32_t> screensaverOnTimeS;
  std::optional<std::wstring> screensaverText;
  std::optional<std::vector<VelmoraCommon::SipTransportInfo>> sipTransportList;

  // SIP accounts, entry i for channel i.
  std::vector<std::optional<std::wstring>> sipDom;
  std::vector<std::optional<std::wstring>> sipLgn;
  std::vector<std::optional<std::wstring>> sipUsrn;
  std::vector<std::optional<std::wstring>> sipPwd;
  std::vector<std::optional<std::vector<std::wstring>>> sipAssistNums;
  std::vector<std::optional<std::vector<std::wstring>>> sipProxyList;
  std::vector<std::optional<bool>> sipAutoJoinEnabled;
  std::vector<std::optional<std::wstring>> sipAbonTransport;

  std::optional<bool> useHeadset;
  std::optional<float> headsetSpeakerGain;
  std::optional<float> headsetMicGain;
  std::optional<float> deviceSpeakerGain;
  std::optional<float> deviceMicGain;
  std::optional<std::wstring> boardInfo;
  std::optional<std::uint32_t> boardRevision;
  std::optional<std::vector<VelmoraCommon::DeviceBoardInfo>> boardInfoExtended;
  std::optional<std::uint32_t> system;
  std::optional<std::wstring> mobileDeviceToken;
  std::optional<bool> apnsIsProduction;
  std::optional<std::uint32_t> infoChannelView;
  std::optional<std::uint32_t> infoChannelTopView;
  std::optional<std::uint64_t> gpi;
  std::optional<std::uint64_t> gpo;
  std::optional<std::uint32_t> rtpBufferStatPeriod;
  std::optional<std::uint32_t> abonentPage;
  std::optional<std::uint32_t> gpiAmount;
  std::optional<std::uint32_t> gpoAmount;
  std::optional<std::uint32_t> customSlotsLayoutColumns;
  std::optional<std::uint32_t> customSlotsLayoutRows;
  std::optional<bool> chanCtrlBlockingMode;
  std::optional<std::uint32_t> rtpDelayMs;
  std::optional<std::uint32_t> rtpDelayMaxMs;

  // By board key; read from "board-type-specific", never written.
  std::map<std::uint32_t, BoardSpecificConfig> boardTypeSpecific;
};

}  // namespace Network::Velmora
