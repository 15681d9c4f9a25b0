#pragma once
// Compact JSON text of a JSON::Value: no whitespace between tokens, object
// members in key order. JSON::Value::GetString writes a whole tree.
//
// Thread contract: any thread (the tree must not change meanwhile).

#include <string>

#include "base/json/json_value.h"

namespace JSON {

// Appends text to out as a quoted JSON string.
void PutJsonString(std::wstring& out, const std::wstring& text);
std::wstring PutJsonString(const std::wstring& text);

}  // namespace JSON
