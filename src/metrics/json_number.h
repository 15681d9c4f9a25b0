#pragma once
// Numbers in the snapshot JSON. A double that is not finite has no JSON
// text, so it is written as null, which every reader takes as its default.
//
// Thread contract: any thread.

#include <cmath>
#include <type_traits>

#include "base/json/json_value.h"

namespace metrics::detail {

inline void PutNumber(JSON::Value& json, double v) {
  if (std::isfinite(v))
    json = v;
  else
    json = JSON::Literal_Null;
}

// Integers keep their type's JSON form; floating values go through PutNumber.
template <typename T>
void PutValue(JSON::Value& json, T v) {
  if constexpr (std::is_floating_point_v<T>)
    PutNumber(json, static_cast<double>(v));
  else
    json = v;
}

}  // namespace metrics::detail
