/*
 * Checks how JSON values convert, change type, copy, look up members and fail, mostly by parsing a
 * short text, acting on the value and comparing its written form. Two helpers carry much of this:
 * one turns text into a value, the other turns a thrown exception into its message so that misuse
 * can sit in a table. The recurring contrast is between const access, which throws or returns null
 * when something is absent, and access through a mutable value, which turns an undefined value
 * into an array or object and creates what is missing. Each test builds its own values, so the
 * tests need no order among themselves.
 */
#include "base/json/json_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json_parser.h"

namespace {

using JSON::Value;

// A failed parse is recorded as a non-fatal failure that shows the source text, and whatever v
// then holds is still returned, so the calling test runs on.
Value Parsed(const wchar_t* text) {
  Value v;
  EXPECT_TRUE(Value::Parse(std::wstring(text), v)) << text;
  return v;
}

// Runs fn and returns the JSON::Exception text it threw ("" when none).
std::string Thrown(const std::function<void()>& fn) {
  // Only JSON::Exception is turned into text. An exception of another type passes through and
  // fails the calling test.
  try {
    fn();
  } catch (const JSON::Exception& e) {
    return e.what();
  }
  return "";
}

// The lambdas capture these values by reference and run only in the loop at the end, so the values
// must stay in scope until then. They are const, which selects the const subscripts: a missing key
// or index throws there instead of being created.
TEST(JsonValue, EveryMisuseThrowsItsText) {
  const Value undefined;
  // 70000 is above 32767 and 65535 but fits 32 bits, so it overflows both 16-bit reads while
  // remaining an ordinary integer.
  const Value integer = Parsed(L"70000");
  const Value negative = Parsed(L"-1");
  // This is 2 to the power 32, one more than the largest unsigned 32-bit number, so a 32-bit read
  // cannot hold it.
  const Value big = Parsed(L"4294967296");
  const Value dbl = Parsed(L"2.5");
  const Value str = Parsed(L"\"s\"");
  const Value arr = Parsed(L"[1]");
  // The nested 5 gives the path cases an integer to run into: in a.b.c the key c is looked up in
  // that 5, which is no object.
  const Value obj = Parsed(L"{\"a\":{\"b\":5}}");
  const Value empty = Parsed(L"{}");
  // The name identifies the failing row, and the text is compared whole, so a changed message in
  // the class needs a change here too.
  struct Case {
    const char* what;
    std::function<void()> fn;
    const char* text;
  };
  const Case cases[] = {
      {"bool of string", [&] { (void)static_cast<bool>(str); },
       "access numeric value for object with another type"},
      {"short of double", [&] { (void)static_cast<short>(dbl); },
       "access 'int' value for object with another type"},
      {"short overflow", [&] { (void)static_cast<short>(integer); }, "overflow 'int16_t' value"},
      {"int of double", [&] { (void)static_cast<int>(dbl); },
       "access 'int' value for object with another type"},
      {"int overflow", [&] { (void)static_cast<int>(big); }, "overflow 'int32_t' value"},
      {"int64 of literal", [&] { (void)static_cast<long long>(Parsed(L"true")); },
       "access 'int64_t' value for object with another type"},
      {"ushort of string", [&] { (void)static_cast<unsigned short>(str); },
       "access 'unsigned int' value for object with another type"},
      {"ushort overflow", [&] { (void)static_cast<unsigned short>(integer); },
       "overflow 'uint16_t' value"},
      {"uint of double", [&] { (void)static_cast<unsigned int>(dbl); },
       "access 'unsigned int' value for object with another type"},
      {"uint of -1", [&] { (void)static_cast<unsigned int>(negative); },
       "overflow 'uint32_t' value"},
      {"uint64 of double", [&] { (void)static_cast<unsigned long long>(dbl); },
       "access 'uint64_t' value for object with another type"},
      {"double of string", [&] { (void)static_cast<double>(str); },
       "access 'double' value for object with another type"},
      {"float of array", [&] { (void)static_cast<float>(arr); },
       "access 'double' value for object with another type"},
      {"wstring of int", [&] { (void)static_cast<const std::wstring&>(integer); },
       "access 'wstring' value for non-string object"},
      {"negative index", [&] { (void)str[-1]; }, "access array[] element with negative index"},
      {"index of object", [&] { (void)obj[0u]; }, "access array[] element for non-array object"},
      {"index past end", [&] { (void)arr[1]; },
       "index out of array bounds in array[] element access"},
      {"size of object", [&] { (void)obj.ArraySize(); },
       "access array[] size for non-array object"},
      {"object size of array", [&] { (void)arr.ObjectSize(); },
       "access array[] size for non-array object"},
      {"key of array", [&] { (void)arr[L"a"]; }, "access object{} item for non-object object"},
      {"key of empty object", [&] { (void)empty[L"a"]; }, "access item in empty object{}"},
      {"missing key", [&] { (void)obj[L"x"]; }, "key not found in object{} for item access"},
      {"find on undefined", [&] { (void)undefined.Find(L"a"); },
       "access object{} item for non-object object"},
      {"enumerate array", [&] { arr.EnumSubObjects([](const std::wstring&, const Value&) {}); },
       "enumerate object{} items for non-object object"},
      {"map of array", [&] { (void)arr.GetMap(); }, "map access for a non-map object"},
      {"path ending in separator", [&] { (void)obj.FindMultiKey(L"a.", L'.'); }, "invalid key"},
      {"empty path", [&] { (void)obj.FindMultiKey(L"", L'.'); }, "invalid key"},
      {"path through integer", [&] { (void)obj.FindMultiKey(L"a.b.c", L'.'); },
       "access object{} item for non-object object"},
      {"set type of string",
       [&] {
         // Cases that call mutating methods work on a copy, because the shared values are const
         // and are used by other rows.
         Value v = str;
         v.SetTypeArray();
       },
       "invalid set type attempt; object already has another type"},
      {"clear array of object",
       [&] {
         Value v = obj;
         v.ClearArray();
       },
       "invalid clear array attempt; object is not an array"},
      {"array size of string",
       [&] {
         Value v = str;
         v.SetArraySize(2, JSON::ObjectType_Undefined);
       },
       "invalid set type attempt; object already has another type"},
      {"delete key of array",
       [&] {
         Value v = arr;
         v.Delete(L"a");
       },
       "attempt to delete subobject{} for non-object"},
      {"delete index of object",
       [&] {
         Value v = obj;
         v.Delete(0u);
       },
       "attempt to delete array element for non-array value"},
      {"delete past end",
       [&] {
         Value v = arr;
         v.Delete(1u);
       },
       "index out of array bounds in array delete element"},
      {"delete all of integer",
       [&] {
         Value v = integer;
         v.DeleteAll();
       },
       "attempt to delete all content; must be object/array/string"},
      {"write key into array",
       [&] {
         Value v = arr;
         v[L"a"] = 1;
       },
       "access object{} item for non-object object"},
      {"write index into object",
       [&] {
         Value v = obj;
         v[0] = 1;
       },
       "access array[] element for non-array object"},
      {"write negative index",
       [&] {
         // The value is undefined here, a state in which a write to a valid index would make it an
         // array. The negative index is rejected all the same.
         Value v;
         v[-1] = 1;
       },
       "access array[] element with negative index"},
      {"At through integer",
       [&] {
         Value v = obj;
         v.At(L"a.b.c", L'.');
       },
       "access object{} item for non-object object"},
  };
  // A call that throws nothing yields the empty string, which differs from each expected text, so
  // a missing exception fails its row as well.
  for (const Case& c : cases) EXPECT_EQ(Thrown(c.fn), c.text) << c.what;
}

// The three calls fail on an object because they want an array. The written form afterwards shows
// that none of them changed the type or dropped members before throwing.
TEST(JsonValue, FailedCallLeavesTheValueAsItWas) {
  Value v = Parsed(L"{\"a\":[1,2]}");
  EXPECT_NE(Thrown([&] { v.SetTypeArray(); }), "");
  EXPECT_NE(Thrown([&] { v[0] = 1; }), "");
  EXPECT_NE(Thrown([&] { v.Delete(5u); }), "");
  EXPECT_EQ(v.GetString(), L"{\"a\":[1,2]}");
}

TEST(JsonValue, TypedReadsConvertWithinRange) {
  // A signed value read as unsigned 64-bit keeps its bits, so -1 becomes 2 to the power 64 less 1.
  // The 32-bit unsigned read of -1 throws instead, as the misuse table shows.
  EXPECT_EQ(static_cast<unsigned long long>(Parsed(L"-1")), 18446744073709551615ULL);
  EXPECT_EQ(static_cast<double>(Parsed(L"3")), 3.0);
  EXPECT_EQ(static_cast<float>(Parsed(L"0.5")), 0.5F);
  // A double too large for float becomes an infinity of the same sign. Unlike the integer reads,
  // this narrowing does not throw.
  EXPECT_EQ(static_cast<float>(Parsed(L"-1e300")), -std::numeric_limits<float>::infinity());
  // The integer rows from here on sit exactly on a limit of their type, so an off-by-one in a
  // range check would throw.
  EXPECT_EQ(static_cast<short>(Parsed(L"-32768")), -32768);
  EXPECT_EQ(static_cast<unsigned short>(Parsed(L"65535")), 65535);
  EXPECT_EQ(static_cast<int>(Parsed(L"-2147483648")), std::numeric_limits<int>::min());
  EXPECT_EQ(static_cast<unsigned int>(Parsed(L"4294967295")), 4294967295U);
  EXPECT_EQ(static_cast<long long>(Parsed(L"-9223372036854775808")),
            std::numeric_limits<long long>::min());
  // The parsed value is a temporary that lives to the end of the full expression, so the reference
  // here and the view below must be used within the same statement.
  EXPECT_EQ(static_cast<const std::wstring&>(Parsed(L"\"\\u0416\"")), L"Ж");
  EXPECT_EQ(static_cast<std::wstring_view>(Parsed(L"\"ab\"")), L"ab");
  struct BoolCase {
    const wchar_t* text;
    bool value;
  };
  // Numbers are true when they differ from zero. 1e-300 must be true, which it would not be if the
  // double were first cut to an integer, and null counts as false.
  const BoolCase bools[] = {{L"true", true}, {L"false", false}, {L"null", false}, {L"0", false},
                            {L"-3", true},   {L"0.0", false},   {L"1e-300", true}};
  for (const BoolCase& c : bools) EXPECT_EQ(static_cast<bool>(Parsed(c.text)), c.value) << c.text;
  // JSON text has no form for NaN, so it is assigned directly. It compares unequal to zero and
  // therefore reads as true.
  Value nan;
  nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(static_cast<bool>(nan));
}

TEST(JsonValue, AssignmentReplacesOtherKindsAndKeepsTheSameKind) {
  Value v = Parsed(L"{\"a\":1}");
  // The value was an object. Assigning a scalar discards its members and changes the type.
  v = 5;
  EXPECT_EQ(v.Type(), JSON::ObjectType_Int);
  EXPECT_EQ(v.GetString(), L"5");
  v = 7LL;
  EXPECT_EQ(static_cast<long long>(v), 7);
  v = 18446744073709551615ULL;  // stored bit for bit, and known as unsigned
  EXPECT_EQ(static_cast<unsigned long long>(v), 18446744073709551615ULL);
  // The stored number is above the signed 64-bit maximum, so the signed read throws rather than
  // returning -1 from the same bits.
  EXPECT_THROW((void)static_cast<long long>(v), JSON::Exception);
  v = static_cast<unsigned short>(65535);
  EXPECT_EQ(static_cast<long long>(v), 65535);
  v = static_cast<short>(-2);
  EXPECT_EQ(static_cast<long long>(v), -2);
  // The unsigned 32-bit maximum must widen to 4294967295. Passing through a signed int would give
  // -1.
  v = 4294967295U;
  EXPECT_EQ(static_cast<long long>(v), 4294967295LL);
  v = true;
  EXPECT_EQ(v.GetString(), L"true");
  v = JSON::Literal_Null;
  EXPECT_EQ(v.GetString(), L"null");
  v = 1.5;
  EXPECT_EQ(v.Type(), JSON::ObjectType_Double);
  // A pointer also converts to bool by a standard conversion, so the type check shows that the
  // text was stored and not the value true.
  v = L"text";
  EXPECT_EQ(v.Type(), JSON::ObjectType_String);
  v = std::wstring_view(L"view");
  EXPECT_EQ(v.GetString(), L"\"view\"");
  v = std::wstring(L"moved");
  EXPECT_EQ(v.GetString(), L"\"moved\"");

  // A value taken from inside the tree it replaces.
  Value tree = Parsed(L"{\"a\":{\"b\":[1,2]},\"s\":\"str\"}");
  // The right side is a child of the value being overwritten. Freeing the old tree before the
  // child has been copied would read destroyed memory.
  tree = tree[L"a"];
  EXPECT_EQ(tree.GetString(), L"{\"b\":[1,2]}");
  // The same holds for a move: the array under b must be detached before its former parent is
  // destroyed.
  tree = std::move(tree[L"b"]);
  EXPECT_EQ(tree.GetString(), L"[1,2]");
  Value holder = Parsed(L"{\"s\":\"inner\"}");
  // The view points at characters owned by the member that this assignment removes, so they have
  // to be copied before the old content goes.
  holder = static_cast<std::wstring_view>(holder[L"s"]);
  EXPECT_EQ(holder.GetString(), L"\"inner\"");
}

TEST(JsonValue, CopiesAreDeepAndMovesLeaveUndefined) {
  Value a = Parsed(L"{\"k\":[1,{\"x\":\"y\"}],\"n\":2.5}");
  Value b = a;
  // The change is made three levels down, so a copy that shared any nested container on that path
  // would alter a as well.
  b[L"k"][1][L"x"] = 3;
  EXPECT_EQ(a.GetString(), L"{\"k\":[1,{\"x\":\"y\"}],\"n\":2.5}");
  EXPECT_EQ(b.GetString(), L"{\"k\":[1,{\"x\":3}],\"n\":2.5}");
  Value c = std::move(b);
  // A moved-from value is not merely valid but defined to be undefined, and the same state results
  // from Clear below.
  EXPECT_EQ(b.Type(), JSON::ObjectType_Undefined);
  EXPECT_EQ(c[L"k"][1][L"x"].GetString(), L"3");
  c.Clear();
  EXPECT_EQ(c.Type(), JSON::ObjectType_Undefined);
}

TEST(JsonValue, SetTypeAndClearArray) {
  Value v;
  v.SetTypeObject();
  v[L"a"] = 1;
  v.SetTypeObject();  // same kind: members stay
  EXPECT_EQ(v.ObjectSize(), 1U);
  Value a;
  // Clearing an undefined value makes it an empty array, while clearing an object throws, as the
  // misuse table shows.
  a.ClearArray();
  EXPECT_EQ(a.ArraySize(), 0U);
  // Writing index 2 of an empty array makes three items. ClearArray then removes them but keeps
  // the array type, hence the empty brackets.
  a[2] = 1;
  a.ClearArray();
  EXPECT_EQ(a.GetString(), L"[]");
  EXPECT_EQ(JSON::Object().GetString(), L"{}");
}

TEST(JsonValue, SubscriptGrowsArrays) {
  Value v;
  // Writing index 5 creates items 0 to 5, so the size is 6. The skipped items exist but stay
  // undefined.
  v[5] = 1;
  EXPECT_EQ(v.ArraySize(), 6U);
  EXPECT_EQ(v[0].Type(), JSON::ObjectType_Undefined);
  v[16] = 2;
  EXPECT_EQ(v.ArraySize(), 17U);
  Value big;
  for (unsigned i = 0; i < 100000; ++i) big[i] = i;  // linear, not quadratic
  EXPECT_EQ(static_cast<unsigned>(big[99999u]), 99999U);
  std::size_t index = 1;  // size_t subscripts compile on every target
  // The cast to const selects the reading subscript, which would throw instead of growing the
  // array.
  EXPECT_EQ(static_cast<int>(static_cast<const Value&>(big)[index]), 1);
}

TEST(JsonValue, SetArraySizeAndDelete) {
  Value v;
  // An undefined value becomes an array, and each new item starts as an empty value of the
  // requested type.
  v.SetArraySize(3, JSON::ObjectType_Object);
  EXPECT_EQ(v.GetString(), L"[{},{},{}]");
  v[0][L"a"] = 1;
  // Shrinking drops items from the end. The type argument concerns new items only, so the
  // remaining object keeps its member.
  v.SetArraySize(1, JSON::ObjectType_Undefined);
  EXPECT_EQ(v.GetString(), L"[{\"a\":1}]");
  // Growing from 1 to 2 adds one empty string and leaves item 0 alone.
  v.SetArraySize(2, JSON::ObjectType_String);
  v.SetArraySize(2, JSON::ObjectType_Array);  // equal count: nothing re-typed
  EXPECT_EQ(v.GetString(), L"[{\"a\":1},\"\"]");
  // Deleting item 0 moves the later item down, so the empty string is now the first.
  v.Delete(0u);
  EXPECT_EQ(v.GetString(), L"[\"\"]");
  // DeleteAll empties the content but keeps the type: an array becomes an empty array and the
  // string below an empty string.
  EXPECT_TRUE(v.DeleteAll());
  EXPECT_EQ(v.GetString(), L"[]");
  Value s = Parsed(L"\"abc\"");
  EXPECT_TRUE(s.DeleteAll());
  EXPECT_EQ(s.GetString(), L"\"\"");
}

TEST(JsonValue, MembersStayInKeyOrder) {
  Value v;
  // The key a appears twice, so eight writes make seven members. The counter gives the empty key 3
  // and the second write of a 7, and both numbers are checked further down.
  const wchar_t* keys[] = {L"b", L"a", L"ab", L"", L"B", L"\u0416", L"\U0001F600", L"a"};
  int n = 0;
  for (const wchar_t* key : keys) v[key] = n++;
  EXPECT_EQ(v.ObjectSize(), 7U);
  std::vector<std::wstring> order;
  v.EnumSubObjects([&](const std::wstring& key, const Value&) { order.push_back(key); });
  // Order goes by character code: the empty key, then B (0x42) before a (0x61), and a before ab
  // because a prefix sorts before longer keys.
  const std::vector<std::wstring> expected = {L"",  L"B",      L"a",         L"ab",
                                              L"b", L"\u0416", L"\U0001F600"};
  EXPECT_EQ(order, expected);
  const Value::Map map = v.GetMap();
  EXPECT_EQ(map.size(), 7U);
  EXPECT_EQ(map.begin()->first, L"");
  EXPECT_EQ(static_cast<int>(map.at(L"a")), 7);
  // Keys taken by move, by view and by a null pointer (the empty key).
  v[std::wstring(L"c")] = 1;
  v[std::wstring_view(L"d")] = 2;
  // The null pointer is cast to a character pointer type to choose the text subscript. It stands
  // for the empty key, which was given 3 above.
  EXPECT_EQ(static_cast<int>(static_cast<const Value&>(v)[static_cast<const wchar_t*>(nullptr)]),
            3);
  EXPECT_TRUE(v.Delete(L"c"));
  EXPECT_FALSE(v.Delete(L"c"));
  Value undefined;
  // Deleting from an undefined value reports that nothing was removed, yet leaves it an empty
  // object, as the next check shows.
  EXPECT_FALSE(undefined.Delete(L"x"));
  EXPECT_EQ(undefined.GetString(), L"{}");
}

TEST(JsonValue, FindAndFindEx) {
  const Value v = Parsed(L"{\"key\":1}");
  ASSERT_NE(v.Find(L"key"), nullptr);
  EXPECT_EQ(v.Find(L"other"), nullptr);
  const auto [key, value] = v.FindEx(L"key");
  EXPECT_EQ(key, L"key");
  // The pointers themselves are equal, so both lookups lead to the stored member and not to a copy
  // of it.
  EXPECT_EQ(value, v.Find(L"key"));
  const Value undefined;
  // FindEx answers an undefined value with an empty key and a null pointer, whereas Find throws in
  // that case.
  EXPECT_EQ(undefined.FindEx(L"key").second, nullptr);
  EXPECT_TRUE(undefined.FindEx(L"key").first.empty());
}

// The run of members under a prefix, as the numbered keys of a message
// are read: the prefix itself, longer keys, nothing before or after.
TEST(JsonValue, MembersWithPrefix) {
  // The members are given out of order. Sorted, a comes before the a- run and a.1 after it,
  // because the hyphen (0x2D) precedes the full stop (0x2E).
  const Value v = Parsed(L"{\"a-1\":1,\"a-\":0,\"a-10\":3,\"a\":4,\"a-2\":2,\"b-1\":5,\"a.1\":6}");
  const auto keys = [&v](std::wstring_view prefix) {
    std::vector<std::wstring> out;
    // The result is a half-open range: m runs up to but not including end, and equal ends mean
    // that nothing matched.
    for (auto [m, end] = v.MembersWithPrefix(prefix); m != end; ++m) out.push_back(m->key);
    return out;
  };
  // Keys compare as text and not as numbers, so a-10 comes before a-2.
  EXPECT_EQ(keys(L"a-"), (std::vector<std::wstring>{L"a-", L"a-1", L"a-10", L"a-2"}));
  EXPECT_EQ(keys(L"a-1"), (std::vector<std::wstring>{L"a-1", L"a-10"}));
  EXPECT_EQ(keys(L"b-"), (std::vector<std::wstring>{L"b-1"}));
  EXPECT_TRUE(keys(L"c").empty());
  // The place where a-3 would stand lies just after a-2, so the search must return an empty range
  // and not the neighbouring member.
  EXPECT_TRUE(keys(L"a-3").empty());
  EXPECT_EQ(keys(L"").size(), 7u);
  const Value array = Parsed(L"[1]");
  // A value that is no object yields an empty range instead of throwing.
  EXPECT_EQ(array.MembersWithPrefix(L"a").first, array.MembersWithPrefix(L"a").second);
}

TEST(JsonValue, Paths) {
  Value v;
  // At creates each missing object along the path and returns the last item for writing.
  v.At(L"a.b.c", L'.') = 1;
  EXPECT_EQ(v.GetString(), L"{\"a\":{\"b\":{\"c\":1}}}");
  // Two separators in a row enclose an empty key, so this path goes through a, then the empty key,
  // then b.
  v.At(L"a..b", L'.') = 2;
  EXPECT_EQ(v[L"a"][L""][L"b"].GetString(), L"2");
  // For At an empty path names the member with the empty key, while FindMultiKey rejects the same
  // path as an invalid key.
  v.At(L"", L'.') = 3;
  EXPECT_EQ(v[L""].GetString(), L"3");
  ASSERT_NE(v.FindMultiKey(L"a.b.c", L'.'), nullptr);
  EXPECT_EQ(v.FindMultiKey(L"a.x.c", L'.'), nullptr);
  // A path lookup in an empty object returns null, although the const subscript throws there.
  EXPECT_EQ(JSON::Object().FindMultiKey(L"a.b", L'.'), nullptr);
  EXPECT_FALSE(v.DeleteMultiKey(L"a.x.c", L'.'));
  EXPECT_FALSE(v.DeleteMultiKey(L"a.b.c.d", L'.'));  // c is no object
  EXPECT_TRUE(v.DeleteMultiKey(L"a.b.c", L'.'));
  EXPECT_FALSE(v.DeleteMultiKey(L"a.b.c", L'.'));
  // Only the last member of the path is removed. The parents stay, even when that leaves b empty.
  EXPECT_EQ(v[L"a"][L"b"].GetString(), L"{}");
  EXPECT_TRUE(v.DeleteMultiKey(L"", L'.'));
  EXPECT_EQ(v.Find(L""), nullptr);
}

TEST(JsonValue, TryGetFallsBackOnAnyFailure) {
  // One value for each way to fail: undefined, not an object, a member of the wrong type, a number
  // too large for 32 bits, and a missing key.
  const Value cases[] = {Value(), Parsed(L"[1]"), Parsed(L"{\"x\":\"text\"}"),
                         Parsed(L"{\"x\":4294967296}"), Parsed(L"{}")};
  for (const Value& v : cases) {
    EXPECT_EQ(v.TryGet<int>(L"x", 7), 7) << v.GetString();
    EXPECT_EQ(v.TryGetOpt<unsigned int>(L"x"), std::nullopt);
  }
  const Value v = Parsed(L"{\"b\":2,\"d\":3,\"s\":\"str\",\"f\":0.25,\"o\":{\"k\":1},\"neg\":-1}");
  EXPECT_TRUE(v.TryGet<bool>(L"b", false));     // a number reads as a boolean
  EXPECT_EQ(v.TryGet<double>(L"d", 0.0), 3.0);  // an integer reads as a double
  EXPECT_EQ(v.TryGet<float>(L"f", 0.0F), 0.25F);
  EXPECT_EQ(v.TryGet<long long>(L"neg", 0), -1);
  // The typed reads keep their own rules here: -1 gives its 64 bits as unsigned, while the 32-bit
  // read below overflows and so returns the fallback.
  EXPECT_EQ(v.TryGet<unsigned long long>(L"neg", 0), 18446744073709551615ULL);
  EXPECT_EQ(v.TryGet<unsigned int>(L"neg", 5U), 5U);
  EXPECT_EQ(v.TryGet<std::wstring>(L"s", L"fallback"), L"str");
  EXPECT_EQ(v.TryGet<std::wstring>(L"d", L"fallback"), L"fallback");
  // With an optional as fallback the result is an optional too, so a caller can pass an empty one
  // and tell a missing value from a real one.
  EXPECT_EQ(v.TryGet<bool>(L"zz", std::optional<bool>(true)), std::optional<bool>(true));
  EXPECT_EQ(v.TryGet<unsigned int>(L"d", std::optional<unsigned int>()),
            std::optional<unsigned int>(3U));
  EXPECT_EQ(v.TryGet<std::wstring>(L"s", std::nullopt), std::optional<std::wstring>(L"str"));
  EXPECT_EQ(v.TryGetOpt<std::wstring>(L"s"), std::optional<std::wstring>(L"str"));
  EXPECT_EQ(v.TryGetOpt<bool>(L"s"), std::nullopt);
  EXPECT_EQ(v.TryGet(L"o", JSON::Object()).GetString(), L"{\"k\":1}");
  EXPECT_EQ(v.TryGet(L"none", JSON::Object()).GetString(), L"{}");
}

TEST(JsonValue, TryGetArray) {
  const Value v = Parsed(L"{\"a\":[1,2,\"x\",4],\"n\":[1,2],\"s\":[\"p\",\"q\"],\"i\":5}");
  // The converter signals a bad item by throwing, as the cast does for the string x in the array
  // a.
  auto asInt = [](const Value& item) { return static_cast<int>(item); };
  std::vector<int> out;
  EXPECT_TRUE(v.TryGetArray(L"n", out, asInt));
  EXPECT_EQ(out, (std::vector<int>{1, 2}));
  EXPECT_FALSE(v.TryGetArray(L"a", out, asInt));
  // The vector already held 1 and 2 before this call. It does not hold them twice, so it was
  // emptied before the new items were added.
  EXPECT_EQ(out, (std::vector<int>{1, 2}));  // the items before the failing one
  // The member is an integer and not an array. The call returns false and still empties the
  // vector.
  EXPECT_FALSE(v.TryGetArray(L"i", out, asInt));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(v.TryGetArray(L"missing", out, asInt));
  EXPECT_TRUE(v[L"n"].TryGetArray(out, std::function<int(const Value&)>(asInt)));
  std::vector<std::wstring> strings;
  EXPECT_TRUE(v[L"s"].TryGetArray(strings));
  EXPECT_EQ(strings, (std::vector<std::wstring>{L"p", L"q"}));
  // The first item is a number, which the string conversion refuses.
  EXPECT_FALSE(v[L"a"].TryGetArray(strings));
}

TEST(JsonValue, ExceptionTextIsCutTo255Characters) {
  const std::string longText(300, 'x');
  const JSON::Exception e(longText.c_str());
  EXPECT_EQ(std::string(e.what()), longText.substr(0, 255));
}

// Trees far deeper than any the parser accepts are still copied, written and
// destroyed without running out of stack.
TEST(JsonValue, VeryDeepTreesAreSafe) {
  constexpr int kDepth = 300000;
  Value chain;
  Value* node = &chain;
  // Even levels are arrays and odd levels objects, so both kinds are nested 150000 times. Each
  // step creates the child and moves the pointer into it.
  for (int i = 0; i < kDepth; ++i) node = (i % 2 == 0) ? &(*node)[0] : &(*node)[L"k"];
  *node = 1;
  Value copy(chain);
  std::wstring text;
  copy.GetString(text);
  // Each of the 300000 levels adds two brackets, 600000 characters. The 150000 object levels add
  // four more each for the quoted k and its colon, another 600000, and the final 1 makes 1200001.
  EXPECT_EQ(text.size(), 2U * kDepth + (kDepth / 2) * 4 + 1);
  Value assigned;
  assigned = copy;
  assigned.Clear();
  // The trees are destroyed in different ways: by Clear above, by this assignment, and by the
  // destructor of chain at the end of the test.
  copy = Value();
}

}  // namespace
