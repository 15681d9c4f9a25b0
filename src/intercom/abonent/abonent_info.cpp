/*
 * Turns abonent records into JSON objects and back, and puts IntercomAbonentInfo in a total order.
 * Enums travel as text through the name tables, so a value survives a round trip only if its text
 * reads back as the same value. Reading fills gaps with fallbacks, and only the reference can make
 * it fail.
 */
#include "intercom/abonent/abonent_info.h"

#include <cstdint>

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::MemberAt;
using intercom::detail::TextOr;

namespace {

// The cast makes a negative enumerator compare as a large number: -1 becomes 4294967295 and sorts
// last.
template <class E>
std::uint32_t Code(E value) {
  return static_cast<std::uint32_t>(value);
}

// -1, 0 or 1 for two optionals: an empty one first, filled ones by number.
template <class E>
int CompareOptional(const std::optional<E>& a, const std::optional<E>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? 1 : -1;
  // Both are filled or both empty by now, so testing `a` alone is enough before reading either
  // value.
  if (!a || *a == *b) return 0;
  return Code(*a) < Code(*b) ? -1 : 1;
}

}  // namespace

void IntercomAbonentInfo::Clear() { *this = IntercomAbonentInfo(); }

void IntercomAbonentInfo::GetToJson(JSON::Value& out) const {
  Ref.GetToJson(out[L"Ref"]);
  out[L"Name"] = Name;
  out[L"CellType"] = IntercomAbonentCellTypeToStr(CellType);
  out[L"Caps"] = IntercomPartnerCapsToStr(Caps);
  out[L"DevType"] = Velmora::Core::DeviceTypeToStr(DevType);
  // An empty optional writes no key, which SetFromJson reads back as empty.
  if (SipStatus) out[L"SipStatus"] = SipStatus2Str(*SipStatus);
  if (DesktopSystemName)
    out[L"DesktopSystemName"] = Velmora::Core::SystemNameToStr(*DesktopSystemName);
}

bool IntercomAbonentInfo::SetFromJson(const JSON::Value& in) {
  static const std::wstring regular = L"Regular";
  static const std::wstring withoutControl = L"WithoutControl";
  static const std::wstring none = L"None";
  const JSON::Value* ref = in.Find(L"Ref");
  // The reference comes first, so a failure here returns before the other members are touched.
  if (ref == nullptr || !Ref.SetFromJson(*ref)) return false;
  Name = TextOr(in, L"Name", EmptyText());
  CellType = StrToIntercomAbonentCellType(TextOr(in, L"CellType", regular));
  Caps = StrToIntercomPartnerCaps(TextOr(in, L"Caps", withoutControl));
  DevType = Velmora::Core::StrToDeviceType(TextOr(in, L"DevType", none));
  // Resetting first keeps a value from an earlier read from surviving when the key is missing or
  // not a string.
  SipStatus.reset();
  if (const JSON::Value* m = MemberAt(in, L"SipStatus"); m && m->Type() == JSON::ObjectType_String)
    SipStatus = Str2SipStatus(static_cast<const std::wstring&>(*m));
  DesktopSystemName.reset();
  if (const JSON::Value* m = MemberAt(in, L"DesktopSystemName");
      m && m->Type() == JSON::ObjectType_String)
    DesktopSystemName = Velmora::Core::StrToSystemName(static_cast<const std::wstring&>(*m));
  return true;
}

// Each key decides only when all keys before it are equal. A member added to the struct also joins
// the defaulted operator==, so it needs a step here, or two unequal records would rank as
// equivalent and an ordered set would keep just one.
bool IntercomAbonentInfo::operator<(const IntercomAbonentInfo& other) const {
  if (Caps != other.Caps) return Code(Caps) < Code(other.Caps);
  if (CellType != other.CellType) return Code(CellType) < Code(other.CellType);
  if (const int byName = intercom::detail::CompareWide(Name, other.Name); byName != 0)
    return byName < 0;
  if (DevType != other.DevType) return Code(DevType) < Code(other.DevType);
  if (const int bySip = CompareOptional(SipStatus, other.SipStatus); bySip != 0) return bySip < 0;
  if (const int bySystem = CompareOptional(DesktopSystemName, other.DesktopSystemName);
      bySystem != 0)
    return bySystem < 0;
  return Ref < other.Ref;
}

void SipAbonentInfo::GetToJson(JSON::Value& out) const {
  out[L"DeviceId"] = DeviceId;
  out[L"AbonentId"] = AbonentId;
  out[L"Title"] = Title;
  out[L"Status"] = SipStatus2Str(Status);
}

// No key is required, so an empty object also reads as a record, with empty texts.
bool SipAbonentInfo::SetFromJson(const JSON::Value& in) {
  DeviceId = TextOr(in, L"DeviceId", EmptyText());
  AbonentId = TextOr(in, L"AbonentId", EmptyText());
  Title = TextOr(in, L"Title", EmptyText());
  // The fallback is whatever the text of the first status reads back as.
  Status = Str2SipStatus(TextOr(in, L"Status", SipStatus2Str(SipStatus::Disabled)));
  return true;
}

}  // namespace VelmoraCommon
