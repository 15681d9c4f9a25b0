/*
 * Maps media types to names and back, and reads and writes the type in JSON. The module functions
 * at the end build and destroy the one name table that the lookups share.
 */
#include "media/format/media_format.h"

#include "base/json/json_value.h"
#include "media/format/library_name_table.h"
#include "media/internal/modules.h"

namespace media {

// constinit sets the null table pointer before any constructor of a static object runs, so no late
// construction can wipe a table that a static library user has already built.
constinit impl::LibraryNameTable<MediaType> MediaTypeStringConvertor;

namespace {
constexpr wchar_t kvnm_MediaType[] = L"MediaType";
}  // namespace

const std::wstring& MediaTypeToName(MediaType type) {
  // Static, because callers may receive a reference to it.
  static const std::wstring undefined = L"Undefined";
  return MediaTypeStringConvertor.Name(type, undefined);
}

MediaType MediaTypeByName(const std::wstring& name) { return MediaTypeStringConvertor.Value(name); }

void MediaFormat::GetToJson(JSON::Value& v) const {
  v[kvnm_MediaType] = MediaTypeToName(_MediaType);
}

bool MediaFormat::SetFromJson(const JSON::Value& v) { return TypeFromJson(v) == _MediaType; }

MediaType MediaFormat::TypeFromJson(const JSON::Value& v) {
  return MediaTypeByName(v.TryGet<std::wstring>(kvnm_MediaType, L"Undefined"));
}

namespace impl {

void init_module_media_format() {
  MediaTypeStringConvertor.Build({{MediaType::Undefined, L"Undefined"},
                                  {MediaType::Audio, L"Audio"},
                                  {MediaType::Video, L"Video"}});
}

void term_module_media_format() { MediaTypeStringConvertor.Destroy(); }

}  // namespace impl
}  // namespace media
