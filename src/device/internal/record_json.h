#pragma once
// JSON helpers shared by the device records' readers and writers: a member
// looked up without throwing, texts with a fallback, nested records that keep
// their value when their member is missing, and lists read up to their first
// unreadable element.
// Thread contract: any thread (pure functions).

#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_value.h"

namespace device::detail {

// The member under `key`; null when `in` is no object or has no such member.
inline const JSON::Value* MemberAt(const JSON::Value& in, std::wstring_view key) noexcept {
  return in.FindEx(key).second;
}

// The text under `key`, or `fallback` when it is missing or no text.
inline std::wstring TextOr(const JSON::Value& in, std::wstring_view key,
                           std::wstring_view fallback) {
  const JSON::Value* member = MemberAt(in, key);
  if (member == nullptr || member->Type() != JSON::ObjectType_String) return std::wstring(fallback);
  return static_cast<const std::wstring&>(*member);
}

// The member under `key` when it is an object; null otherwise.
inline const JSON::Value* ObjectAt(const JSON::Value& in, std::wstring_view key) noexcept {
  const JSON::Value* member = MemberAt(in, key);
  return member != nullptr && member->Type() == JSON::ObjectType_Object ? member : nullptr;
}

// Reads `record` from its member; a missing member, or one that is no
// object, leaves it as it was: a damaged member must not reset a record
// that the reader would keep when the member is absent.
template <class R>
void ReadNestedIfPresent(const JSON::Value& in, std::wstring_view key, R& record) {
  if (const JSON::Value* member = ObjectAt(in, key)) record.SetFromJson(*member);
}

// Empties `out`, then appends the elements of the array under `key` in
// order; `read(element, item)` fills a default item and answers false for an
// element it cannot take, which ends the list there. A missing key or one
// that holds no array leaves the list empty.
template <class T, class Read>
void ReadListPrefix(const JSON::Value& in, std::wstring_view key, std::vector<T>& out,
                    Read&& read) {
  out.clear();
  const JSON::Value* list = MemberAt(in, key);
  if (list == nullptr || list->Type() != JSON::ObjectType_Array) return;
  const unsigned long long size = list->ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    T item{};
    if (!read((*list)[i], item)) return;
    out.push_back(std::move(item));
  }
}

// `out` becomes an array with one element per item, each written by
// `write(item, element)`.
template <class T, class Write>
void WriteList(JSON::Value& out, const std::vector<T>& items, Write&& write) {
  out.Clear();
  out.SetTypeArray();
  for (std::size_t i = 0; i < items.size(); ++i)
    write(items[i], out[static_cast<unsigned long long>(i)]);
}

// The writer of records kept as JSON objects.
template <class R>
void WriteRecord(const R& record, JSON::Value& out) {
  out.SetTypeObject();
  record.GetToJson(out);
}

}  // namespace device::detail
