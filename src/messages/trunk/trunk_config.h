#pragma once
// The trunk messages about one trunk's configuration: the request for it
// ("req-trunk-config"), the configuration itself ("trunk-config": title,
// RTP audio format and transport, the abonents it carries), and the request
// for its proxy connections ("req-trunk-prx-connections"). Every trunk
// message starts with the trunk's id and the side's role, written and read
// once, by JsonMsgTrunkBase. The device decodes and drops them.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <string>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/common/trunk_names.h"
#include "intercom/rtp/sync_scheme.h"
#include "intercom/stream/streaming_protocol.h"
#include "media/format/audio_format.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

// "TrunkId" and "Role" (the role's text). A role missing or no text reads
// as Unknown, a text outside the table as Master.
class JsonMsgTrunkBase : public Network::JsonMsg {
 public:
  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring trunkId;
  VelmoraCommon::TrunkRole role = VelmoraCommon::TrunkRole::Unknown;

 protected:
  explicit JsonMsgTrunkBase(const std::wstring& name) : JsonMsg(name) {}
};

class JsonMsgReqTrunkConfig : public JsonMsgTrunkBase {
 public:
  static const std::wstring NameString;

  JsonMsgReqTrunkConfig() : JsonMsgTrunkBase(NameString) {}
};

class JsonMsgReqTrunkProxyConnections : public JsonMsgTrunkBase {
 public:
  static const std::wstring NameString;

  JsonMsgReqTrunkProxyConnections() : JsonMsgTrunkBase(NameString) {}
};

class JsonMsgTrunkConfig : public JsonMsgTrunkBase {
 public:
  static const std::wstring NameString;

  // One abonent the trunk carries: its audio I/O number, its title and the
  // abonent it is linked to.
  struct AbonentConfig {
    std::uint32_t audioIoNum = 0;
    std::wstring title;
    VelmoraCommon::IntercomAbonentRef linkedAboRef;

    void ToJson(JSON::Value& out) const;
    // A number or title missing or mistyped reads as 0 or empty; the linked
    // abonent is read only when its key is there. Always true.
    bool FromJson(const JSON::Value& in);

    bool operator==(const AbonentConfig&) const = default;
  };

  JsonMsgTrunkConfig() : JsonMsgTrunkBase(NameString) {}
  explicit JsonMsgTrunkConfig(std::vector<AbonentConfig>&& list)
      : JsonMsgTrunkBase(NameString), abonents(std::move(list)) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // Without "RtpAudioFormat" the format is built from the older keys
  // "AudioIoCount" (channels, 0) and "RtpAudioCodecType" ("PCM16Fixed"),
  // at sample rate 0. A missing or unknown streaming protocol reads as RTP
  // over UDP; a missing data length as the trunk's minimum; missing sync
  // parameters as the trunk's default. An abonent that cannot be read ends
  // the list there.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring title;
  media::AudioFormat rtpAudioFormat;
  ::Velmora::Core::StreamingProtocol streamingProtocol =
      ::Velmora::Core::StreamingProtocol::RtpOverUdp;
  std::uint32_t rtpAudioDataLength = 1;
  ::Velmora::Core::RtpIoStreamSyncScheme rtpIoSyncParams;
  std::vector<AbonentConfig> abonents;
};

}  // namespace Network::Velmora
