#include "mediafiles/elements/fade_type.h"

#include <optional>

#include "base/json/json_value.h"
#include "media/format/library_modules.h"
#include "media/format/library_name_table.h"

namespace media {

constinit impl::LibraryNameTable<FadeType> FadeTypeEnumConvertor;

namespace {

void BuildFadeTypeNames() {
  FadeTypeEnumConvertor.Build({
      {FadeType::None, L"None"},
      {FadeType::Linear, L"Linear"},
      {FadeType::DBLinear, L"DBLinear"},
  });
}

void DropFadeTypeNames() { FadeTypeEnumConvertor.Destroy(); }

// See media_elem_type.cpp: the unit that holds the names installs their step.
[[maybe_unused]] const bool fadeTypeNamesInstalled =
    (impl::InstallElementModelModule(impl::ElementModelModule::GainType,
                                     {BuildFadeTypeNames, DropFadeTypeNames}),
     true);

}  // namespace

const std::wstring& FadeTypeToName(FadeType type) {
  static const std::wstring none = L"None";
  return FadeTypeEnumConvertor.Name(type, none);
}

FadeType FadeTypeNameToEnum(const std::wstring& name) { return FadeTypeEnumConvertor.Value(name); }

FadeType FadeTypeFromCode(std::int32_t code) {
  switch (code) {
    case 0:
      return FadeType::Linear;
    case 1:
      return FadeType::DBLinear;
    default:
      return FadeType::None;
  }
}

FadeType FadeTypeFromJson(const JSON::Value& object, std::wstring_view key) {
  if (const std::optional<int> code = object.TryGetOpt<int>(key)) return FadeTypeFromCode(*code);
  // The writers store None as 4294967295 (its code minus 1 in 32 bits): a
  // code is its 32 bits, so that what was written reads back.
  if (const std::optional<unsigned> bits = object.TryGetOpt<unsigned>(key))
    return FadeTypeFromCode(static_cast<std::int32_t>(*bits));
  return FadeType::Linear;
}

std::uint32_t FadeTypeToCode(FadeType type) { return static_cast<std::uint32_t>(type) - 1u; }

}  // namespace media
