/*
 * Converts a custom attribute, with its titles per language, to and from JSON. One table
 * translates the languages both ways, and reading uses its optional lookup so that an unfamiliar
 * language is skipped instead of failing the whole attribute.
 */
#include "intercom/settings/custom_attribute.h"

#include "base/json/json_value.h"
#include "intercom/internal/enum_text.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

// Title keys are written and recognised through this table, so a new language needs an entry here
// to be read back.
const cmn::EnumConvert<Language> LANG_CONV({
    {Language::en, L"en"},
    {Language::ru, L"ru"},
});

const std::wstring& LanguageToString(Language language) { return LANG_CONV.Name(language); }

Language StringToLanguage(const std::wstring& text) { return LANG_CONV.Value(text); }

std::optional<Language> StringToLanguageOpt(const std::wstring& text) {
  return LANG_CONV.Find(text);
}

std::optional<Language> StringOptToLanguageOpt(const std::optional<std::wstring>& text) {
  return intercom::detail::FindOpt(LANG_CONV, text);
}

void CustomAttribute::GetToJson(JSON::Value& out) const {
  out[L"Id"] = Id;
  out[L"EnableFilter"] = EnableFilter;
  out[L"EnableForDevices"] = EnableForDevices;
  out[L"EnableForAbonents"] = EnableForAbonents;
  out[L"EnableForGroups"] = EnableForGroups;
  JSON::Value& titles = out[L"Titles"];
  // Set explicitly so that an attribute without titles still writes an object under this key.
  titles.SetTypeObject();
  for (const auto& [language, title] : Titles) titles[LanguageToString(language)] = title;
}

bool CustomAttribute::SetFromJson(const JSON::Value& in) {
  // Must precede the early return below, or titles from an earlier read would survive input that
  // has none.
  Titles.clear();
  Id = intercom::detail::TextOr(in, L"Id", intercom::detail::EmptyText());
  EnableFilter = in.TryGet(L"EnableFilter", false);
  EnableForDevices = in.TryGet(L"EnableForDevices", false);
  EnableForAbonents = in.TryGet(L"EnableForAbonents", false);
  EnableForGroups = in.TryGet(L"EnableForGroups", false);
  const JSON::Value* titles = in.Find(L"Titles");
  if (titles == nullptr || titles->Type() != JSON::ObjectType_Object) return true;
  titles->EnumSubObjects([this](const std::wstring& name, const JSON::Value& title) {
    const std::optional<Language> language = StringToLanguageOpt(name);
    // Drops single entries, not the set: {"en": "Door", "ru": 5} keeps the English title and skips
    // the number.
    if (language && title.Type() == JSON::ObjectType_String)
      Titles[*language] = static_cast<const std::wstring&>(title);
  });
  return true;
}

}  // namespace VelmoraCommon
