/*
 * Converts the setup message to JSON and back in three parts: single fields from kSetupFields,
 * per-channel lists from kChannelLists, and the codec type with its parameters by hand. Serialize
 * writes the envelope, then calls the virtual WriteBody so that derived messages can add keys to
 * the same writer, and finishes the writer last. Deserialize takes the parts in the same order and
 * stops early when the envelope fails or no channel count is obtained.
 */
#include "messages/core/basic_setup.h"

#include <tuple>

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/format/media_library.h"
#include "messages/common/body_lists.h"

namespace Network::Velmora::Core {

namespace {

using SetupMsg = JsonMsgBasicSetup;

// The codec type and its parameters are left out of this table because the parameter object can be
// created only once the type is known.
constexpr auto kSetupFields = std::tuple{
    body::Plain<SetupMsg, std::uint32_t>{L"sampling-rate", &SetupMsg::samplingRate},
    body::OptNamed<SetupMsg, ::Velmora::Core::StreamingProtocol,
                   decltype(&::Velmora::Core::StreamingProtocolToStr),
                   decltype(&::Velmora::Core::StrOptToStreamingProtocolOpt)>{
        L"streaming-protocol", &SetupMsg::streamingProtocol,
        &::Velmora::Core::StreamingProtocolToStr, &::Velmora::Core::StrOptToStreamingProtocolOpt},
    body::Opt<SetupMsg, bool>{L"disable-packet-pipe", &SetupMsg::disablePacketPipe},
    body::Opt<SetupMsg, std::uint32_t>{L"chan-mask", &SetupMsg::chanMask},
    body::Text<SetupMsg>{L"device-name", &SetupMsg::deviceName, false},
    body::Opt<SetupMsg, float>{L"nominal-level", &SetupMsg::nominalLevel},
    body::Opt<SetupMsg, float>{L"level-overflow", &SetupMsg::levelOverflow},
    body::Opt<SetupMsg, float>{L"silence-audio-thr", &SetupMsg::silenceAudioThr},
    body::Opt<SetupMsg, std::uint32_t>{L"silence-count-thr", &SetupMsg::silenceCountThr},
    body::Opt<SetupMsg, std::uint32_t>{L"rtp-delay-max", &SetupMsg::rtpDelayMax},
    body::Opt<SetupMsg, std::uint32_t>{L"rtp-delay", &SetupMsg::rtpDelay},
    body::Text<SetupMsg>{L"errors", &SetupMsg::errors},
    body::Opt<SetupMsg, bool>{L"enabled", &SetupMsg::enabled},
    body::Opt<SetupMsg, std::uint32_t>{L"stretch-buffer-type", &SetupMsg::stretchBufferType, true},
    body::OptRecord<SetupMsg, ::Velmora::Core::RtpIoStreamSyncScheme>{
        L"rtp-io-sync-profile", &SetupMsg::rtpIoSyncProfile, true},
    body::Opt<SetupMsg, bool>{L"use-own-rtp-queue-params", &SetupMsg::useOwnRtpQueueParams},
    body::Opt<SetupMsg, std::uint32_t>{L"rtp-audio-data-length", &SetupMsg::rtpAudioDataLength},
    body::Text<SetupMsg>{L"build-ver", &SetupMsg::buildVer},
    body::Text<SetupMsg>{L"build-date", &SetupMsg::buildDate},
    body::Text<SetupMsg>{L"hw-firmware", &SetupMsg::hwFirmware},
    body::Text<SetupMsg>{L"fp-firmware", &SetupMsg::fpFirmware},
};

// A new per-channel list belongs here, so that it takes part in the channel count when written and
// gets the common length when read. The enabled flags name BoolAsNumber as their form and the mute
// flags do not, so the two cannot swap entry types without changing the wire format.
constexpr auto kChannelLists = std::tuple{
    body::Numbered<SetupMsg, std::optional<float>>{L"gain-in-", &SetupMsg::gainIn},
    body::Numbered<SetupMsg, std::optional<float>>{L"gain-out-", &SetupMsg::gainOut},
    body::Numbered<SetupMsg, bool>{L"mute-in-", &SetupMsg::muteIn},
    body::Numbered<SetupMsg, bool>{L"mute-out-", &SetupMsg::muteOut},
    body::Numbered<SetupMsg, std::optional<std::wstring>>{L"chan-id-", &SetupMsg::chanId},
    body::Numbered<SetupMsg, std::optional<std::wstring>>{L"chan-name-", &SetupMsg::chanName},
    body::Numbered<SetupMsg, std::optional<::Velmora::Core::ETestMode>>{L"test-mode-",
                                                                        &SetupMsg::testMode},
    body::Numbered<SetupMsg, std::optional<bool>, body::BoolAsNumber>{L"chan-enabled-",
                                                                      &SetupMsg::chanEnabled},
};

// The codec keys are used by hand in both WriteBody and Deserialize; sharing the constants keeps
// the two sides in step.
constexpr wchar_t kvnm_CodecType[] = L"rtp-audio-codec-type";
constexpr wchar_t kvnm_CodecParams[] = L"rtp-audio-codec-params";

}  // namespace

const std::wstring JsonMsgBasicSetup::NameString = L"setup";

JsonMsgBasicSetup::JsonMsgBasicSetup(const std::wstring& name) : JsonMsg(name) {}

ErrInfo JsonMsgBasicSetup::Serialize(JSON::Value& out) const {
  ErrInfo err = JsonMsg::Serialize(out);
  if (!err.IsOk()) return err;
  body::ObjectWriter writer(out);
  // A virtual call: for a login it runs the login's override, which first calls back into the
  // setup version.
  WriteBody(writer);
  // Has to follow the last key, since the body is added to the object as a whole here.
  writer.Finish();
  return err;
}

void JsonMsgBasicSetup::WriteBody(body::ObjectWriter& out) const {
  body::WriteFields(*this, kSetupFields, out);
  // The inner call runs first and writes the lists; its result then becomes the channel count. The
  // count thus follows from the lists themselves, and the message has no member for it that could
  // disagree.
  body::WriteChannelCount(out, body::WriteNumbered(*this, kChannelLists, out));
  if (rtpAudioCodecType) out[kvnm_CodecType] = media::AudioCodecTypeToName(*rtpAudioCodecType);
  // Written whatever the codec type is, but the reader takes parameters only beside a compressed
  // type, so a sender has to set both.
  if (rtpAudioCodecParams) {
    JSON::Value& params = out[kvnm_CodecParams];
    params.SetTypeObject();
    rtpAudioCodecParams->GetToJson(params);
  }
}

ErrInfo JsonMsgBasicSetup::Deserialize(const JSON::Value& in) {
  ErrInfo err = JsonMsg::Deserialize(in);
  if (!err.IsOk()) return err;
  body::ReadFields(*this, kSetupFields, in);
  // Without a count the lists and codec members stay untouched, though the single fields above are
  // already filled. The helper receives err by reference, so the caller gets whatever it reported
  // there.
  const std::optional<unsigned> channels = body::ReadChannelCount(in, L"JsonMsgBasicSetup", err);
  if (!channels) return err;
  // One count serves all the lists: with 2 channels, gainIn, muteIn and chanName each end with two
  // entries.
  body::ReadNumbered(*this, kChannelLists, in, *channels);

  const JSON::Value* codecType = body::Member(in, kvnm_CodecType);
  // A missing key or a value that is not a string leaves the member as it was, which is empty in a
  // new message.
  if (codecType != nullptr && codecType->Type() == JSON::ObjectType_String)
    rtpAudioCodecType = media::AudioCodecNameToType(static_cast<const std::wstring&>(*codecType));
  // Cleared before the conditions below, so parameters from an earlier reading cannot remain
  // beside a codec that has none.
  rtpAudioCodecParams.reset();
  const JSON::Value* params = body::Member(in, kvnm_CodecParams);
  if (params != nullptr && rtpAudioCodecType && media::IsCompressedAudioType(*rtpAudioCodecType)) {
    std::shared_ptr<media::CodecParameters> made =
        media::AudioFormat::CreateCodecParameters(*rtpAudioCodecType);
    if (made) {
      static_cast<void>(made->SetFromJson(*params));  // keeps its defaults where it cannot read
      // Stored only after SetFromJson has returned: if that raises an exception, the member stays
      // empty instead of holding half-read parameters.
      rtpAudioCodecParams = std::move(made);
    }
  }
  return err;
}

}  // namespace Network::Velmora::Core
