#pragma once
// Tolerant readers of the parameter classes' JSON forms: each gives the
// caller's default for a member that is missing or of another kind, and for
// a document that is not an object.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/json_value.h"

namespace media::impl {

// The text of member `key` when it is a string, else null.
inline const std::wstring* FindText(const JSON::Value& v, std::wstring_view key) noexcept {
  const JSON::Value* member = v.FindEx(key).second;
  if (member == nullptr || member->Type() != JSON::ObjectType_String) return nullptr;
  return &static_cast<const std::wstring&>(*member);
}

// A signed 32-bit integer kept as its 32-bit pattern, so that "-1" in an
// unsigned field reads as 4294967295 (which validation then refuses).
inline std::uint32_t ReadInt32Pattern(const JSON::Value& v, std::wstring_view key,
                                      std::uint32_t fallback) noexcept {
  int value = 0;
  const JSON::Value* member = v.FindEx(key).second;
  if (member == nullptr || !JSON::Value::TryConvert(*member, value)) return fallback;
  return static_cast<std::uint32_t>(value);
}

// Written as the same signed pattern, so every stored value reads back.
inline void WriteInt32Pattern(JSON::Value& v, std::wstring_view key, std::uint32_t value) {
  v[key] = static_cast<int>(value);
}

}  // namespace media::impl
