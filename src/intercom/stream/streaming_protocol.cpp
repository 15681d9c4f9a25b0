/*
 * Translates the streaming protocol to text and back through one table. The readers differ in how
 * they treat an unknown text: one falls back to a protocol, the optional ones can report that
 * nothing matched.
 */
#include "intercom/stream/streaming_protocol.h"

#include "intercom/internal/enum_text.h"

namespace Velmora::Core {

const cmn::EnumConvert<StreamingProtocol> STREAM_PROTO_CONV({
    {StreamingProtocol::RtpOverUdp, L"RtpOverUdp"},
    {StreamingProtocol::RtpOverTcp, L"RtpOverTcp"},
});

const std::wstring& StreamingProtocolToStr(StreamingProtocol protocol) {
  return STREAM_PROTO_CONV.Name(protocol);
}

StreamingProtocol StrToStreamingProtocol(const std::wstring& text) {
  return STREAM_PROTO_CONV.Value(text);
}

// Lets a caller tell an unknown text from a real "RtpOverUdp".
std::optional<StreamingProtocol> StrToStreamingProtocolOpt(const std::wstring& text) {
  return STREAM_PROTO_CONV.Find(text);
}

std::optional<StreamingProtocol> StrOptToStreamingProtocolOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(STREAM_PROTO_CONV, text);
}

}  // namespace Velmora::Core
