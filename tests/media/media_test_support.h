#pragma once
// Helpers of the media tests: JSON documents from text and back, and a
// scope that keeps the media library initialised.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/json/json_value.h"
#include "media/format/library_init_term.h"

namespace media_test {

// The ends of the 64-bit sample and position range.
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

inline JSON::Value Doc(const std::wstring& text) {
  JSON::Value v;
  EXPECT_TRUE(JSON::Value::Parse(text, v)) << "not JSON: " << std::string(text.begin(), text.end());
  return v;
}

inline std::wstring Text(const JSON::Value& v) { return v.GetString(); }

// Writes an object through `write` into a fresh value and gives its text.
template <class T>
std::wstring Written(const T& object) {
  JSON::Value v;
  object.GetToJson(v);
  return v.GetString();
}

// One registered library user for a test's scope.
using LibraryUser = media::impl::LibraryInitTerm;

}  // namespace media_test
