#pragma once
// "login": who a device is and where it listens, sent first on every new
// server connection. The full "setup" body plus the device's identity,
// addresses, capabilities and protocol versions. A "login" without a peer
// id, a known peer type or a channel count is refused: "wrong 'login'
// message!".
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <optional>
#include <string>

#include "intercom/device/device_capabilities.h"
#include "intercom/device/device_type.h"
#include "messages/core/basic_setup.h"

namespace Network::Velmora::Core {

class JsonMsgBasicLogin : public JsonMsgBasicSetup {
 public:
  static const std::wstring NameString;

  JsonMsgBasicLogin() : JsonMsgBasicSetup(NameString) {}

  void WriteBody(body::ObjectWriter& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  ::Velmora::Core::DeviceType peerType = ::Velmora::Core::DeviceType::None;
  std::wstring peerId;
  std::wstring guid;
  std::wstring rtpAddr;
  std::wstring rtpAddr2;
  std::uint32_t rtpPort = 0;
  std::wstring tcpAddrServerA;
  std::wstring tcpAddrServerA2;
  std::uint32_t tcpPortServerA = 0;
  std::wstring tcpAddrServerB;
  std::wstring tcpAddrServerB2;
  std::uint32_t tcpPortServerB = 0;
  std::optional<::Velmora::Core::VelDeviceCapabilities> capabilities;
  std::uint32_t numChans = 0;
  std::wstring login;
  std::wstring password;
  // Set by the sender before sending.
  std::uint32_t protocolVersion = 0;
  std::uint32_t rtpSyncProtocolVersion = 0;
  // Present (perhaps empty) after every reading.
  std::optional<std::wstring> macAddr;
  std::optional<std::wstring> macAddr2;
};

}  // namespace Network::Velmora::Core
