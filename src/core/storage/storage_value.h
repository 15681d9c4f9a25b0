#pragma once
// Typed values of the key-value store. Every stored object derives from
// Storage::ValueBase and is an instance of Storage::Value<T, &TypeId>, which
// joins a payload record T (default constructor with the type's defaults,
// copy assignment, GetToJson, SetFromJson) to the base. Each value type
// registers a builder under its type id, so that code knowing nothing of
// the type can rebuild a value from its JSON form
// {"key": ..., "type": ..., "value": {...}}.
//
//   inline constexpr wchar_t PointTypeId[] = L"Point";
//   using PointValue = Storage::Value<Point, &PointTypeId>;
//   static PointValue::AutoRegister PointReg;         // in one unit of its own
//   // or, from another library's start-up code:
//   Storage::RegisterValueType<PointValue>();
//
// A stored value is immutable: writers build a new object (Clone,
// CreateNewValue or make_shared) and store it; readers share it.
//
// Thread contract: any thread. The builder registry takes its own lock; a
// value is changed only by the thread that builds it, before it is stored.

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace JSON {
class Value;
}

namespace Storage {

inline constexpr wchar_t json_key_key[] = L"key";
inline constexpr wchar_t json_key_type[] = L"type";
inline constexpr wchar_t json_key_value[] = L"value";

class ValueBase {
 public:
  using Builder = ValueBase* (*)();

  virtual ~ValueBase();
  ValueBase(ValueBase const&) = delete;
  ValueBase& operator=(ValueBase const&) = delete;

  virtual std::wstring const& GetTypeId() const;
  // Permanent values are the ones written to disk.
  virtual bool IsPermanent() const = 0;
  // The payload's JSON form, written into / read from the "value" member.
  virtual void _GetUserJsonValue(JSON::Value& out) const = 0;
  virtual bool _SetUserJsonValue(JSON::Value const& in) = 0;

  // Clears out, then writes "type", "key" (only when key is given) and
  // "value".
  void GetJsonValue(JSON::Value& out, std::wstring const* key) const;
  // The compact UTF-8 text of GetJsonValue; empty when writing fails.
  std::string Serialize(std::wstring const* key) const;
  // Reads a JSON form whose "type" is this value's; "key" is ignored. False
  // for anything else and when the payload refuses its "value".
  bool SetJsonValue(JSON::Value const& in);
  bool Deserialize(std::string const& utf8);

  // A new, caller-owned default value of a registered type; null when no
  // builder is registered. A null typeId throws std::logic_error.
  static ValueBase* CreateNewValue(wchar_t const* typeId);
  // A new value rebuilt from its JSON form (key, when given, receives the
  // "key" member); null when the form names no registered type or does not
  // read.
  static ValueBase* CreateNewValueFromJson(JSON::Value const& in, std::wstring* key);
  static ValueBase* CreateNewValueFromString(std::string const& utf8, std::wstring* key);
  // Parses one complete JSON text; false when it does not parse.
  static bool _StringToJsonValue(std::string const& utf8, JSON::Value& out);

  // A record that names a value without content: only "type" and "key".
  static void GetEmptyJsonValue(JSON::Value& out, std::wstring const& typeId,
                                std::wstring const& key);
  // Reads "type" and "key"; a missing member or one that is not a string
  // gives the empty string.
  static void ExtractEmptyJsonValue(JSON::Value const& in, std::wstring& typeId, std::wstring& key);
  // True when the form has no "value" member.
  static bool IsValueEmpty(JSON::Value const& in);

  // The builder registry by type id. Registering an id again replaces its
  // builder; withdrawing an absent id does nothing. A null typeId throws
  // std::logic_error.
  static void _RegisterValueBuilder(wchar_t const* typeId, Builder builder);
  static void _UnregisterValueBuilder(wchar_t const* typeId);

 protected:
  // typeId must outlive the value: Value<> passes its type's constant.
  explicit ValueBase(std::wstring const& typeId) : typeId_(&typeId) {}

 private:
  std::wstring const* const typeId_;
};

// TypeId is the address of the type's id constant: a wide-character array,
// a wide-string pointer or a std::wstring, with one object in the program
// (inline constexpr in a header): a unit-local constant would make a value
// type of its own in every unit, and Cast refuses the other units' values.
template <class T, auto TypeId, bool permanent = true>
class Value : public ValueBase, public T {
 public:
  using Ptr = std::shared_ptr<Value>;
  using ConstPtr = std::shared_ptr<Value const>;

  // Registers the type's builder for the object's lifetime.
  class AutoRegister {
   public:
    AutoRegister() { ValueBase::_RegisterValueBuilder(TypeIdText().c_str(), &UserValueBuilder); }
    ~AutoRegister() { ValueBase::_UnregisterValueBuilder(TypeIdText().c_str()); }
    AutoRegister(AutoRegister const&) = delete;
    AutoRegister& operator=(AutoRegister const&) = delete;
  };

  Value() : ValueBase(TypeIdText()) {}

  // The type id; built on first use and never destroyed, so values that
  // outlive static destruction keep a valid id.
  static std::wstring const& TypeIdText() {
    static std::wstring const* const text = new std::wstring(*TypeId);
    return *text;
  }

  bool IsPermanent() const override { return permanent; }
  void _GetUserJsonValue(JSON::Value& out) const override { T::GetToJson(out); }
  bool _SetUserJsonValue(JSON::Value const& in) override { return T::SetFromJson(in); }

  static ValueBase* UserValueBuilder() { return new Value(); }

  // The same object when its type id is this type's, otherwise empty.
  static ConstPtr Cast(std::shared_ptr<ValueBase const> value) {
    if (!value) return nullptr;
    std::wstring const& typeId = value->GetTypeId();
    if (&typeId != &TypeIdText() && typeId != TypeIdText()) return nullptr;
    // The id decides; the class check only keeps a foreign class that
    // borrowed the id from being taken for this one.
    ValueBase const& object = *value;
    if (typeid(object) != typeid(Value)) return nullptr;
    return std::static_pointer_cast<Value const>(std::move(value));
  }

  // A new value built by the registered builder, carrying a copy of this
  // payload; empty when no builder is registered for the type id.
  Ptr Clone() const {
    std::unique_ptr<ValueBase> made(CreateNewValue(TypeIdText().c_str()));
    auto* typed = dynamic_cast<Value*>(made.get());
    if (typed == nullptr) return nullptr;
    made.release();
    Ptr copy(typed);
    static_cast<T&>(*copy) = static_cast<T const&>(*this);
    return copy;
  }
};

// Registration from code that runs at a time of its own choosing (another
// library's start-up, a test fixture) rather than by a static object.
template <class V>
void RegisterValueType() {
  ValueBase::_RegisterValueBuilder(V::TypeIdText().c_str(), &V::UserValueBuilder);
}
template <class V>
void UnregisterValueType() {
  ValueBase::_UnregisterValueBuilder(V::TypeIdText().c_str());
}

}  // namespace Storage
