/*
 * Converts roles to and from text and index, and sorts them into classes. StrToIntercomRole reads
 * through StrToIntercomRoleOpt, so both accept the same texts. The default, neutral, suppressed
 * and suppressing classes do not overlap, and ReplicationMaster belongs to none of them.
 */
#include "intercom/common/role.h"

namespace VelmoraCommon {

const cmn::EnumConvert<IntercomRole> IntercomRoleConvertor({
    {IntercomRole::Default, L"Default"},
    {IntercomRole::Master, L"Master"},
    {IntercomRole::Program, L"Program"},
    {IntercomRole::ReplicationMaster, L"ReplicationMaster"},
    {IntercomRole::TelephoneHybridAir, L"TelephoneHybridAir"},
    {IntercomRole::Assistant, L"Assistant"},
    {IntercomRole::Reporter, L"Reporter"},
    {IntercomRole::InGroupSource, L"InGroupSource"},
    {IntercomRole::InGroupDestination, L"InGroupDestination"},
    {IntercomRole::InGroupExternal, L"InGroupExternal"},
    {IntercomRole::InGroupOut, L"InGroupOut"},
    {IntercomRole::InGroupMaster, L"InGroupMaster"},
});

std::wstring IntercomRoleToStr(IntercomRole role) { return IntercomRoleConvertor.Name(role); }

IntercomRole StrToIntercomRole(const std::wstring& text) {
  return StrToIntercomRoleOpt(text).value_or(IntercomRole::Default);
}

std::optional<IntercomRole> StrToIntercomRoleOpt(const std::wstring& text) {
  // The table has no row for this text, so it is matched before the lookup; writing the result
  // back gives "InGroupExternal".
  if (text == L"InGroupReturn") return IntercomRole::InGroupExternal;
  return IntercomRoleConvertor.Find(text);
}

std::uint32_t IntercomRoleToIndex(IntercomRole role) { return static_cast<std::uint32_t>(role); }

// An index such as 12 yields a role outside the enum: its text is empty and the four class
// predicates all answer false.
IntercomRole IntercomRoleFromIndex(std::uint32_t index) { return static_cast<IntercomRole>(index); }

bool IsDefaultRole(IntercomRole role) { return role == IntercomRole::Default; }

bool IsNeutralRole(IntercomRole role) {
  return role == IntercomRole::Assistant || role == IntercomRole::Reporter;
}

// A role added to the enum counts as not suppressed until it gets a case here.
bool IsSuppressedRole(IntercomRole role) {
  switch (role) {
    case IntercomRole::Program:
    case IntercomRole::TelephoneHybridAir:
    case IntercomRole::InGroupSource:
    case IntercomRole::InGroupDestination:
    case IntercomRole::InGroupExternal:
    case IntercomRole::InGroupOut:
      return true;
    default:
      return false;
  }
}

bool IsSuppressingRole(IntercomRole role) {
  return role == IntercomRole::Master || role == IntercomRole::InGroupMaster;
}

}  // namespace VelmoraCommon
