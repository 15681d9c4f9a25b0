#pragma once
// An abonent's role in a group or conference, and which roles suppress or
// are suppressed by others.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class IntercomRole : std::uint32_t {
  Default = 0,
  Master = 1,
  Program = 2,
  ReplicationMaster = 3,
  TelephoneHybridAir = 4,
  Assistant = 5,
  Reporter = 6,
  InGroupSource = 7,
  InGroupDestination = 8,
  InGroupExternal = 9,
  InGroupOut = 10,
  InGroupMaster = 11,
};

extern const cmn::EnumConvert<IntercomRole> IntercomRoleConvertor;

// The empty text for a value outside the table.
std::wstring IntercomRoleToStr(IntercomRole role);
// Default for a text outside the table. The retired name "InGroupReturn"
// still reads as InGroupExternal; it is never written.
IntercomRole StrToIntercomRole(const std::wstring& text);
std::optional<IntercomRole> StrToIntercomRoleOpt(const std::wstring& text);

std::uint32_t IntercomRoleToIndex(IntercomRole role);
// No range check.
IntercomRole IntercomRoleFromIndex(std::uint32_t index);

bool IsDefaultRole(IntercomRole role);
// Assistant or Reporter.
bool IsNeutralRole(IntercomRole role);
// Program, TelephoneHybridAir and the in-group roles but InGroupMaster.
bool IsSuppressedRole(IntercomRole role);
// Master or InGroupMaster.
bool IsSuppressingRole(IntercomRole role);

}  // namespace VelmoraCommon
