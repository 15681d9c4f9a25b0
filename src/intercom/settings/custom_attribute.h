#pragma once
// The definition of a custom attribute: its identifier, where it applies,
// whether it filters, and its titles in the two languages.
// Thread contract: value type; one thread per object (the table is
// read-only after start-up).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

enum class Language : std::uint32_t { en = 0, ru = 1 };

extern const cmn::EnumConvert<Language> LANG_CONV;

// The empty text for a value outside the table.
const std::wstring& LanguageToString(Language language);
// en for a text outside the table.
Language StringToLanguage(const std::wstring& text);
// Nothing for a text outside the table (or an absent one).
std::optional<Language> StringToLanguageOpt(const std::wstring& text);
std::optional<Language> StringOptToLanguageOpt(const std::optional<std::wstring>& text);

struct CustomAttribute {
  std::wstring Id;
  bool EnableFilter = false;
  bool EnableForDevices = false;
  bool EnableForAbonents = false;
  bool EnableForGroups = false;
  std::map<Language, std::wstring> Titles;

  // Writes the five keys and "Titles" (an object, also when there is no
  // title), each title under its language's name.
  void GetToJson(JSON::Value& out) const;
  // Empties the titles, reads the identifier and the flags (defaults for
  // missing or mistyped keys), then takes the text titles of known
  // languages from the object "Titles". Throws JSON::Exception when `in` is
  // no object, after the identifier and flags took their defaults. Always
  // true when it returns.
  bool SetFromJson(const JSON::Value& in);

  void ToJson(JSON::Value& out) const { GetToJson(out); }
  bool FromJson(const JSON::Value& in) { return SetFromJson(in); }
};

}  // namespace VelmoraCommon
