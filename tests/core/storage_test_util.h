#pragma once
// Value types and a change recorder shared by the storage tests.

#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "core/storage/storage_value.h"

namespace storage_test {

// A payload with a number and a text; reading refuses a form without "n".
struct Sample {
  int n = 7;
  std::wstring label = L"default";

  void GetToJson(JSON::Value& out) const {
    out.Clear();
    out[L"n"] = n;
    out[L"label"] = label;
  }
  bool SetFromJson(JSON::Value const& in) {
    n = static_cast<int>(in[L"n"]);  // throws when missing
    label = in.TryGet<std::wstring>(L"label", L"");
    return true;
  }
};

inline constexpr wchar_t kTypeA[] = L"TestA";
inline constexpr wchar_t kTypeB[] = L"TestB";
inline constexpr wchar_t kUnregistered[] = L"TestUnregistered";

using ValueA = Storage::Value<Sample, &kTypeA>;
using ValueB = Storage::Value<Sample, &kTypeB>;
using ValueUnregistered = Storage::Value<Sample, &kUnregistered>;

template <class V = ValueA>
std::shared_ptr<V const> Make(int n) {
  auto value = std::make_shared<V>();
  value->n = n;
  return value;
}

// Registers the test types for a test's lifetime.
struct Registered {
  ValueA::AutoRegister a;
  ValueB::AutoRegister b;
};

// What one callback call received, as text: "who: type key old>new | ...".
// Values print as their n, empty ones as "-".
inline std::string Describe(std::string const& who, std::vector<Storage::NotifyStruct> const& v) {
  auto number = [](std::shared_ptr<Storage::ValueBase const> const& value) -> std::string {
    if (!value) return "-";
    auto const* sample = dynamic_cast<Sample const*>(value.get());
    return sample ? std::to_string(sample->n) : "?";
  };
  std::string out = who + ":";
  for (Storage::NotifyStruct const& note : v) {
    out += " " + text::UTF16_UTF8(note.typeId) + " " + text::UTF16_UTF8(note.key) + " " +
           number(note.oldValue) + ">" + number(note.newValue);
  }
  return out;
}

// Subscribes recorders under names and collects what they receive.
class Recorder {
 public:
  Storage::ValueChangedCallback Callback(std::string who) {
    return [this, who](std::vector<Storage::NotifyStruct> const& v) {
      calls.push_back(Describe(who, v));
      last = v;
    };
  }
  std::vector<std::string> calls;
  std::vector<Storage::NotifyStruct> last;
};

}  // namespace storage_test
