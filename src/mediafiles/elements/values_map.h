#pragma once
// The values map: a record rendered as database column name -> text, the form
// in which a caller stores a row. Numbers are decimal, flags "1" or "0", and
// an unset value is the text "NULL".
// Thread contract: any thread.

#include <map>
#include <string>

namespace media {

using ValuesMap = std::map<std::string, std::wstring>;

inline constexpr wchar_t kValuesMapNull[] = L"NULL";

}  // namespace media
