/*
 * Pins down the JSON helpers by comparing the compact text of values before and after each call.
 * The cases cover walking a value as one or many items, looking up the first of two keys, writing
 * a member only when it differs from a default, and a shared storage object that is created on
 * first use. The expected texts also fix the member order, which follows the keys and not the
 * order of writing.
 */
#include "mediafiles/elements/json_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"

namespace media {
namespace {

using elements_test::Doc;

// What the enumerator hands out, as compact texts.
std::vector<std::wstring> Enumerated(const JSON::Value& list) {
  std::vector<std::wstring> seen;
  ComplexJsonEnumerator(list,
                        [&seen](const JSON::Value& item) { seen.push_back(item.GetString()); });
  return seen;
}

TEST(ComplexJsonEnumerator, OneOrManyItems) {
  using Texts = std::vector<std::wstring>;
  // An empty array yields no call at all, while any value that is not an array, even null on its
  // own, counts as one item.
  EXPECT_EQ(Enumerated(Doc(L"[]")), Texts{});
  EXPECT_EQ(Enumerated(Doc(LR"([{"a":1},2,"x"])")), (Texts{LR"({"a":1})", L"2", LR"("x")"}));
  // A lone object is handed out whole: the array inside it is not unrolled.
  EXPECT_EQ(Enumerated(Doc(LR"({"a":[1,2]})")), Texts{LR"({"a":[1,2]})"});
  EXPECT_EQ(Enumerated(Doc(L"null")), Texts{L"null"});
  EXPECT_EQ(Enumerated(Doc(LR"("text")")), Texts{LR"("text")"});
}

TEST(ComplexJsonEnumerator, AnExceptionFromTheCallerEndsTheWalk) {
  int calls = 0;
  EXPECT_THROW(ComplexJsonEnumerator(Doc(L"[1,2,3]"),
                                     [&calls](const JSON::Value&) {
                                       // Throwing on the second of three items shows that the
                                       // exception passes through the walk and that the third item
                                       // is not visited.
                                       if (++calls == 2) throw std::runtime_error("stop");
                                     }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  // The object is one item, so the empty callback gets called and throws. The empty array below
  // has no item, so the callback is not touched.
  EXPECT_THROW(ComplexJsonEnumerator(Doc(L"{}"), nullptr), std::bad_function_call);
  EXPECT_NO_THROW(ComplexJsonEnumerator(Doc(L"[]"), nullptr));
}

TEST(Find, TheFirstKeyWinsAndANonObjectThrows) {
  const JSON::Value both = Doc(LR"({"a":1,"b":"x"})");
  ASSERT_NE(Find(both, L"b", L"a"), nullptr);
  // The order of the arguments decides, not the order in the document: "b" is asked for first and
  // wins although "a" stands before it.
  EXPECT_EQ(Find(both, L"b", L"a")->GetString(), LR"("x")");
  EXPECT_EQ(Find(both, L"c", L"a")->GetString(), L"1");
  EXPECT_EQ(Find(both, L"c", L"d"), nullptr);
  try {
    Find(JSON::Value(), L"a", L"b");
    ADD_FAILURE() << "an undefined value is no object";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "access object{} item for non-object object");
  }
}

TEST(TryAddValue, WritesOnlyWhatDiffersFromTheDefault) {
  JSON::Value target;
  TryAddValue(target, L"k", L"", L"");
  // A value equal to the default must not even turn an undefined target into an object.
  EXPECT_EQ(target.Type(), JSON::ObjectType_Undefined);
  TryAddValue(target, L"k", L"v", L"");
  EXPECT_EQ(target.GetString(), LR"({"k":"v"})");
  // Equal to the default: the member already there stays as it is.
  TryAddValue(target, L"k", L"dflt", L"dflt");
  EXPECT_EQ(target.GetString(), LR"({"k":"v"})");
  // Same length, one character apart.
  TryAddValue(target, L"k", L"dfla", L"dflt");
  EXPECT_EQ(target.GetString(), LR"({"k":"dfla"})");
  JSON::Value array = Doc(L"[]");
  // The value differs from the default, so a write is tried, and an array cannot take a named
  // member.
  EXPECT_THROW(TryAddValue(array, L"k", L"v", L""), JSON::Exception);
}

TEST(SetValStorageVal, CreatesOnTheFirstValueAndRemovesOnEmpty) {
  std::shared_ptr<JSON::Value> storage;
  SetValStorageVal(storage, L"FillerOwnerId", L"");
  // Removing from a null pointer creates nothing.
  EXPECT_EQ(storage, nullptr);
  SetValStorageVal(storage, L"FillerOwnerId", L"7");
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->GetString(), LR"({"FillerOwnerId":"7"})");

  // The pointer is shared: a change through one holder shows in the other.
  std::shared_ptr<JSON::Value> other = storage;
  SetValStorageVal(other, L"FillerBlockId", L"9");
  EXPECT_EQ(storage->GetString(), LR"({"FillerBlockId":"9","FillerOwnerId":"7"})");
  SetValStorageVal(other, L"FillerOwnerId", L"");
  EXPECT_EQ(storage->GetString(), LR"({"FillerBlockId":"9"})");
  SetValStorageVal(storage, L"FillerBlockId", L"");
  // Removing the last member leaves an empty object in place. Resetting the pointer instead would
  // cut this holder off from the other one.
  EXPECT_EQ(storage.get(), other.get());
  EXPECT_EQ(storage->GetString(), L"{}");
  SetValStorageVal(storage, L"absent", L"");
  EXPECT_EQ(storage->GetString(), L"{}");

  // Storage that holds a text is refused for both setting and removing, so its content is not
  // silently replaced by an object.
  auto text = std::make_shared<JSON::Value>();
  *text = L"x";
  EXPECT_THROW(SetValStorageVal(text, L"k", L"v"), JSON::Exception);
  EXPECT_THROW(SetValStorageVal(text, L"k", L""), JSON::Exception);
}

}  // namespace
}  // namespace media
