#pragma once
// The named settings of an RTP stream: sync scheme, resampler type and sync
// protocol version, each with its texts.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"
#include "dsp/resample/resampler_type.h"

namespace Network {

enum class RtpSyncScheme : std::uint32_t {
  NoSync = 0,
  Channels = 1,
  PtpOff = 2,
  PtpOn = 6,
  PtpOff_QNXX = 10,
};

enum class RtpSyncProtocolVersion : std::uint32_t {
  Legacy = 0,
  Ver1 = 1,
  MinVersion = Legacy,
  MaxVersion = Ver1,
};

extern const cmn::EnumConvert<RtpSyncScheme> RTP_SYNC_SCHEME_CONV;
extern const cmn::EnumConvert<dsp::AudioResamplerType> RESAMPLER_ENGINE_TYPE_CONV;
extern const cmn::EnumConvert<RtpSyncProtocolVersion> RTP_SYNC_PROTOCOL_VER_CONV;

// Each writer gives the empty text for a value outside its table.
const std::wstring& RtpIoStreamSyncScheme2Str(RtpSyncScheme scheme);
// NoSync for a text outside the table.
RtpSyncScheme Str2RtpIoStreamSyncScheme(const std::wstring& text);
const std::wstring& AudioResamplerType2Str(dsp::AudioResamplerType type);
// Lin (0) for a text outside the table, "Default" included.
dsp::AudioResamplerType Str2AudioResamplerType(const std::wstring& text);
const std::wstring& RtpSyncProtocolVersion2Str(RtpSyncProtocolVersion version);
// Legacy for a text outside the table.
RtpSyncProtocolVersion Str2RtpSyncProtocolVersion(const std::wstring& text);

}  // namespace Network
