#pragma once
// How a device carries its RTP audio: over UDP or inside the TCP link.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace Velmora::Core {

enum class StreamingProtocol : std::uint32_t { RtpOverUdp = 0, RtpOverTcp = 1 };

extern const cmn::EnumConvert<StreamingProtocol> STREAM_PROTO_CONV;

// The empty text for a value outside the table.
const std::wstring& StreamingProtocolToStr(StreamingProtocol protocol);
// RtpOverUdp for a text outside the table.
StreamingProtocol StrToStreamingProtocol(const std::wstring& text);
std::optional<StreamingProtocol> StrToStreamingProtocolOpt(const std::wstring& text);
std::optional<StreamingProtocol> StrOptToStreamingProtocolOpt(
    const std::optional<std::wstring>& text);

}  // namespace Velmora::Core
