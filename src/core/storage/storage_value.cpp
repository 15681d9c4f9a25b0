/*
 * Turns typed values into JSON text and back without knowing their concrete types. Writing runs
 * from Serialize through GetJsonValue to the payload's own hook. Reading parses the text, looks up
 * a builder by the form's type id and lets the object it makes read the payload. The builders live
 * in one registry shared by all threads, so a type must be registered before its forms can be
 * rebuilt.
 */
#include "core/storage/storage_value.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "base/thread/annotated_mutex.h"

namespace Storage {

namespace {

// The builders by type id. Made by the first registration or lookup and
// never freed: registrations withdrawn by static destructors at exit must
// still find it. The lock lets a library register its types from its own
// start-up code while another thread (the filer) already rebuilds values.
class BuilderRegistry {
 public:
  static BuilderRegistry& Get() {
    // The language runs this initializer once even when several threads arrive together, so
    // reaching the registry needs no lock.
    static BuilderRegistry* const registry = new BuilderRegistry;
    return *registry;
  }

  void Set(std::wstring_view typeId, ValueBase::Builder builder) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    // The map keeps its own copy of the id, so the caller's text may go away afterwards.
    builders_.insert_or_assign(std::wstring(typeId), builder);
  }
  void Remove(std::wstring_view typeId) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    auto const found = builders_.find(typeId);
    if (found != builders_.end()) builders_.erase(found);
  }
  ValueBase::Builder Find(std::wstring_view typeId) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    auto const found = builders_.find(typeId);
    return found == builders_.end() ? nullptr : found->second;
  }

 private:
  os::Mutex mutex_;
  // std::less<> lets find() take a wstring_view without building a wstring first.
  std::map<std::wstring, ValueBase::Builder, std::less<>> builders_ GUARDED_BY(mutex_);
};

std::wstring_view CheckedTypeId(wchar_t const* typeId) {
  // Tested before the conversion: making a view from a null pointer is undefined.
  if (typeId == nullptr) throw std::logic_error("storage value type id is null");
  return typeId;
}

// The string member of a form, or the empty string when it is missing, not
// a string or the form is no object.
std::wstring StringMember(JSON::Value const& in, wchar_t const* name) {
  return in.TryGet<std::wstring>(name, std::wstring());
}

}  // namespace

ValueBase::~ValueBase() = default;

std::wstring const& ValueBase::GetTypeId() const { return *typeId_; }

void ValueBase::GetJsonValue(JSON::Value& out, std::wstring const* key) const {
  out.Clear();
  out[json_key_type] = GetTypeId();
  if (key != nullptr) out[json_key_key] = *key;
  _GetUserJsonValue(out[json_key_value]);
}

std::string ValueBase::Serialize(std::wstring const* key) const {
  try {
    JSON::Value json;
    GetJsonValue(json, key);
    return text::UTF16_UTF8(json.GetString());
  } catch (...) {
    // A written form holds at least its type, so an empty string can only mean failure.
    return std::string();
  }
}

bool ValueBase::SetJsonValue(JSON::Value const& in) {
  if (in.Type() != JSON::ObjectType_Object) return false;
  if (StringMember(in, json_key_type) != GetTypeId()) return false;
  try {
    JSON::Value const* value = in.FindEx(json_key_value).second;
    // Nothing is rolled back when the payload refuses or throws partway, so after false its
    // content must not be relied on.
    return value != nullptr && _SetUserJsonValue(*value);
  } catch (...) {
    return false;
  }
}

bool ValueBase::Deserialize(std::string const& utf8) {
  JSON::Value json;
  return _StringToJsonValue(utf8, json) && SetJsonValue(json);
}

ValueBase* ValueBase::CreateNewValue(wchar_t const* typeId) {
  // Find has released the lock by the time the builder runs, so building does not hold up other
  // threads' lookups.
  Builder const builder = BuilderRegistry::Get().Find(CheckedTypeId(typeId));
  return builder == nullptr ? nullptr : builder();
}

ValueBase* ValueBase::CreateNewValueFromJson(JSON::Value const& in, std::wstring* key) {
  std::wstring const type = StringMember(in, json_key_type);
  if (type.empty()) return nullptr;
  // Owned here until release(), so an object that fails to read its form is freed on the early
  // return.
  std::unique_ptr<ValueBase> made(CreateNewValue(type.c_str()));
  if (!made || !made->SetJsonValue(in)) return nullptr;
  // Reached only after a successful read: when the form is refused, the caller's key is unchanged.
  if (key != nullptr) *key = StringMember(in, json_key_key);
  return made.release();
}

ValueBase* ValueBase::CreateNewValueFromString(std::string const& utf8, std::wstring* key) {
  JSON::Value json;
  if (!_StringToJsonValue(utf8, json)) return nullptr;
  return CreateNewValueFromJson(json, key);
}

bool ValueBase::_StringToJsonValue(std::string const& utf8, JSON::Value& out) {
  try {
    return JSON::Value::Parse(text::UTF8_UTF16(utf8), out);
  } catch (...) {
    return false;
  }
}

void ValueBase::GetEmptyJsonValue(JSON::Value& out, std::wstring const& typeId,
                                  std::wstring const& key) {
  out.Clear();
  out[json_key_type] = typeId;
  out[json_key_key] = key;
}

void ValueBase::ExtractEmptyJsonValue(JSON::Value const& in, std::wstring& typeId,
                                      std::wstring& key) {
  typeId = StringMember(in, json_key_type);
  key = StringMember(in, json_key_key);
}

bool ValueBase::IsValueEmpty(JSON::Value const& in) {
  // Presence decides, not content: a form with "value": {} is not empty.
  return in.FindEx(json_key_value).second == nullptr;
}

void ValueBase::_RegisterValueBuilder(wchar_t const* typeId, Builder builder) {
  BuilderRegistry::Get().Set(CheckedTypeId(typeId), builder);
}

void ValueBase::_UnregisterValueBuilder(wchar_t const* typeId) {
  BuilderRegistry::Get().Remove(CheckedTypeId(typeId));
}

}  // namespace Storage
