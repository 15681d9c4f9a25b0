/*
 * Converts operating-system names to text and back through one constant table; the two queries
 * beside it return fixed answers and do not probe the host, so a build for another system needs
 * them changed.
 */
#include "intercom/device/system_name.h"

namespace Velmora::Core {

const cmn::EnumConvert<SystemName> SYSTEM_NAME_CONV({
    {SystemName::Undefined, L"Undefined"},
    {SystemName::Windows, L"Windows"},
    {SystemName::Linux, L"Linux"},
    {SystemName::FreeBSD, L"FreeBSD"},
    {SystemName::macOS, L"macOS"},
    {SystemName::iOS, L"iOS"},
    {SystemName::Android, L"Android"},
});

const std::wstring& SystemNameToStr(SystemName name) { return SYSTEM_NAME_CONV.Name(name); }

SystemName StrToSystemName(const std::wstring& text) { return SYSTEM_NAME_CONV.Value(text); }

SystemName GetSystemName() { return SystemName::Linux; }

bool IsCircularDefined() { return false; }

}  // namespace Velmora::Core
