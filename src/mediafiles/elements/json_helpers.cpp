/*
 * Shared helpers for the records' JSON: a list form that collapses to its one item, a lookup under
 * two keys, and writes that leave out default or empty texts.
 */
#include "mediafiles/elements/json_helpers.h"

#include "base/json/json_value.h"

namespace media {

const std::wstring EmptyStringW;

void ComplexJsonEnumerator(const JSON::Value& list, std::function<void(const JSON::Value&)> fn) {
  if (list.Type() != JSON::ObjectType_Array) {
    fn(list);
    return;
  }
  // The size is read again each time: `fn` may reach the list through
  // another path.
  for (unsigned long long i = 0; i < list.ArraySize(); ++i) fn(list[i]);
}

void WriteOneOrMany(JSON::Value& list, std::size_t count,
                    const std::function<void(std::size_t, JSON::Value&)>& write) {
  // `write` must not leave an array here: ComplexJsonEnumerator would take its elements for
  // separate items.
  if (count == 1) {
    write(0, list);
    return;
  }
  // Set before the loop so that a count of 0 gives an empty array instead of an undefined value.
  list.SetTypeArray();
  for (std::size_t i = 0; i < count; ++i) write(i, list[static_cast<unsigned long long>(i)]);
}

const JSON::Value* Find(const JSON::Value& object, std::wstring_view key,
                        std::wstring_view secondKey) {
  if (const JSON::Value* member = object.Find(key)) return member;
  return object.Find(secondKey);
}

void TryAddValue(JSON::Value& target, std::wstring_view key, const std::wstring& value,
                 const std::wstring& def) {
  if (value == def) return;
  target[key] = value;
}

void SetValStorageVal(std::shared_ptr<JSON::Value>& storage, const std::wstring_view& key,
                      const std::wstring_view& value) {
  if (value.empty()) {
    if (storage) storage->Delete(key);
    return;
  }
  // The new storage reaches this pointer alone; holders that copied the null pointer earlier do
  // not see it.
  if (!storage) storage = std::make_shared<JSON::Value>();
  (*storage)[key] = value;
}

}  // namespace media
