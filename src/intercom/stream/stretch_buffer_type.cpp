/*
 * Names the servers' stretch-buffer kinds through a table and maps them to and from the
 * transport's kinds with two switches. The switches must be kept as mirror images: a kind added to
 * both enums needs a case in each.
 */
#include "intercom/stream/stretch_buffer_type.h"

#include "intercom/internal/enum_text.h"

namespace Velmora::Core {

const cmn::EnumConvert<StretchBufferType> STRETCH_BUFFER_TYPE_ENUM_CVT({
    {StretchBufferType::Default, L"Default"},
    {StretchBufferType::DD, L"DD"},
    {StretchBufferType::Soxr, L"Soxr"},
    {StretchBufferType::Bypass, L"Bypass"},
    {StretchBufferType::Channels, L"Channels"},
});

const std::wstring& StretchBufferTypeToStr(StretchBufferType type) {
  return STRETCH_BUFFER_TYPE_ENUM_CVT.Name(type);
}

StretchBufferType StrToStretchBufferType(const std::wstring& text) {
  return STRETCH_BUFFER_TYPE_ENUM_CVT.Value(text);
}

std::optional<StretchBufferType> StrOptToStretchBufferTypeOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(STRETCH_BUFFER_TYPE_ENUM_CVT, text);
}

// A cast would pick the wrong kind: DD is 1 here, but 1 is Soxr for the transport. A caller that
// wants Default to work must first replace it with DefaultStretchBufferType.
std::optional<Network::StretchBufferType> NetworkStretchBufferTypeOfSameName(
    StretchBufferType type) {
  switch (type) {
    case StretchBufferType::DD:
      return Network::StretchBufferType::DD;
    case StretchBufferType::Soxr:
      return Network::StretchBufferType::Soxr;
    case StretchBufferType::Bypass:
      return Network::StretchBufferType::Bypass;
    case StretchBufferType::Channels:
      return Network::StretchBufferType::Channels;
    // Default lands here together with numbers that are no enumerator.
    default:
      return std::nullopt;
  }
}

// The result is never Default, so a Default that was sent as Soxr comes back as Soxr.
std::optional<StretchBufferType> CoreStretchBufferTypeOfSameName(Network::StretchBufferType type) {
  switch (type) {
    case Network::StretchBufferType::DD:
      return StretchBufferType::DD;
    case Network::StretchBufferType::Soxr:
      return StretchBufferType::Soxr;
    case Network::StretchBufferType::Bypass:
      return StretchBufferType::Bypass;
    case Network::StretchBufferType::Channels:
      return StretchBufferType::Channels;
    default:
      return std::nullopt;
  }
}

}  // namespace Velmora::Core
