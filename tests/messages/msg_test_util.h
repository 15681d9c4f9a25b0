#pragma once
// Reading and writing messages in the catalogue tests: a body given as JSON
// text (the envelope's "msg_id" added when the text has none), the result of
// reading it into a message, and a message's written form as text or tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/core/err_info.h"
#include "base/json/json_value.h"
#include "net/json/json_msg.h"

namespace messages_test {

// For traces: ASCII kept, every other character as '?'.
inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<std::uint32_t>(c) < 128 ? static_cast<char>(c) : '?';
  return out;
}

inline JSON::Value Parse(const std::wstring& text) {
  JSON::Value v;
  EXPECT_TRUE(JSON::Value::Parse(text, v)) << Narrow(text);
  return v;
}

// A message body: the text's object with "msg_id" 7 unless it has one.
inline JSON::Value Body(const std::wstring& text) {
  JSON::Value v = Parse(text);
  if (v.Find(L"msg_id") == nullptr) v[L"msg_id"] = 7;
  return v;
}

// Reads `text` (see Body) into `msg`; the failure text, empty for success.
inline std::wstring ReadInto(Network::JsonMsg& msg, const std::wstring& text) {
  ErrInfo err = msg.Deserialize(Body(text));
  err.Silent();
  return err.IsOk() ? std::wstring() : err.GetErrorStr();
}

inline JSON::Value WrittenTree(const Network::JsonMsg& msg) {
  JSON::Value v;
  ErrInfo err = msg.Serialize(v);
  EXPECT_TRUE(err.IsOk());
  return v;
}

// The written body without the envelope's "msg" and "msg_id", as compact
// text, so that expectations do not depend on message ids.
inline std::wstring WrittenBody(const Network::JsonMsg& msg) {
  JSON::Value v = WrittenTree(msg);
  v.Delete(std::wstring_view(L"msg"));
  v.Delete(std::wstring_view(L"msg_id"));
  return v.GetString();
}

}  // namespace messages_test
