#pragma once
// "connect": the server's answer that admits a device. The full "setup"
// body plus the server's RTP port and its redundancy role. A "connect" that
// gives no usable port (1 to 65535) or no sampling rate is refused:
// "wrong 'connect' message!".
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <string>

#include "core/storage/redundancy_enums.h"
#include "messages/core/basic_setup.h"

namespace Network::Velmora::Core {

class JsonMsgBasicConnect : public JsonMsgBasicSetup {
 public:
  static const std::wstring NameString;

  JsonMsgBasicConnect() : JsonMsgBasicSetup(NameString) {}

  void WriteBody(body::ObjectWriter& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::uint32_t rtpPort = 0;
  // Only A and B travel: any other number reads as A.
  Redundancy::RedundancyRole redundRole = Redundancy::RedundancyRole::A;
};

}  // namespace Network::Velmora::Core
