/*
 * Builds named attributes and their values from JSON, database rows or plain names, and writes
 * them back as JSON. An attribute reads its own identifier and name, then passes the same source
 * to AddValue, which makes new value objects and appends them. Reading into an attribute that
 * already has values therefore lengthens its list instead of replacing it. The Create functions
 * start from a fresh object, so their result holds just what the source or the arguments gave.
 */
#include "mediafiles/elements/user_attribute.h"

#include <algorithm>
#include <utility>

#include "base/fs/paths.h"
#include "base/json/json_value.h"
#include "base/text/enum_convert.h"
#include "base/text/text.h"
#include "mediafiles/elements/json_helpers.h"
#include "mediafiles/internal/json_keys.h"

namespace media {
namespace {

constexpr wchar_t kvnm_Values[] = L"Values";
constexpr wchar_t kvnm_Value[] = L"Value";

// Built on first use and kept to the end of the process: the metadata reads
// the names whether the media library is up or not.
const cmn::EnumConvert<PredefinedAttribute>& PredefinedAttributeNames() {
  // The first caller builds the table; the language guarantees that concurrent first calls build
  // it once.
  static const cmn::EnumConvert<PredefinedAttribute> table({
      {PredefinedAttribute::Categories, L"Categories"},
      {PredefinedAttribute::Artists, L"Artists"},
      {PredefinedAttribute::Authors, L"Authors"},
  });
  return table;
}

}  // namespace

const std::wstring& PredefinedAttributeToString(PredefinedAttribute attribute) {
  return PredefinedAttributeNames().Name(attribute);
}

PredefinedAttribute StringToPredefinedAttributeString(const std::wstring& name) {
  return PredefinedAttributeNames().Value(name);
}

// Identifier and type default to 0 and the name to the empty text. The row holds the name in
// UTF-8, so it is converted before it is stored.
void UserAttributeValue::SetFromDb(DbMediaElemLoaderPtr loader) {
  id_ = static_cast<std::uint32_t>(loader->GetInt("attrib_vals_id", 0));
  name_ = text::UTF8_UTF16(loader->GetText("attrib_vals_name", std::string()));
  type_ = static_cast<PhonoElemType>(loader->GetInt("attrib_vals_type", 0));
}

// Since the type is left out, a value read back from this JSON into a new object has the type
// Undefined.
void UserAttributeValue::GetToJson(JSON::Value& v) const {
  v[impl::kvnm_ID] = id_;
  v[impl::kvnm_Name] = name_;
}

bool UserAttributeValue::SetFromJson(const JSON::Value& v) {
  id_ = v.TryGet<unsigned int>(impl::kvnm_ID, 0);
  name_ = v.TryGet<std::wstring>(impl::kvnm_Name, std::wstring());
  return true;
}

void UserAttribute::AddValue(UserAttributeValuePtr value) {
  // A list with an empty pointer would fail every later writer.
  if (value) values_.push_back(std::move(value));
}

void UserAttribute::AddValue(const std::wstring& name) {
  values_.push_back(std::make_shared<UserAttributeValue>(name));
}

void UserAttribute::AddValue(const JSON::Value& json) {
  // The presence of "Values" decides: once it is found, "Value" is not looked at, even if no item
  // was appended.
  if (const JSON::Value* values = json.Find(kvnm_Values)) {
    ComplexJsonEnumerator(*values, [this](const JSON::Value& item) {
      auto value = std::make_shared<UserAttributeValue>();
      value->SetFromJson(item);
      values_.push_back(std::move(value));
    });
    return;
  }
  // A "Value" of "Rock;Jazz" appends two values, both with identifier 0 and type Undefined.
  for (const std::wstring& name :
       fs::SplitPath(json.TryGet<std::wstring>(kvnm_Value, std::wstring()), L';'))
    AddValue(name);
}

void UserAttribute::AddValue(DbMediaElemLoaderPtr loader) {
  values_.push_back(CreateCategoryFromDb(std::move(loader)));
}

// The search stops at the first match, so a second value of the same name stays. The order of the
// others is kept, and another holder of the removed object can go on using it.
void UserAttribute::RemoveValue(const std::wstring& name) {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&name](const UserAttributeValuePtr& v) { return v->GetName() == name; });
  if (it != values_.end()) values_.erase(it);
}

void UserAttribute::SetFromDb(DbMediaElemLoaderPtr loader) {
  id_ = static_cast<std::uint32_t>(loader->GetInt("attribs_id", 0));
  name_ = text::UTF8_UTF16(loader->GetText("attribs_name", std::string()));
  // This comes last because the loader is given away here; the attribute's own columns must be
  // read before. The value comes from the same row.
  AddValue(std::move(loader));
}

void UserAttribute::GetToJson(JSON::Value& json) const {
  json[impl::kvnm_ID] = id_;
  json[impl::kvnm_Name] = name_;
  if (values_.empty()) return;
  JSON::Value values;
  // The pointers are used without a check. That holds because AddValue refuses an empty pointer
  // and the other ways of adding append objects they have just made.
  WriteOneOrMany(values, values_.size(),
                 [this](std::size_t i, JSON::Value& item) { values_[i]->GetToJson(item); });
  json[kvnm_Values] = std::move(values);
}

bool UserAttribute::SetFromJson(const JSON::Value& json) {
  id_ = json.TryGet<unsigned int>(impl::kvnm_ID, 0);
  name_ = json.TryGet<std::wstring>(impl::kvnm_Name, std::wstring());
  AddValue(json);
  return true;
}

UserAttributePtr CreateUserAttribute(std::uint32_t id, const std::wstring& name) {
  return std::make_shared<UserAttribute>(id, name);
}

UserAttributePtr CreateUserAttribute(const JSON::Value& json) {
  auto attribute = std::make_shared<UserAttribute>();
  attribute->SetFromJson(json);
  return attribute;
}

UserAttributeValuePtr CreateUserAttributeValue(const std::wstring& name) {
  return std::make_shared<UserAttributeValue>(name);
}

UserAttributeValuePtr CreateUserAttributeValue(std::uint32_t id, const std::wstring& name) {
  return std::make_shared<UserAttributeValue>(id, name);
}

UserAttributeValuePtr CreateUserAttributeValue(const std::wstring& name, PhonoElemType type) {
  return std::make_shared<UserAttributeValue>(0, name, type);
}

UserAttributeValuePtr CreateUserAttributeValue(std::uint32_t id, const std::wstring& name,
                                               PhonoElemType type) {
  return std::make_shared<UserAttributeValue>(id, name, type);
}

UserAttributeValuePtr CreateUserAttributeValue(const JSON::Value& json) {
  auto value = std::make_shared<UserAttributeValue>();
  value->SetFromJson(json);
  return value;
}

// A category is an ordinary value with identifier 0; no separate type or mark tells it from other
// values.
UserAttributeValuePtr CreateCategory(const std::wstring& name, PhonoElemType type) {
  return CreateUserAttributeValue(name, type);
}

// UserAttribute::AddValue also goes through here for a row, so a change to how a category is read
// changes how attributes read their values.
UserAttributeValuePtr CreateCategoryFromDb(DbMediaElemLoaderPtr loader) {
  auto value = std::make_shared<UserAttributeValue>();
  value->SetFromDb(std::move(loader));
  return value;
}

}  // namespace media
