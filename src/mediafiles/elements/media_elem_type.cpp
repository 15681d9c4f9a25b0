#include "mediafiles/elements/media_elem_type.h"

#include "media/format/library_modules.h"
#include "media/format/library_name_table.h"

namespace media {

constinit impl::LibraryNameTable<MediaElemType> MediaElemTypeEnumConvertor;
constinit impl::LibraryNameTable<PhonoElemType> PhonoElemTypeEnumConvertor;

namespace {

void BuildTypeNames() {
  MediaElemTypeEnumConvertor.Build({
      {MediaElemType::Invalid, L"Invalid"},
      {MediaElemType::Pause, L"Pause"},
      {MediaElemType::Phono, L"Phono"},
      {MediaElemType::Movie, L"Movie"},
  });
  PhonoElemTypeEnumConvertor.Build({
      {PhonoElemType::Undefined, L"Undefined"},
      {PhonoElemType::Commercials, L"Commercials"},
      {PhonoElemType::Jingles, L"Jingles"},
      {PhonoElemType::Music, L"Music"},
      {PhonoElemType::Program, L"Program"},
      {PhonoElemType::News, L"News"},
  });
}

void DropTypeNames() {
  MediaElemTypeEnumConvertor.Destroy();
  PhonoElemTypeEnumConvertor.Destroy();
}

// The library runs the element step of its start-up through what is
// installed here; a unit that uses the names links this one, and with it
// the installation. Installed after the library came up, the step runs at
// once.
[[maybe_unused]] const bool typeNamesInstalled =
    (impl::InstallElementModelModule(impl::ElementModelModule::MediaElem,
                                     {BuildTypeNames, DropTypeNames}),
     true);

}  // namespace

const std::wstring& MediaElemTypeToName(MediaElemType type) {
  static const std::wstring invalid = L"Invalid";
  return MediaElemTypeEnumConvertor.Name(type, invalid);
}

const std::wstring& PhonoElemTypeToName(PhonoElemType type) {
  static const std::wstring undefined = L"Undefined";
  return PhonoElemTypeEnumConvertor.Name(type, undefined);
}

MediaElemType MediaElemTypeNameToEnum(const std::wstring& name) {
  return MediaElemTypeEnumConvertor.Value(name);
}

PhonoElemType PhonoElemTypeNameToEnum(const std::wstring& name) {
  return PhonoElemTypeEnumConvertor.Value(name);
}

}  // namespace media
