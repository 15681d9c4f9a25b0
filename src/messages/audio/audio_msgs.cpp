/*
 * Turns four audio messages into JSON bodies and back by means of constant field tables. Each
 * table serves both directions, so a key or fallback is changed in one place. The base message
 * runs before the fields, except when statistics are read.
 */
#include "messages/audio/audio_msgs.h"

#include <tuple>

#include "messages/common/body_fields.h"

namespace Network::Velmora {

namespace {

using AudioConnect = JsonMsgAudioConnect;
using Statistics = JsonMsgStatistics;
using SignedAudioNumber = body::Plain<AudioConnect, std::uint32_t, std::int32_t>;

constexpr wchar_t kvnm_StreamId[] = L"StreamId";
constexpr wchar_t kvnm_Channels[] = L"Channels";

// The true makes an unreadable count keep its value, so the 1 before it is never assigned: a
// message holding 6 channels still holds 6 after a body without the key.
constexpr auto kAudioLoginFields = std::tuple{
    body::Text<JsonMsgAudioLogin>{kvnm_StreamId, &JsonMsgAudioLogin::streamId},
    body::Plain<JsonMsgAudioLogin, std::uint32_t>{kvnm_Channels, &JsonMsgAudioLogin::channels, 1,
                                                  true},
};

// The signed numbers are read as 32-bit signed integers and then cast: -1 is stored as 4294967295,
// while 3000000000 does not fit and gives the fallback. The stretch-buffer record stands last, so
// if its reader throws, the five numbers before it have already been read.
constexpr auto kAudioConnectFields = std::tuple{
    SignedAudioNumber{L"RecvDelayMax", &AudioConnect::recvDelayMax},
    SignedAudioNumber{L"RecvDelay", &AudioConnect::recvDelay},
    SignedAudioNumber{L"SamplingRate", &AudioConnect::samplingRate},
    body::Plain<AudioConnect, std::uint32_t>{kvnm_Channels, &AudioConnect::channels, 0, true},
    SignedAudioNumber{L"RtpAudioPacketLengthMs", &AudioConnect::rtpAudioPacketLengthMs, 10},
    body::Record<AudioConnect, ::Velmora::Core::StretchBufferParams, body::ResetWhenMissing>{
        L"StretchBufParams", &AudioConnect::stretchBufParams},
};

constexpr auto kVuLoginFields = std::tuple{
    body::Text<JsonMsgVuLogin>{kvnm_StreamId, &JsonMsgVuLogin::streamId},
};

// A key that is missing or unreadable clears its member, so a message object used again does not
// keep an earlier reading's figures.
constexpr auto kStatisticsFields = std::tuple{
    body::Opt<Statistics, std::uint64_t>{L"MinRtpBufferFullness",
                                         &Statistics::minRtpBufferFullness},
    body::Opt<Statistics, float>{L"AvgRtpBufferFullness", &Statistics::avgRtpBufferFullness},
    body::Opt<Statistics, std::uint64_t>{L"MaxRtpBufferFullness",
                                         &Statistics::maxRtpBufferFullness},
};

}  // namespace

// The constructors pass these strings to JsonMsg, so no message may be built before they are
// initialised, for instance by a static initialiser in another source file.
const std::wstring JsonMsgAudioLogin::NameString = L"audio-login";
const std::wstring JsonMsgAudioConnect::NameString = L"audio-connect";
const std::wstring JsonMsgVuLogin::NameString = L"vu-login";
const std::wstring JsonMsgStatistics::NameString = L"statistics";

ErrInfo JsonMsgAudioLogin::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAudioLoginFields, out);
}

ErrInfo JsonMsgAudioLogin::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAudioLoginFields, in);
}

ErrInfo JsonMsgAudioConnect::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAudioConnectFields, out);
}

ErrInfo JsonMsgAudioConnect::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAudioConnectFields, in);
}

ErrInfo JsonMsgVuLogin::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kVuLoginFields, out);
}

ErrInfo JsonMsgVuLogin::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kVuLoginFields, in);
}

ErrInfo JsonMsgStatistics::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kStatisticsFields, out);
}

ErrInfo JsonMsgStatistics::Deserialize(const JSON::Value& in) {
  // The fields are already replaced when the base message reports a failure, unlike in the other
  // three messages, where such a failure leaves them untouched.
  body::ReadFields(*this, kStatisticsFields, in);
  return JsonMsg::Deserialize(in);
}

}  // namespace Network::Velmora
