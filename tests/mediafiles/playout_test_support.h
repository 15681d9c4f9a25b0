#pragma once
// Helpers of the playout tests (elements, blocks).

#include <string>

#include "base/json/json_value.h"
#include "mediafiles/playout/media_elem.h"

namespace playout_test {

// The element's JSON text.
inline std::wstring ElemText(const media::MediaElem& e) {
  JSON::Value json;
  e.GetToJson(json);
  return json.GetString();
}

}  // namespace playout_test
