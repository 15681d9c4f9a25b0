// Fuzz target for the playout element model's readers, on JSON text as a
// schedule or a database row holds it: the text is read as a block (with
// its elements, markings, gain lists, metadata, attributes, rotation
// information, zones and commands). Whatever it holds, reading must end in
// a result or a JSON::Exception; what a block writes must read back and,
// after one more cycle, write the same text; every element's values map
// (unless refused for a remote command the row's text cannot hold) must
// feed the element's row reader again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "base/core/err_info.h"
#include "base/json/json_value.h"
#include "base/text/text.h"
#include "media/format/library_init_term.h"
#include "mediafiles/playout/media_elems_block.h"
#include "quiet_environment.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A database row made of a values map: numbers are read from their text.
class MapRow : public media::IDbMediaElemLoader {
 public:
  explicit MapRow(media::ValuesMap map) : map_(std::move(map)) {}
  std::int32_t GetInt(const std::string& column, const std::int32_t& def) override {
    return static_cast<std::int32_t>(Number(column, def));
  }
  std::int64_t GetInt64(const std::string& column, const std::int64_t& def) override {
    return Number(column, def);
  }
  double GetDouble(const std::string& column, const double& def) override {
    const auto it = map_.find(column);
    return it == map_.end() ? def : std::wcstod(it->second.c_str(), nullptr);
  }
  std::string GetText(const std::string& column, const std::string& def) override {
    const auto it = map_.find(column);
    return it == map_.end() ? def : text::UTF16_UTF8(it->second);
  }

 private:
  std::int64_t Number(const std::string& column, std::int64_t def) {
    const auto it = map_.find(column);
    return it == map_.end() ? def : std::wcstoll(it->second.c_str(), nullptr, 10);
  }
  media::ValuesMap map_;
};

// The block's text, or the empty text when reading threw.
std::wstring Cycle(const JSON::Value& json) {
  media::MediaElemsBlock block;
  try {
    static_cast<void>(block.SetFromJson(json));
  } catch (const JSON::Exception&) {
    return std::wstring();
  }
  JSON::Value out;
  block.GetToJson(out);
  for (std::size_t i = 0; i < block.GetMediaElemsSize(); ++i) {
    const media::MediaElemPtr elem = block.GetMediaElem(i);
    if (!elem) continue;
    media::MediaElem fromRow;
    try {
      media::ValuesMap row;
      // A remote command the row's text cannot hold refuses the row.
      const ErrInfo refused = elem->GetValuesMap(row);
      refused.Silent();
      if (refused) fromRow.SetFromDb(std::make_shared<MapRow>(std::move(row)));
    } catch (const JSON::Exception&) {
      // A written "nc_root" is an object; its parts may be of any kind.
    }
  }
  return out.GetString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  static const media::impl::LibraryInitTerm library;
  JSON::Value json;
  if (!JSON::Value::Parse(std::string(reinterpret_cast<const char*>(data), size), json)) return 0;
  const std::wstring first = Cycle(json);
  if (first.empty()) return 0;
  // What was written reads back without an exception; a second cycle
  // writes it unchanged.
  JSON::Value written;
  Check(JSON::Value::Parse(first, written));
  const std::wstring second = Cycle(written);
  Check(!second.empty());
  JSON::Value again;
  Check(JSON::Value::Parse(second, again));
  Check(Cycle(again) == second);
  return 0;
}
