#pragma once
// Shapes shared by the vocabulary's text readers: optional texts, and the
// "is it really in the table" question that a Bimap cannot answer by itself.
// Thread contract: any thread (the tables are read-only).

#include <optional>
#include <string>
#include <string_view>

#include "base/text/enum_convert.h"

namespace intercom::detail {

// An absent text reads as absent; otherwise as the converter finds it.
template <class Conv>
auto FindOpt(const Conv& conv, const std::optional<std::wstring>& text)
    -> decltype(conv.Find(std::wstring_view())) {
  if (!text) return std::nullopt;
  return conv.Find(*text);
}

// The value named exactly by `text`, or nothing: a Bimap answers its
// default for a miss, so a hit is told by the name reading back unchanged.
template <class E>
std::optional<E> FindInBimap(const cmn::Bimap<E, std::wstring>& map, const std::wstring& text) {
  const E value = map.ToA(text);
  if (map.ToB(value) != text) return std::nullopt;
  return value;
}

}  // namespace intercom::detail
