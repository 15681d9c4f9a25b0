// Fuzz target for the remote-command text form, as stored in a database
// column: whatever the bytes, reading must not crash or read past them
// (the input is exactly its size), must take no more than it was given, and every element read must
// write itself so that it reads back to the same text (or refuse to be written).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/json_value.h"
#include "media/format/media_library.h"
#include "mediafiles/elements/rmt_elem.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckElement(const media::RmtElem& e) {
  const std::string text = e.GetToString();
  if (!text.empty()) {
    media::RmtElem again;
    Check(again.SetFromString(text) == text.size());
    Check(again.GetToString() == text);
  }
  // The JSON form carries what the text holds but the destinations.
  JSON::Value json;
  e.GetToJson(json);
  media::RmtElem fromJson;
  Check(fromJson.SetFromJson(json));
  Check(fromJson.GetCmd() == e.GetCmd() && fromJson.GetName() == e.GetName() &&
        fromJson.GetPreroll() == e.GetPreroll());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  media::RmtElem one;
  const unsigned taken = one.SetFromString(text);
  Check(taken <= size);
  if (taken > 0) CheckElement(one);

  media::RmtList list;
  media::RmtListFromString(std::string(text), list);
  for (const media::RmtElemPtr& e : list) CheckElement(*e);
  // The list's first element is the one read alone.
  Check(list.empty() == (taken == 0));
  return 0;
}
