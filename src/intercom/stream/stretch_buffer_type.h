#pragma once
// The two stretch-buffer vocabularies: the servers' (with a Default that
// stands for Soxr) and the transport's, which numbers the same kinds
// differently. They meet only by name, never by number.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace Network {

enum class StretchBufferType : std::uint32_t { DD = 0, Soxr = 1, Bypass = 2, Channels = 3 };

}  // namespace Network

namespace Velmora::Core {

enum class StretchBufferType : std::uint32_t {
  Default = 0,
  DD = 1,
  Soxr = 2,
  Bypass = 3,
  Channels = 4,
};

// The kind that Default stands for.
inline constexpr StretchBufferType DefaultStretchBufferType = StretchBufferType::Soxr;

extern const cmn::EnumConvert<StretchBufferType> STRETCH_BUFFER_TYPE_ENUM_CVT;

// The empty text for a value outside the table.
const std::wstring& StretchBufferTypeToStr(StretchBufferType type);
// Default for a text outside the table.
StretchBufferType StrToStretchBufferType(const std::wstring& text);
std::optional<StretchBufferType> StrOptToStretchBufferTypeOpt(
    const std::optional<std::wstring>& text);

// The transport's kind of the same name; nothing for Default and for
// values outside the table.
std::optional<Network::StretchBufferType> NetworkStretchBufferTypeOfSameName(
    StretchBufferType type);
// The servers' kind of the same name; nothing for values outside the table.
std::optional<StretchBufferType> CoreStretchBufferTypeOfSameName(Network::StretchBufferType type);

}  // namespace Velmora::Core
