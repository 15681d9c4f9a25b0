/*
 * Holds one table for each named stream setting and reads it in both directions, so a writer and
 * its reader share the same rows. A new enum value needs its row here before it can be written or
 * read by name.
 */
#include "intercom/stream/rtp_stream_names.h"

namespace Network {

const cmn::EnumConvert<RtpSyncScheme> RTP_SYNC_SCHEME_CONV({
    {RtpSyncScheme::NoSync, L"NoSync"},
    {RtpSyncScheme::Channels, L"Channels"},
    {RtpSyncScheme::PtpOff, L"PtpOff"},
    {RtpSyncScheme::PtpOn, L"PtpOn"},
    {RtpSyncScheme::PtpOff_QNXX, L"PtpOff_QNXX"},
});

const cmn::EnumConvert<dsp::AudioResamplerType> RESAMPLER_ENGINE_TYPE_CONV({
    {dsp::AudioResamplerType::None, L"None"},
    {dsp::AudioResamplerType::Lin, L"Lin"},
    {dsp::AudioResamplerType::Bez2, L"Bez2"},
    {dsp::AudioResamplerType::Bez3, L"Bez3"},
    {dsp::AudioResamplerType::Chb44, L"Chb44"},
    {dsp::AudioResamplerType::Bez3f, L"Bez3f"},
    {dsp::AudioResamplerType::Bez6, L"Bez6"},
    {dsp::AudioResamplerType::Lg6, L"Lg6"},
    {dsp::AudioResamplerType::Soxr, L"Soxr"},
});

// MinVersion and MaxVersion are aliases of Legacy and Ver1 and need no rows: MaxVersion is written
// as "Ver1".
const cmn::EnumConvert<RtpSyncProtocolVersion> RTP_SYNC_PROTOCOL_VER_CONV({
    {RtpSyncProtocolVersion::Legacy, L"Legacy"},
    {RtpSyncProtocolVersion::Ver1, L"Ver1"},
});

const std::wstring& RtpIoStreamSyncScheme2Str(RtpSyncScheme scheme) {
  return RTP_SYNC_SCHEME_CONV.Name(scheme);
}

// The result alone does not tell the text "NoSync" from an unknown one.
RtpSyncScheme Str2RtpIoStreamSyncScheme(const std::wstring& text) {
  return RTP_SYNC_SCHEME_CONV.Value(text);
}

const std::wstring& AudioResamplerType2Str(dsp::AudioResamplerType type) {
  return RESAMPLER_ENGINE_TYPE_CONV.Name(type);
}

// The fallback follows the number, not the row order: None is the first row, yet an unknown text
// gives Lin, whose value is 0.
dsp::AudioResamplerType Str2AudioResamplerType(const std::wstring& text) {
  return RESAMPLER_ENGINE_TYPE_CONV.Value(text);
}

const std::wstring& RtpSyncProtocolVersion2Str(RtpSyncProtocolVersion version) {
  return RTP_SYNC_PROTOCOL_VER_CONV.Name(version);
}

RtpSyncProtocolVersion Str2RtpSyncProtocolVersion(const std::wstring& text) {
  return RTP_SYNC_PROTOCOL_VER_CONV.Value(text);
}

}  // namespace Network
