#pragma once
// JSON text both ways for the record tests: a tree parsed from text (the
// test fails when the text is no JSON), and a record's written form as text.

#include <gtest/gtest.h>

#include <string>

#include "base/json/json_value.h"

namespace intercom_test {

inline JSON::Value Parse(const wchar_t* text) {
  JSON::Value v;
  EXPECT_TRUE(JSON::Value::Parse(std::wstring(text), v)) << text;
  return v;
}

template <class R>
std::wstring Written(const R& record) {
  JSON::Value v;
  record.GetToJson(v);
  return v.GetString();
}

}  // namespace intercom_test
