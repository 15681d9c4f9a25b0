#pragma once
// The role of a device in a trunk between two intercom systems, and how the
// trunk works.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class TrunkRole : std::uint32_t { Master = 0, Partner = 1, Unknown = 2 };

enum class TrunkOperationMode : std::uint32_t { Conference = 0, Proxy = 1 };

extern const cmn::EnumConvert<TrunkRole> TrunkRoleEnumConvertor;
extern const cmn::EnumConvert<TrunkOperationMode> TrunkOperationModeEnumConvertor;

// The empty text for a value outside the table.
const std::wstring& ToWstring(TrunkRole role);
// Master for a text outside the table.
TrunkRole ToTrunkRole(const std::wstring& text);
std::optional<TrunkRole> ToTrunkRoleOpt(const std::wstring& text);
std::optional<TrunkRole> OptToTrunkRoleOpt(const std::optional<std::wstring>& text);

// Partner for Master; Master for any other role, Unknown included.
TrunkRole GetTrunkOppositeRole(TrunkRole role);
// "X" for Master, "Y" for Partner, the empty text for any other role.
std::wstring GetTrunkSideSuffix(TrunkRole role);
// `id` without its last two characters (the side suffix); an `id` shorter
// than two characters whole.
std::wstring GetTrunkIdWithoutSuffix(const std::wstring& id);

const std::wstring& ToWstring(TrunkOperationMode mode);
// Conference for a text outside the table.
TrunkOperationMode ToTrunkOperationMode(const std::wstring& text);
std::optional<TrunkOperationMode> ToTrunkOperationModeOpt(const std::wstring& text);
std::optional<TrunkOperationMode> OptToTrunkOperationModeOpt(
    const std::optional<std::wstring>& text);

}  // namespace VelmoraCommon
