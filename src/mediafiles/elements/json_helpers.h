#pragma once
// The JSON conventions the element-model records share: a list stored as one
// object when it holds one item and as an array otherwise, a member looked up
// under either of two keys, a member written only when it differs from its
// default, and a record's value storage (an object of named strings that
// several holders share through one pointer).
// Thread contract: owner thread (the helpers touch only their arguments; a
// shared value storage is used by one thread at a time).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace JSON {
class Value;
}

namespace media {

// The empty text that getters returning a reference give for a missing value.
extern const std::wstring EmptyStringW;

// Calls `fn` with each item of an array, in index order, and with the value
// itself when it is anything else (one object, a string, a number...). The
// callers decide what to do with items that are not objects. An exception
// from `fn` ends the walk and passes on.
void ComplexJsonEnumerator(const JSON::Value& list, std::function<void(const JSON::Value&)> fn);

// Writes `count` items into the undefined value `list` in the one-or-many
// form: the one item as `list` itself, any other count as an array.
// `write(i, item)` writes item i into an undefined value.
void WriteOneOrMany(JSON::Value& list, std::size_t count,
                    const std::function<void(std::size_t, JSON::Value&)>& write);

// The member under `key`, else the one under `secondKey`, whatever its kind;
// null when neither is there. Throws JSON::Exception when `object` is not an
// object.
const JSON::Value* Find(const JSON::Value& object, std::wstring_view key,
                        std::wstring_view secondKey);

// Sets target[key] = value unless the value equals `def`; then the target is
// left as it is (an existing member stays, an undefined target stays
// undefined). Throws JSON::Exception for a target of another kind than object
// or undefined.
void TryAddValue(JSON::Value& target, std::wstring_view key, const std::wstring& value,
                 const std::wstring& def);

// Stores `value` under `key` in the value storage, creating the storage on
// the first value; an empty value removes the key (the storage stays, even
// when empty; with no storage nothing happens). Throws JSON::Exception when
// the storage holds another kind than an object.
void SetValStorageVal(std::shared_ptr<JSON::Value>& storage, const std::wstring_view& key,
                      const std::wstring_view& value);

}  // namespace media
