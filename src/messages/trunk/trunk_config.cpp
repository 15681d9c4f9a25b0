/*
 * Writes and reads the trunk configuration messages from field tables in three layers: id and role
 * in the common base, the configuration's own fields, and the fields of each abonent in its list.
 * JsonMsgTrunkConfig names JsonMsgTrunkBase as its base body, so id and role go ahead of the rest.
 * The two requests add no fields and use the base's methods as they are. Small function objects
 * fill in the audio format and the sync parameters when their keys are missing.
 */
#include "messages/trunk/trunk_config.h"

#include <tuple>

#include "intercom/device/device_type.h"
#include "intercom/rtp/rtp_params_manager.h"
#include "media/format/audio_codec_type.h"
#include "messages/common/body_lists.h"
#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using Config = JsonMsgTrunkConfig;
using Abonent = JsonMsgTrunkConfig::AbonentConfig;
using ::Velmora::Core::DeviceType;
using ::Velmora::Core::StreamingProtocol;
using VelmoraCommon::TrunkRole;

constexpr auto kRoleText = [](TrunkRole role) { return VelmoraCommon::ToWstring(role); };
constexpr auto kTextRole = [](const std::wstring& text) {
  return VelmoraCommon::ToTrunkRole(text);
};

// The owner type is the base class, so this one table serves the requests and the configuration
// alike.
constexpr auto kTrunkFields = std::tuple{
    body::Text<JsonMsgTrunkBase>{L"TrunkId", &JsonMsgTrunkBase::trunkId},
    body::Named<JsonMsgTrunkBase, TrunkRole, decltype(kRoleText), decltype(kTextRole)>{
        L"Role", &JsonMsgTrunkBase::role, kRoleText, kTextRole, L"Unknown"},
};

constexpr auto kAbonentFields = std::tuple{
    body::Plain<Abonent, std::uint32_t>{L"AudioIoNum", &Abonent::audioIoNum},
    body::Text<Abonent>{L"Title", &Abonent::title},
    body::KeptReference<Abonent>{L"LinkedAboRef", &Abonent::linkedAboRef},
};

// A configuration of an older server names only the channel count and the
// codec.
struct FormatFromOlderKeys {
  // Here in is the whole configuration body, since the older keys stand beside the place where
  // "RtpAudioFormat" would be.
  void operator()(media::AudioFormat& format, const JSON::Value& in) const {
    // The results of both reads are dropped on purpose: a key that is missing leaves the value set
    // beforehand in place.
    std::uint32_t channels = 0;
    static_cast<void>(body::Get(body::Member(in, L"AudioIoCount"), channels));
    std::wstring codecName = L"PCM16Fixed";
    static_cast<void>(body::Get(body::Member(in, L"RtpAudioCodecType"), codecName));
    const media::AudioCodecType codec = media::AudioCodecNameToType(codecName);
    // The older keys give no sample rate, hence the 0. With "AudioIoCount" 8 and no codec key, the
    // result is PCM16Fixed with 8 channels at rate 0.
    format.Setup(codec, 0, channels, media::AudioFormat::CreateCodecParameters(codec));
  }
};

// The body goes unused because the default depends on the device type alone. The parameter stays
// so that body::Record can call this like FormatFromOlderKeys.
struct TrunkSyncScheme {
  void operator()(::Velmora::Core::RtpIoStreamSyncScheme& scheme, const JSON::Value&) const {
    scheme.InitToDefault(DeviceType::Trunk);
  }
};

constexpr auto kProtocolText = [](StreamingProtocol protocol) {
  return ::Velmora::Core::StreamingProtocolToStr(protocol);
};
constexpr auto kTextProtocol = [](const std::wstring& text) {
  return ::Velmora::Core::StrToStreamingProtocol(text);
};

// Built on first use: the shortest data length of a trunk comes from the
// device-type tables, which are ready only once the program runs.
const auto& ConfigFields() {
  // The minimum data length is fetched once and kept for the rest of the run, so the first call
  // must not come before the device-type tables are ready.
  static const auto fields = std::tuple{
      body::Text<Config>{L"Title", &Config::title},
      body::Record<Config, media::AudioFormat, FormatFromOlderKeys>{L"RtpAudioFormat",
                                                                    &Config::rtpAudioFormat},
      body::Named<Config, StreamingProtocol, decltype(kProtocolText), decltype(kTextProtocol)>{
          L"StreamingProtocol", &Config::streamingProtocol, kProtocolText, kTextProtocol,
          L"RtpOverUdp"},
      body::Plain<Config, std::uint32_t>{
          L"RtpAudioDataLength", &Config::rtpAudioDataLength,
          VelmoraCommon::GetMinRtpAudioDataLengthByDeviceType(DeviceType::Trunk)},
      body::Record<Config, ::Velmora::Core::RtpIoStreamSyncScheme, TrunkSyncScheme>{
          L"RtpIoSyncParams", &Config::rtpIoSyncParams},
      body::List<Config, Abonent>{L"Abonents", &Config::abonents},
  };
  return fields;
}

}  // namespace

ErrInfo JsonMsgTrunkBase::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kTrunkFields, out);
}

ErrInfo JsonMsgTrunkBase::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kTrunkFields, in);
}

const std::wstring JsonMsgReqTrunkConfig::NameString = L"req-trunk-config";
const std::wstring JsonMsgReqTrunkProxyConnections::NameString = L"req-trunk-prx-connections";
const std::wstring JsonMsgTrunkConfig::NameString = L"trunk-config";

void JsonMsgTrunkConfig::AbonentConfig::ToJson(JSON::Value& out) const {
  body::WriteFields(*this, kAbonentFields, out);
}

// Returning true keeps an abonent with missing keys in the list, with its defaults, instead of
// ending the list there.
bool JsonMsgTrunkConfig::AbonentConfig::FromJson(const JSON::Value& in) {
  body::ReadFields(*this, kAbonentFields, in);
  return true;
}

// ConfigFields() is called here, not at start-up, which is what delays building the table until a
// message is handled.
ErrInfo JsonMsgTrunkConfig::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgTrunkBase>(*this, ConfigFields(), out);
}

ErrInfo JsonMsgTrunkConfig::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgTrunkBase>(*this, ConfigFields(), in);
}

}  // namespace Network::Velmora
