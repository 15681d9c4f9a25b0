#pragma once
// Reads a whole JSON text straight into a tree, without the per-character
// reports of Parser and ParsingBuilder: whitespace, string runs and digits
// are taken in tight loops, UTF-8 is decoded while strings are read, and
// every string is allocated once at its final length.
//
// It only ever accepts what Parser with a ParsingBuilder accepts, and then
// builds the very same tree. Everything else (malformed text, and the rare
// forms it leaves to Parser, such as signs among exponent digits or
// malformed UTF-8) makes it give up, so that Parser reads the text again
// and reports the exact error and partial tree.
//
// Thread contract: owner thread.

#include <string_view>

#include "base/json/json_value.h"

namespace JSON {

class TreeReader {
 public:
  // True when the text starts with a complete value, which is then in out;
  // as with Parser, the rest of the text is not looked at. False otherwise,
  // out left undefined. out must be undefined on entry, else nothing is
  // read.
  static bool Read(std::string_view utf8, Value& out) noexcept;
  static bool Read(std::wstring_view text, Value& out) noexcept;

 private:
  template <class Unit>
  class Reader;
  template <class Unit>
  static bool _Read(const Unit* begin, const Unit* end, Value& out) noexcept;
};

}  // namespace JSON
