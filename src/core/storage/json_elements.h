#pragma once
// Reading the elements of a stored array one by one, so that one element
// that does not read (its reader throws or answers false) is skipped
// instead of making the whole stored value unreadable:
//
//   bool Interfaces::SetFromJson(JSON::Value const& in) {
//     Storage::ReadEachElement(in, [&](JSON::Value const& element) {
//       Interface one;
//       if (!one.SetFromJson(element)) return false;   // may also throw
//       byName[one.name] = std::move(one);
//       return true;
//     });
//     return true;
//   }
//
// Thread contract: any thread (reads only the given tree).

#include "base/json/json_value.h"

namespace Storage {

// Calls read(element) for each element of the array, in order; returns the
// number of elements skipped. A value that is not an array reads nothing.
template <class Read>
unsigned long long ReadEachElement(JSON::Value const& array, Read&& read) {
  if (array.Type() != JSON::ObjectType_Array) return 0;
  unsigned long long skipped = 0;
  unsigned long long const count = array.ArraySize();
  for (unsigned long long i = 0; i < count; ++i) {
    try {
      if (!read(array[i])) ++skipped;
    } catch (...) {
      ++skipped;
    }
  }
  return skipped;
}

}  // namespace Storage
