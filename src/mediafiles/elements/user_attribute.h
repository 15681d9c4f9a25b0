#pragma once
// User attributes: named lists of values that a catalogue attaches to a media
// item (its categories, artists, authors and any further attribute). A value
// is an identifier, a name and the kind of sound item it belongs to; an
// attribute holds its values by shared pointers, so every holder of one
// value object sees its changes. Both read and write JSON and read database
// rows; one row carries an attribute and one of its values.
//
// JSON of a value: {"ID", "Name"} (the type is not written). JSON of an
// attribute: {"ID", "Name", "Values"}, "Values" one value object or an array
// of them; a reader without "Values" takes "Value", names separated by ";".
// Row columns: "attribs_id", "attribs_name", "attrib_vals_id",
// "attrib_vals_name", "attrib_vals_type".
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediafiles/elements/db_media_elem_loader.h"
#include "mediafiles/elements/media_elem_type.h"

namespace JSON {
class Value;
}

namespace media {

// The three attributes the metadata keeps by number.
enum class PredefinedAttribute : std::uint32_t {
  Categories = 1,
  Artists = 2,
  Authors = 3,
};

// "Categories", "Artists", "Authors"; the empty text for any other value.
// The names exist from start-up on, whether the media library is up or not.
const std::wstring& PredefinedAttributeToString(PredefinedAttribute attribute);
// The value of an exactly equal name (case and length count); 0 otherwise.
PredefinedAttribute StringToPredefinedAttributeString(const std::wstring& name);

class UserAttributeValue {
 public:
  UserAttributeValue() = default;
  explicit UserAttributeValue(const std::wstring& name) : name_(name) {}
  UserAttributeValue(std::uint32_t id, const std::wstring& name,
                     PhonoElemType type = PhonoElemType::Undefined)
      : id_(id), name_(name), type_(type) {}

  std::uint32_t GetId() const { return id_; }
  void SetId(std::uint32_t id) { id_ = id; }
  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  PhonoElemType GetType() const { return type_; }
  void SetType(PhonoElemType type) { type_ = type; }

  // The value columns of the current row.
  void SetFromDb(DbMediaElemLoaderPtr loader);
  // Sets "ID" and "Name" in `v`, which becomes an object when undefined.
  void GetToJson(JSON::Value& v) const;
  // "ID" (0 unless an integer from 0 to 4294967295) and "Name" (empty
  // unless a string); the type stays. Throws nothing; always true.
  bool SetFromJson(const JSON::Value& v);

 private:
  std::uint32_t id_ = 0;
  std::wstring name_;
  PhonoElemType type_ = PhonoElemType::Undefined;
};

using UserAttributeValuePtr = std::shared_ptr<UserAttributeValue>;

class UserAttribute {
 public:
  UserAttribute() = default;
  UserAttribute(std::uint32_t id, const std::wstring& name) : id_(id), name_(name) {}

  std::uint32_t GetId() const { return id_; }
  const std::wstring& GetName() const { return name_; }
  // A copy of the list; the value objects themselves are shared.
  std::vector<UserAttributeValuePtr> GetValues() const { return values_; }

  // Appends the value object itself; an empty pointer adds nothing.
  void AddValue(UserAttributeValuePtr value);
  // Appends a value with identifier 0, the name and type 0.
  void AddValue(const std::wstring& name);
  // Appends the values of "Values" (each item, or the one value), else one
  // value per ";"-separated name of "Value". Throws JSON::Exception when
  // `json` is not an object.
  void AddValue(const JSON::Value& json);
  // Appends the value of the loader's current row.
  void AddValue(DbMediaElemLoaderPtr loader);
  // Removes the first value of exactly that name, if any.
  void RemoveValue(const std::wstring& name);

  // The attribute columns and one value from the current row; values held
  // before stay. Further values come from further rows through AddValue.
  void SetFromDb(DbMediaElemLoaderPtr loader);
  // Sets "ID", "Name" and, when there are values, "Values".
  void GetToJson(JSON::Value& json) const;
  // "ID" and "Name" as for a value, then AddValue(json): values held before
  // stay. Throws JSON::Exception when `json` is not an object (identifier
  // and name already reset).
  bool SetFromJson(const JSON::Value& json);

 private:
  std::uint32_t id_ = 0;
  std::wstring name_;
  std::vector<UserAttributeValuePtr> values_;
};

using UserAttributePtr = std::shared_ptr<UserAttribute>;

UserAttributePtr CreateUserAttribute(std::uint32_t id, const std::wstring& name);
UserAttributePtr CreateUserAttribute(const JSON::Value& json);
UserAttributeValuePtr CreateUserAttributeValue(const std::wstring& name);
UserAttributeValuePtr CreateUserAttributeValue(std::uint32_t id, const std::wstring& name);
UserAttributeValuePtr CreateUserAttributeValue(const std::wstring& name, PhonoElemType type);
UserAttributeValuePtr CreateUserAttributeValue(std::uint32_t id, const std::wstring& name,
                                               PhonoElemType type);
UserAttributeValuePtr CreateUserAttributeValue(const JSON::Value& json);
UserAttributeValuePtr CreateCategory(const std::wstring& name, PhonoElemType type);
UserAttributeValuePtr CreateCategoryFromDb(DbMediaElemLoaderPtr loader);

}  // namespace media
