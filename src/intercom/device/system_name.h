#pragma once
// Operating-system names as devices report them.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"

namespace Velmora::Core {

enum class SystemName : std::uint32_t {
  Undefined = 0,
  Windows = 1,
  Linux = 2,
  FreeBSD = 3,
  macOS = 4,
  iOS = 5,
  Android = 6,
};

extern const cmn::EnumConvert<SystemName> SYSTEM_NAME_CONV;

// The empty text for a value outside the table.
const std::wstring& SystemNameToStr(SystemName name);
// Undefined for a text outside the table.
SystemName StrToSystemName(const std::wstring& text);

// The system this program runs on.
SystemName GetSystemName();
// Always false on this system.
bool IsCircularDefined();

}  // namespace Velmora::Core
