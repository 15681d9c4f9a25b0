/*
 * Holds the descriptive data of an element in three stores: plain fields, predefined attributes
 * with lists of values, and a map of extra properties under free names. Get and Set find the store
 * by name; the JSON and database readers fill the fields directly and begin with Clear, so each
 * read starts from blank fields and attributes. Attributes come into being on first write and are
 * looked up without creating them on a read. The JSON writer adds to an element object that
 * already has its "FONO_INFO", so whatever writes that member has to run first. The property names
 * are a table shared by all records, built and dropped by the library's start-up and end.
 */
#include "mediafiles/elements/media_metadata.h"

#include <atomic>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "base/fs/paths.h"
#include "base/json/json_value.h"
#include "base/text/text.h"
#include "media/format/library_modules.h"
#include "mediafiles/elements/json_helpers.h"
#include "mediafiles/internal/json_keys.h"

namespace media {
namespace {

// These keys are the stored JSON form, read and written through the same constants. Changing the
// text of one makes values saved under the old key read back as their defaults.
constexpr wchar_t kvnm_FONO_STRING_INFO[] = L"FONO_STRING_INFO";
constexpr wchar_t kvnm_MediaMetadata[] = L"MediaMetadata";
constexpr wchar_t kvnm_Album[] = L"Album";
constexpr wchar_t kvnm_Comment[] = L"Comment";
constexpr wchar_t kvnm_DbName[] = L"DbName";
constexpr wchar_t kvnm_Genre[] = L"Genre";
constexpr wchar_t kvnm_AlbumArtist[] = L"AlbumArtist";
constexpr wchar_t kvnm_Title[] = L"Title";
constexpr wchar_t kvnm_CreateDT[] = L"CreateDT";
constexpr wchar_t kvnm_ModifyDT[] = L"ModifyDT";
constexpr wchar_t kvnm_Year[] = L"Year";
constexpr wchar_t kvnm_EndCode[] = L"EndCode";
constexpr wchar_t kvnm_Archive[] = L"Archive";
constexpr wchar_t kvnm_FirstReportLine[] = L"FirstReportLine";
constexpr wchar_t kvnm_LastReportLine[] = L"LastReportLine";
constexpr wchar_t kvnm_NextPlayTime[] = L"NextPlayTime";

// Properties reached by name, in the order of the name table.
enum class Prop {
  Album,
  Artist,
  Author,
  Category,
  Comment,
  DbName,
  Name,
  AlbumArtist,
  Title,
  Genre
};
// The index in this table is the value of Prop, because PropOf casts one to the other: L"Comment"
// stands at index 4 and Prop::Comment is 4. A new property needs its place in both lists and a
// case in both Get and Set.
constexpr std::wstring_view kPropNames[] = {L"Album",   L"Artist", L"Author", L"Category",
                                            L"Comment", L"DbName", L"Name",   L"AlbumArtist",
                                            L"Title",   L"Genre"};
constexpr std::size_t kPropCount = std::size(kPropNames);

// The match is exact, case included, so "album" is not Album and ends up among the extra
// properties.
std::optional<Prop> PropOf(std::wstring_view name) {
  for (std::size_t i = 0; i < kPropCount; ++i)
    if (kPropNames[i] == name) return static_cast<Prop>(i);
  return std::nullopt;
}

// The property names and the empty text that ends them, from the library's
// start-up to its end; records keep the library up while they live.
constinit std::atomic<std::wstring*> metadata_prop_names_table{nullptr};

// The new table is complete before the exchange publishes it. The exchange hands back the table it
// replaces, which is deleted here; on the first run that is null, and deleting null does nothing.
// Ten names make eleven strings, the last left empty as the end mark.
void BuildPropNames() {
  auto* table = new std::wstring[kPropCount + 1];
  for (std::size_t i = 0; i < kPropCount; ++i) table[i] = kPropNames[i];
  delete[] metadata_prop_names_table.exchange(table, std::memory_order_acq_rel);
}

// After this GetPropNames answers null, and a pointer it gave out earlier is dangling.
void DropPropNames() {
  delete[] metadata_prop_names_table.exchange(nullptr, std::memory_order_acq_rel);
}

// See media_elem_type.cpp: the unit of the records installs their step.
[[maybe_unused]] const bool propNamesInstalled =
    (impl::InstallElementModelModule(impl::ElementModelModule::MediaMetadata,
                                     {BuildPropNames, DropPropNames}),
     true);

// Plural names are the attributes' own; the singular ones are read only.
const wchar_t* SingularKey(PredefinedAttribute attribute) {
  switch (attribute) {
    case PredefinedAttribute::Categories:
      return L"Category";
    case PredefinedAttribute::Artists:
      return L"Artist";
    case PredefinedAttribute::Authors:
      return L"Author";
  }
  return L"";
}

// Read and written in this order.
constexpr PredefinedAttribute kAttributes[] = {
    PredefinedAttribute::Artists, PredefinedAttribute::Authors, PredefinedAttribute::Categories};

std::wstring TextOf(const JSON::Value& v, std::wstring_view key) {
  return v.TryGet<std::wstring>(key, std::wstring());
}

// Column text is taken as UTF-8 and converted to the wide text the fields hold.
std::wstring TextOf(IDbMediaElemLoader& loader, const char* column) {
  return text::UTF8_UTF16(loader.GetText(column, std::string()));
}

}  // namespace

// A null pointer is accepted and gives a record; only a value that is present and not an object
// gives an empty result.
std::unique_ptr<MediaMetadata> MediaMetadata::Create(const JSON::Value* json) {
  if (json != nullptr && json->Type() != JSON::ObjectType_Object) return nullptr;
  return std::make_unique<MediaMetadata>();
}

std::unique_ptr<IMediaMetadata> MediaMetadata::Clone() const {
  return std::make_unique<MediaMetadata>(*this);
}

// The fixed names are tried first and the extra properties after them. An unknown name answers the
// empty text, so a caller cannot tell it from a property that is set but empty.
std::wstring MediaMetadata::Get(const std::wstring& name) const {
  if (std::optional<Prop> prop = PropOf(name)) {
    switch (*prop) {
      case Prop::Album:
        return album_;
      case Prop::Artist:
        return GetArtist();
      case Prop::Author:
        return GetAuthor();
      case Prop::Category:
        return GetCategory();
      case Prop::Comment:
        return comment_;
      case Prop::DbName:
        return dbName_;
      case Prop::Name:
        return name_;
      case Prop::AlbumArtist:
        return albumArtist_;
      case Prop::Title:
        return title_;
      case Prop::Genre:
        return genre_;
    }
  }
  auto it = extraProps_.find(name);
  return it == extraProps_.end() ? std::wstring() : it->second;
}

std::wstring MediaMetadata::Get(const wchar_t* name) const { return Get(std::wstring(name)); }

std::wstring MediaMetadata::GetArtist() const {
  return GetPredefinedAttrValue(PredefinedAttribute::Artists);
}
std::wstring MediaMetadata::GetAuthor() const {
  return GetPredefinedAttrValue(PredefinedAttribute::Authors);
}
std::wstring MediaMetadata::GetCategory() const {
  return GetPredefinedAttrValue(PredefinedAttribute::Categories);
}

// For a plain field or an extra property the new text replaces the old, and an empty text blanks
// it. Artist, Author and Category differ: their text is added to the values already held, and an
// empty text changes nothing.
void MediaMetadata::Set(const std::wstring& name, const std::wstring& value) {
  std::optional<Prop> prop = PropOf(name);
  if (!prop) {
    extraProps_[name] = value;
    return;
  }
  switch (*prop) {
    case Prop::Album:
      album_ = value;
      break;
    case Prop::Artist:
      SetArtist(value);
      break;
    case Prop::Author:
      SetAuthor(value);
      break;
    case Prop::Category:
      SetCategory(value);
      break;
    case Prop::Comment:
      comment_ = value;
      break;
    case Prop::DbName:
      dbName_ = value;
      break;
    case Prop::Name:
      name_ = value;
      break;
    case Prop::AlbumArtist:
      albumArtist_ = value;
      break;
    case Prop::Title:
      title_ = value;
      break;
    case Prop::Genre:
      genre_ = value;
      break;
  }
}

void MediaMetadata::Set(const wchar_t* name, const std::wstring& value) {
  Set(std::wstring(name), value);
}

void MediaMetadata::SetArtist(const std::wstring& text) {
  SetPredefinedAttrValue(PredefinedAttribute::Artists, PhonoElemType::Undefined, text);
}
void MediaMetadata::SetAuthor(const std::wstring& text) {
  SetPredefinedAttrValue(PredefinedAttribute::Authors, PhonoElemType::Undefined, text);
}
void MediaMetadata::SetCategory(const std::wstring& text) {
  SetPredefinedAttrValue(PredefinedAttribute::Categories, PhonoElemType::Undefined, text);
}

// The map slot is created empty by the lookup and filled at once, so no null pointer stays behind
// for the readers, which dereference what they find. The reference belongs to the map's entry and
// must not be kept across Clear.
UserAttribute& MediaMetadata::Attribute(PredefinedAttribute attribute) {
  UserAttributePtr& held = predefinedAttrs_[static_cast<std::uint32_t>(attribute)];
  if (!held)
    held = CreateUserAttribute(static_cast<std::uint32_t>(attribute),
                               PredefinedAttributeToString(attribute));
  return *held;
}

void MediaMetadata::SetPredefinedAttrValue(PredefinedAttribute attribute, PhonoElemType type,
                                           const std::wstring& text) {
  // Returning before Attribute is called keeps an empty text from creating an attribute without
  // values.
  if (text.empty()) return;
  UserAttribute& held = Attribute(attribute);
  // The text is a list parted by semicolons: "A;B" adds the two values A and B, both with the
  // given type. GetPredefinedAttrValue joins with the same character.
  for (const std::wstring& name : fs::SplitPath(text, L';'))
    held.AddValue(CreateUserAttributeValue(0, name, type));
}

std::wstring MediaMetadata::GetPredefinedAttrValue(PredefinedAttribute attribute) const {
  auto it = predefinedAttrs_.find(static_cast<std::uint32_t>(attribute));
  if (it == predefinedAttrs_.end()) return std::wstring();
  std::wstring joined;
  // A flag is used instead of testing whether the joined text is empty, so an empty first name
  // keeps its place: the names "" and "B" give ";B", not "B".
  bool first = true;
  for (const UserAttributeValuePtr& value : it->second->GetValues()) {
    if (!first) joined += L';';
    joined += value->GetName();
    first = false;
  }
  return joined;
}

void MediaMetadata::AddPredefinedAttrValue(PredefinedAttribute attribute,
                                           UserAttributeValuePtr value) {
  // The pointer is tested before Attribute runs, so an empty one neither creates the attribute nor
  // reaches its list.
  if (value) Attribute(attribute).AddValue(std::move(value));
}

void MediaMetadata::PredefinedAttrValueToJson(PredefinedAttribute attribute,
                                              JSON::Value& stringInfo) const {
  auto it = predefinedAttrs_.find(static_cast<std::uint32_t>(attribute));
  if (it == predefinedAttrs_.end()) return;
  const std::vector<UserAttributeValuePtr> values = it->second->GetValues();
  // An attribute without values gets no member at all, the same as one never created.
  if (values.empty()) return;
  JSON::Value out;
  WriteOneOrMany(out, values.size(),
                 [&values](std::size_t i, JSON::Value& item) { values[i]->GetToJson(item); });
  stringInfo[PredefinedAttributeToString(attribute)] = std::move(out);
}

// The plural member wins whenever it is present, even with nothing in it; the singular text is
// consulted only when the plural is absent. The singular form is split at semicolons, while the
// plural form carries each value as its own item.
void MediaMetadata::PredefinedAttrValueFromJson(PredefinedAttribute attribute, PhonoElemType type,
                                                const JSON::Value& stringInfo) {
  const JSON::Value* plural = stringInfo.Find(PredefinedAttributeToString(attribute));
  if (plural == nullptr) {
    SetPredefinedAttrValue(attribute, type, TextOf(stringInfo, SingularKey(attribute)));
    return;
  }
  UserAttribute& held = Attribute(attribute);
  ComplexJsonEnumerator(*plural, [&held, type](const JSON::Value& item) {
    UserAttributeValuePtr value = CreateUserAttributeValue(item);
    // The element's type overrides any type the item itself brought along.
    value->SetType(type);
    held.AddValue(std::move(value));
  });
}

void MediaMetadata::GetToJson(JSON::Value& json) const {
  const JSON::Value* fonoInfo = json.Find(impl::kvnm_FONO_INFO);
  // Without an object under "FONO_INFO" nothing is written, the extra properties included, and the
  // caller is not told.
  if (fonoInfo == nullptr || fonoInfo->Type() != JSON::ObjectType_Object) return;
  JSON::Value& info = json[impl::kvnm_FONO_INFO][kvnm_FONO_STRING_INFO];
  // Emptying the member first removes what an earlier write left. Attributes without values are
  // skipped below, so their old members would otherwise survive.
  info.Clear();
  info.SetTypeObject();
  for (PredefinedAttribute attribute : kAttributes) PredefinedAttrValueToJson(attribute, info);
  info[kvnm_Album] = album_;
  info[kvnm_Comment] = comment_;
  info[kvnm_DbName] = dbName_;
  info[impl::kvnm_Name] = name_;
  info[kvnm_Genre] = genre_;
  info[kvnm_AlbumArtist] = albumArtist_;
  info[kvnm_Title] = title_;
  info[kvnm_CreateDT] = dateCreation_;
  info[kvnm_ModifyDT] = modifyDt_;
  info[kvnm_Year] = year_;
  info[kvnm_EndCode] = endCode_;
  // Stored as a number; the reader takes any value other than 0 as true.
  info[kvnm_Archive] = archive_ ? 1u : 0u;
  info[kvnm_FirstReportLine] = firstReportLine_;
  info[kvnm_LastReportLine] = lastReportLine_;
  info[kvnm_NextPlayTime] = nextPlayTime_;

  // Extra properties are written only into a storage member that already exists; it is not created
  // here. That object is not emptied, so names written earlier and not held now remain.
  if (json.Find(impl::kvnm_ValStorage) == nullptr) return;
  JSON::Value& extra = json[impl::kvnm_ValStorage][kvnm_MediaMetadata];
  extra.SetTypeObject();
  for (const auto& [name, text] : extraProps_) extra[name] = text;
}

// A missing "FONO_INFO" or "FONO_STRING_INFO" counts as success with nothing to read, while one of
// the wrong kind answers false. Clear has run by then, so the previous fields are gone in either
// case.
bool MediaMetadata::SetFromJson(const JSON::Value& json) {
  Clear();
  const JSON::Value* fonoInfo = json.Find(impl::kvnm_FONO_INFO);
  if (fonoInfo == nullptr) return true;
  if (fonoInfo->Type() != JSON::ObjectType_Object) return false;
  const JSON::Value* info = fonoInfo->Find(kvnm_FONO_STRING_INFO);
  if (info == nullptr) return true;
  if (info->Type() != JSON::ObjectType_Object) return false;

  // The type stands in the element's object, not in the string info, and is given to every
  // attribute value read below.
  const auto type = static_cast<PhonoElemType>(json.TryGet<int>(impl::kvnm_Type, 0));
  for (PredefinedAttribute attribute : kAttributes)
    PredefinedAttrValueFromJson(attribute, type, *info);
  album_ = TextOf(*info, kvnm_Album);
  comment_ = TextOf(*info, kvnm_Comment);
  dbName_ = TextOf(*info, kvnm_DbName);
  name_ = TextOf(*info, impl::kvnm_Name);
  genre_ = TextOf(*info, kvnm_Genre);
  albumArtist_ = TextOf(*info, kvnm_AlbumArtist);
  title_ = TextOf(*info, kvnm_Title);
  dateCreation_ = info->TryGet<unsigned long long>(kvnm_CreateDT, 0);
  modifyDt_ = info->TryGet<unsigned long long>(kvnm_ModifyDT, 0);
  year_ = info->TryGet<unsigned int>(kvnm_Year, 0);
  archive_ = info->TryGet<unsigned int>(kvnm_Archive, 0) != 0;
  firstReportLine_ = TextOf(*info, kvnm_FirstReportLine);
  lastReportLine_ = TextOf(*info, kvnm_LastReportLine);
  endCode_ = TextOf(*info, kvnm_EndCode);
  nextPlayTime_ = info->TryGet<unsigned long long>(kvnm_NextPlayTime, 0);

  const JSON::Value* valStorage = json.Find(impl::kvnm_ValStorage);
  if (valStorage == nullptr) return true;
  const JSON::Value* extra = valStorage->Find(kvnm_MediaMetadata);
  if (extra == nullptr) return true;
  extra->EnumSubObjects([this](const std::wstring& name, const JSON::Value& text) {
    extraProps_[name] = static_cast<const std::wstring&>(text);
  });
  return true;
}

// The loader must not be empty, as it is dereferenced unchecked. The genre, title, album artist
// and the predefined attributes are not read from the row and stay blank after Clear.
void MediaMetadata::SetFromDb(DbMediaElemLoaderPtr loader) {
  Clear();
  IDbMediaElemLoader& row = *loader;
  name_ = TextOf(row, "Name");
  album_ = TextOf(row, "Album");
  comment_ = TextOf(row, "Comment");
  // The column is signed and the field unsigned, so a negative number would wrap to a very large
  // one.
  modifyDt_ = static_cast<std::uint64_t>(row.GetInt64("ModifyFT", 0));
  archive_ = row.GetInt("Archive", 0) != 0;
  year_ = static_cast<std::uint32_t>(row.GetInt("SongYear", 0));
  endCode_ = TextOf(row, "EndCode");
  firstReportLine_ = TextOf(row, "FirstReportLine");
  lastReportLine_ = TextOf(row, "LastReportLine");
  // The headline is read from the row and passed on by GetValuesMap; the JSON form does not carry
  // it.
  headline_ = TextOf(row, "Headline");
  nextPlayTime_ = static_cast<std::uint64_t>(row.GetInt64("NextPlayTime", 0));
}

void MediaMetadata::Clear() {
  album_.clear();
  albumArtist_.clear();
  title_.clear();
  comment_.clear();
  dbName_.clear();
  name_.clear();
  genre_.clear();
  modifyDt_ = 0;
  dateCreation_ = 0;
  year_ = 0;
  archive_ = false;
  endCode_.clear();
  firstReportLine_.clear();
  lastReportLine_.clear();
  headline_.clear();
  nextPlayTime_ = 0;
  // The attributes are dropped whole, not just emptied; Attribute makes a new one at the next
  // write.
  predefinedAttrs_.clear();
}

// The caller walks the array up to the empty text and does not own it. Before the library's
// start-up step and after its end the answer is null. The acquire load pairs with the exchange in
// BuildPropNames, so the strings are seen fully built.
const std::wstring* MediaMetadata::GetPropNames() const {
  return metadata_prop_names_table.load(std::memory_order_acquire);
}

// Keys follow the database column names, not the JSON ones: "SongYear" and "ModifyFT" here against
// "Year" and "ModifyDT" there. Numbers become decimal text.
ValuesMap MediaMetadata::GetValuesMap() const {
  ValuesMap map;
  map["Name"] = name_;
  map["Genre"] = genre_;
  map["AlbumArtist"] = albumArtist_;
  map["Title"] = title_;
  map["Album"] = album_;
  map["Comment"] = comment_;
  map["ModifyFT"] = std::to_wstring(modifyDt_);
  map["Archive"] = archive_ ? L"1" : L"0";
  map["SongYear"] = std::to_wstring(year_);
  map["EndCode"] = endCode_;
  map["FirstReportLine"] = firstReportLine_;
  map["LastReportLine"] = lastReportLine_;
  map["Headline"] = headline_;
  // A time of 0 means none is set and goes out as the null marker, while 1500 goes out as "1500".
  // The modification time has no such case, and its 0 is written as "0".
  map["NextPlayTime"] = nextPlayTime_ == 0 ? kValuesMapNull : std::to_wstring(nextPlayTime_);
  return map;
}

IMediaMetadataPtr CreateMediaMetadataObject() { return std::make_shared<MediaMetadata>(); }

// Gives shared ownership where MediaMetadata::Create gives sole ownership, with the same refusal
// of a value that is not an object.
IMediaMetadataPtr CreateMediaMetadataObject(const JSON::Value& json) {
  if (json.Type() != JSON::ObjectType_Object) return nullptr;
  return std::make_shared<MediaMetadata>();
}

}  // namespace media
