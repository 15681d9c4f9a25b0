#pragma once
// Small JSON helpers shared by the records: a member looked up without
// throwing, the text and the float under a key with a fallback, arrays of unsigned 32-bit
// numbers both ways, and an order of wide texts by unsigned character codes.
// Thread contract: any thread (pure functions).

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_value.h"

namespace intercom::detail {

// The empty text, for fallbacks that must outlive the call.
inline const std::wstring& EmptyText() noexcept {
  static const std::wstring empty;
  return empty;
}

// The member under `key`; null when `in` is no object or has no such member.
inline const JSON::Value* MemberAt(const JSON::Value& in, std::wstring_view key) noexcept {
  return in.FindEx(key).second;
}

// The text under `key`; `fallback` when `in` is no object, the key is
// missing or its value is no text. The result lives as long as `in` or
// `fallback`.
inline const std::wstring& TextOr(const JSON::Value& in, std::wstring_view key,
                                  const std::wstring& fallback) noexcept {
  const JSON::Value* member = MemberAt(in, key);
  if (member == nullptr || member->Type() != JSON::ObjectType_String) return fallback;
  return static_cast<const std::wstring&>(*member);
}

// The float under `key`; `fallback` when `in` is no object, the key is
// missing, its value is no number or lies outside the float range (JSON's
// float reading gives it as an infinity, and an infinite gain or filter
// value turns the audio it reaches into NaN).
inline float FloatOr(const JSON::Value& in, std::wstring_view key, float fallback) noexcept {
  const float value = in.TryGet(key, fallback);
  return std::isfinite(value) ? value : fallback;
}

// Appends the elements of the array `in` up to the first that is no unsigned
// 32-bit integer; nothing when `in` is no array.
inline void AppendUint32Prefix(const JSON::Value& in, std::vector<std::uint32_t>& out) {
  if (in.Type() != JSON::ObjectType_Array) return;
  const unsigned long long size = in.ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    std::uint32_t number = 0;
    if (!JSON::Value::TryConvert(in[i], number)) return;
    out.push_back(number);
  }
}

// `out` becomes an array of exactly `numbers`.
inline void WriteUint32Array(JSON::Value& out, const std::vector<std::uint32_t>& numbers) {
  out.Clear();
  out.SetTypeArray();
  for (std::size_t i = 0; i < numbers.size(); ++i)
    out[static_cast<unsigned long long>(i)] = numbers[i];
}

// -1, 0 or 1: characters compared as unsigned 32-bit codes over the common
// length, then the shorter text first (wchar_t is signed on some hosts).
inline int CompareWide(std::wstring_view a, std::wstring_view b) noexcept {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<std::uint32_t>(a[i]);
    const auto y = static_cast<std::uint32_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace intercom::detail
