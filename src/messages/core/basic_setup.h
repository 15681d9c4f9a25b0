#pragma once
// "setup": the audio format, channels, gains, RTP settings and versions of a
// device, the core of the link between a device and its server. "connect"
// and "login" extend it (basic_connect.h, basic_login.h); the device itself
// sends and receives the forms that also carry its settings block
// (settings/device_messages.h).
//
// Per-channel data travels as numbered keys ("gain-in-" + channel, ...) with
// the channel count in "max-chans"; the reader gives all eight lists that
// common length, the writer writes each list by its own length.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "intercom/device/test_mode.h"
#include "intercom/rtp/sync_scheme.h"
#include "intercom/stream/streaming_protocol.h"
#include "media/format/audio_codec_type.h"
#include "media/format/codec_parameters.h"
#include "messages/common/name_j.h"
#include "net/json/json_msg.h"

namespace Network::Velmora::body {
class ObjectWriter;
}  // namespace Network::Velmora::body

namespace Network::Velmora::Core {

class JsonMsgBasicSetup : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgBasicSetup() : JsonMsgBasicSetup(NameString) {}
  // A message of the setup shape under another wire name.
  explicit JsonMsgBasicSetup(const std::wstring& name);

  // The envelope, then WriteBody; the whole body is added to the object in
  // key order at once.
  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  // The body keys of the message; a subclass writes its base's first.
  virtual void WriteBody(body::ObjectWriter& out) const;

  std::uint32_t samplingRate = 0;
  std::optional<::Velmora::Core::StreamingProtocol> streamingProtocol;
  std::optional<bool> disablePacketPipe;
  std::optional<std::uint32_t> chanMask;

  std::vector<std::optional<float>> gainIn;
  std::vector<std::optional<float>> gainOut;
  std::vector<bool> muteIn;
  std::vector<bool> muteOut;
  std::vector<std::optional<std::wstring>> chanId;
  std::vector<std::optional<std::wstring>> chanName;
  std::vector<std::optional<::Velmora::Core::ETestMode>> testMode;
  std::vector<std::optional<bool>> chanEnabled;

  std::wstring deviceName;
  std::optional<float> nominalLevel;
  std::optional<float> levelOverflow;
  std::optional<float> silenceAudioThr;
  std::optional<std::uint32_t> silenceCountThr;
  std::optional<std::uint32_t> rtpDelay;
  std::optional<std::uint32_t> rtpDelayMax;
  std::wstring errors;
  std::optional<bool> enabled;
  std::optional<std::uint32_t> stretchBufferType;
  std::optional<::Velmora::Core::RtpIoStreamSyncScheme> rtpIoSyncProfile;
  std::optional<bool> useOwnRtpQueueParams;
  std::optional<std::uint32_t> rtpAudioDataLength;
  std::optional<media::AudioCodecType> rtpAudioCodecType;
  // Read only for a compressed codec type, by the parameters' own reader,
  // which raises JSON::Exception for a malformed object; may be empty.
  std::shared_ptr<media::CodecParameters> rtpAudioCodecParams;
  std::wstring buildVer;
  std::wstring buildDate;
  std::wstring hwFirmware;
  std::wstring fpFirmware;
};

}  // namespace Network::Velmora::Core
