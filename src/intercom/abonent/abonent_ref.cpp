/*
 * Turns abonent types into text and back through one table, and moves a reference, a type plus an
 * identifier, in and out of JSON with the same conversions. Reading falls back to defaults instead
 * of failing, and the ordering lets references serve as sorted keys.
 */
#include "intercom/abonent/abonent_ref.h"

#include "base/json/json_value.h"
#include "intercom/internal/enum_text.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

const cmn::EnumConvertEx<IntercomAbonentTypes> IntercomAbonentTypesConvertor({
    {IntercomAbonentTypes::Abonent, {L"Abonent", L"GatewayChannel"}},
    {IntercomAbonentTypes::Group, {L"Group"}},
});

const std::wstring& IntercomAbonentTypeToStr(IntercomAbonentTypes type) {
  return IntercomAbonentTypesConvertor.Name(type);
}

bool IsAbonentTypeGroup(IntercomAbonentTypes type) { return type == IntercomAbonentTypes::Group; }

IntercomAbonentTypes StrToIntercomAbonentType(const std::wstring_view& text) {
  return IntercomAbonentTypesConvertor.Value(text);
}

std::optional<IntercomAbonentTypes> StrOptToIntercomAbonentTypeOpt(
    const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(IntercomAbonentTypesConvertor, text);
}

void IntercomAbonentRef::Clear() {
  Type = IntercomAbonentTypes::Abonent;
  Id.clear();
}

void IntercomAbonentRef::GetToJson(JSON::Value& out) const {
  out.Clear();
  out[L"Type"] = IntercomAbonentTypeToStr(Type);
  out[L"Id"] = Id;
}

bool IntercomAbonentRef::SetFromJson(const JSON::Value& in) {
  static const std::wstring abonent = L"Abonent";
  // Two fallbacks meet here: a missing member supplies the text "Abonent", and a text the table
  // does not know is turned into Abonent by the conversion itself.
  Type = StrToIntercomAbonentType(intercom::detail::TextOr(in, L"Type", abonent));
  Id = intercom::detail::TextOr(in, L"Id", intercom::detail::EmptyText());
  return true;
}

bool IntercomAbonentRef::operator<(const IntercomAbonentRef& other) const {
  // The type decides first, as a number, so {Abonent, "9"} sorts before {Group, "1"} whatever the
  // identifiers are.
  if (Type != other.Type)
    return static_cast<std::uint32_t>(Type) < static_cast<std::uint32_t>(other.Type);
  return intercom::detail::CompareWide(Id, other.Id) < 0;
}

}  // namespace VelmoraCommon
