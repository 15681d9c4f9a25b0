#pragma once
// Mutating a JSON tree for the reader mutation tests: every place of a tree
// (its root, each member and each element, as a path of keys and indexes),
// removing or replacing the value at a place, and a list of replacement
// values of every kind: numbers at and beyond the edges of every integer
// width readers use, fractions, non-finite doubles, the texts a test names
// (its readers' names and numbers in text), a long text, containers, long
// arrays and deep nesting.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/json/json_value.h"

namespace test_support {

struct JsonStep {
  bool isKey;
  std::wstring key;
  unsigned long long index;
};
using JsonPath = std::vector<JsonStep>;

inline void CollectJsonPaths(const JSON::Value& v, JsonPath& path, std::vector<JsonPath>& out) {
  out.push_back(path);
  if (v.Type() == JSON::ObjectType_Object) {
    v.EnumSubObjects([&](const std::wstring& key, const JSON::Value& member) {
      path.push_back({true, key, 0});
      CollectJsonPaths(member, path, out);
      path.pop_back();
    });
  } else if (v.Type() == JSON::ObjectType_Array) {
    for (unsigned long long i = 0; i < v.ArraySize(); ++i) {
      path.push_back({false, L"", i});
      CollectJsonPaths(v[i], path, out);
      path.pop_back();
    }
  }
}

// Every place of the tree, the root first.
inline std::vector<JsonPath> AllJsonPaths(const JSON::Value& root) {
  std::vector<JsonPath> paths;
  JsonPath path;
  CollectJsonPaths(root, path, paths);
  return paths;
}

inline JSON::Value& JsonAt(JSON::Value& root, const JsonPath& path) {
  JSON::Value* v = &root;
  for (const JsonStep& step : path)
    v = step.isKey ? &(*v)[std::wstring_view(step.key)] : &(*v)[step.index];
  return *v;
}

// Removes the value at a place other than the root.
inline void RemoveJsonAt(JSON::Value& root, const JsonPath& path) {
  JSON::Value& container = JsonAt(root, JsonPath(path.begin(), path.end() - 1));
  if (path.back().isKey)
    container.Delete(std::wstring_view(path.back().key));
  else
    container.Delete(path.back().index);
}

inline JSON::Value DeepJson(std::size_t depth, bool objects) {
  JSON::Value root;
  JSON::Value* v = &root;
  for (std::size_t i = 0; i < depth; ++i) v = objects ? &(*v)[L"k"] : &(*v)[0u];
  *v = 1;
  return root;
}

inline std::vector<JSON::Value> JsonReplacements(const std::vector<std::wstring>& texts) {
  std::vector<JSON::Value> all;
  auto add = [&all](auto value) {
    JSON::Value v;
    v = value;
    all.push_back(std::move(v));
  };
  all.emplace_back();  // undefined
  add(JSON::Literal_Null);
  add(true);
  add(false);
  for (long long n :
       {0LL, 1LL, -1LL, 2LL, 3LL, 255LL, 256LL, 1024LL, 1025LL, 65535LL, 65536LL, 2147483647LL,
        2147483648LL, -2147483648LL, -2147483649LL, 4294967295LL, 4294967296LL,
        std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()})
    add(n);
  for (double d :
       {0.0, -0.0, 0.5, 1.5, -0.5, 5060.0, 48000.0, 4294967296.0, 1e300, -1e300, 1e-320,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    add(d);
  for (const wchar_t* text : {L"", L"-1", L"1 2", L"4294967296"}) add(std::wstring(text));
  for (const std::wstring& text : texts) add(text);
  add(std::wstring(1 << 16, L'x'));
  all.push_back(JSON::Object());
  JSON::Value array;
  array.SetTypeArray();
  all.push_back(array);
  JSON::Value mixed;
  mixed[0u] = 1;
  mixed[1u] = std::wstring(L"OnAir");
  mixed[2u] = JSON::Object();
  mixed[3u] = -5;
  all.push_back(mixed);
  JSON::Value numbers;
  numbers.SetArraySize(10000, JSON::ObjectType_Undefined);
  for (unsigned i = 0; i < 10000; ++i) numbers[i] = i;
  all.push_back(numbers);
  all.push_back(DeepJson(5000, false));
  all.push_back(DeepJson(5000, true));
  return all;
}

// Calls check(mutant, what) with the sample changed in one place: each
// place but the root removed, and each replacement put at each place. The
// replacements are moved in and back out, so the large ones are never
// copied.
template <class Check>
void ForEachJsonMutation(const JSON::Value& sample, std::vector<JSON::Value>& replacements,
                         Check&& check) {
  for (const JsonPath& place : AllJsonPaths(sample)) {
    std::string where = "place of depth " + std::to_string(place.size());
    if (!place.empty() && place.back().isKey) {
      where += " key ";
      for (wchar_t c : place.back().key)
        where += static_cast<std::uint32_t>(c) < 128 ? static_cast<char>(c) : '?';
    }
    if (!place.empty()) {
      JSON::Value mutant = sample;
      RemoveJsonAt(mutant, place);
      check(static_cast<const JSON::Value&>(mutant), "removed at " + where);
    }
    for (std::size_t r = 0; r < replacements.size(); ++r) {
      JSON::Value mutant = sample;
      JsonAt(mutant, place) = std::move(replacements[r]);
      check(static_cast<const JSON::Value&>(mutant),
            "replacement " + std::to_string(r) + " at " + where);
      replacements[r] = std::move(JsonAt(mutant, place));
    }
  }
}

}  // namespace test_support
