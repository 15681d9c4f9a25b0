// Typed storage values: the builder registry, the stored JSON form, typed
// casts and clones, operation infos, and reading arrays element by element.

#include "core/storage/storage_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/json_elements.h"
#include "core/storage/operation_info.h"
#include "storage_test_util.h"

namespace {

using namespace storage_test;
using Storage::ValueBase;

// CreateNewValue hands over a raw pointer that the caller owns; wrapping it here frees it at the
// end of each check, and an id without a builder shows as a null pointer.
std::unique_ptr<ValueBase> New(wchar_t const* typeId) {
  return std::unique_ptr<ValueBase>(ValueBase::CreateNewValue(typeId));
}

// Returns a value, so it can only use EXPECT: a text that does not parse marks the test as failed
// but the caller still runs on with whatever is in out.
JSON::Value Json(std::string const& text) {
  JSON::Value out;
  EXPECT_TRUE(ValueBase::_StringToJsonValue(text, out)) << text;
  return out;
}

// Has the shape of a builder and gives ownership to the caller. The 99 differs from the payload's
// default 7, so a test can tell which builder ran.
ValueBase* BuildNinetyNine() {
  auto* value = new ValueA();
  value->n = 99;
  return value;
}

TEST(StorageValueRegistry, BuildersComeAndGoWithTheirRegistration) {
  EXPECT_EQ(New(kTypeA), nullptr);
  {
    // The registration lasts as long as this block, which is why the same lookup finds nothing
    // before it and nothing after it.
    ValueA::AutoRegister reg;
    std::unique_ptr<ValueBase> made = New(kTypeA);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTypeId(), L"TestA");
    EXPECT_TRUE(made->IsPermanent());
    EXPECT_EQ(dynamic_cast<ValueA&>(*made).n, 7);

    // A second registration of the id replaces the builder.
    ValueBase::_RegisterValueBuilder(kTypeA, &BuildNinetyNine);
    EXPECT_EQ(dynamic_cast<ValueA&>(*New(kTypeA)).n, 99);
  }
  // The end of the block withdraws the id even though its builder was replaced meanwhile:
  // withdrawal goes by id, not by the function that was registered.
  EXPECT_EQ(New(kTypeA), nullptr);
  // Withdrawing an absent id changes nothing.
  ValueBase::_UnregisterValueBuilder(kTypeA);

  Storage::RegisterValueType<ValueB>();
  EXPECT_NE(New(kTypeB), nullptr);
  Storage::UnregisterValueType<ValueB>();
  EXPECT_EQ(New(kTypeB), nullptr);

  // A null id is an error of the caller and throws, unlike an unknown id, which just gives null.
  EXPECT_THROW(ValueBase::CreateNewValue(nullptr), std::logic_error);
  EXPECT_THROW(ValueBase::_RegisterValueBuilder(nullptr, &BuildNinetyNine), std::logic_error);
}

TEST(StorageValueJson, WritesKeyTypeAndValueInNameOrder) {
  ValueA value;
  value.n = 3;
  value.label = L"x";
  std::wstring const key = L"K1";
  // Members come out sorted by name, not in the order they were set: GetToJson sets "n" before
  // "label", yet "label" is written first. Comparing whole texts relies on this.
  EXPECT_EQ(value.Serialize(&key), R"({"key":"K1","type":"TestA","value":{"label":"x","n":3}})");
  EXPECT_EQ(value.Serialize(nullptr), R"({"type":"TestA","value":{"label":"x","n":3}})");

  JSON::Value empty;
  // The empty form carries key and type but no "value" member, and that is what IsValueEmpty
  // recognizes.
  ValueBase::GetEmptyJsonValue(empty, L"TestA", L"K2");
  EXPECT_EQ(empty.GetString(), LR"({"key":"K2","type":"TestA"})");
  EXPECT_TRUE(ValueBase::IsValueEmpty(empty));
  std::wstring typeId, readKey;
  ValueBase::ExtractEmptyJsonValue(empty, typeId, readKey);
  EXPECT_EQ(typeId, L"TestA");
  EXPECT_EQ(readKey, L"K2");
  // A type that is not a string and a missing key both give empty strings. The variables still
  // hold TestA and K2 from the call before, so this also shows that they are overwritten.
  ValueBase::ExtractEmptyJsonValue(Json(R"({"type":5})"), typeId, readKey);
  EXPECT_EQ(typeId, L"");
  EXPECT_EQ(readKey, L"");
}

TEST(StorageValueJson, ReadingIntoAValueChecksTypeAndPayload) {
  struct Case {
    char const* text;
    bool read;
  };
  Case const cases[] = {
      {R"({"type":"TestA","value":{"n":5,"label":"y"}})", true},
      {R"({"key":"ignored","type":"TestA","value":{"n":5}})", true},
      {R"({"type":"TestB","value":{"n":5}})", false},  // another type
      {R"([{"type":"TestA","value":{"n":5}}])", false},
      {R"({"type":"TestA"})", false},                        // no "value"
      {R"({"type":"TestA","value":{"label":"y"}})", false},  // payload throws
      {R"({"value":{"n":5}})", false},
      {"not json", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    ValueA value;
    EXPECT_EQ(value.Deserialize(c.text), c.read);
    if (!c.read) {
      // In the case without "n" the conversion throws before anything is assigned, so the number
      // keeps its default 7, as it does when the type or the JSON is refused earlier.
      EXPECT_EQ(value.n, 7) << "payload touched";
    }
  }
}

TEST(StorageValueJson, RebuildsRegisteredTypesOnly) {
  Registered registered;
  // Starts with a text that no input contains, so a key that was not written would show.
  std::wstring key = L"stale";
  std::unique_ptr<ValueBase> made(ValueBase::CreateNewValueFromString(
      R"({"key":"K9","type":"TestB","value":{"n":4,"label":"z"}})", &key));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(key, L"K9");
  EXPECT_EQ(made->GetTypeId(), L"TestB");
  EXPECT_EQ(dynamic_cast<ValueB&>(*made).label, L"z");

  made.reset(ValueBase::CreateNewValueFromString(R"({"type":"TestA","value":{"n":4}})", &key));
  ASSERT_NE(made, nullptr);
  // Without "key" in the text the output is emptied rather than left at K9 from the previous call.
  EXPECT_EQ(key, L"");

  // In order: broken JSON, a type without a builder, an empty type id, and a payload that throws
  // because "n" is missing. Each gives null instead of an exception, and a null key pointer is
  // accepted.
  for (char const* refused : {"{", R"({"type":"TestUnregistered","value":{"n":4}})",
                              R"({"type":"","value":{"n":4}})", R"({"type":"TestA","value":{}})"}) {
    EXPECT_EQ(ValueBase::CreateNewValueFromString(refused, nullptr), nullptr) << refused;
  }
}

// A class of its own that carries another type's id.
struct Other {
  void GetToJson(JSON::Value&) const {}
  bool SetFromJson(JSON::Value const&) { return true; }
};
using OtherWithIdA = Storage::Value<Other, &kTypeA>;

TEST(StorageValueTyped, CastGoesByTypeIdAndCloneNeedsABuilder) {
  std::shared_ptr<ValueBase const> a = Make<ValueA>(1);
  std::shared_ptr<ValueBase const> b = Make<ValueB>(2);
  // The cast shares the object it was given; no copy is made.
  EXPECT_EQ(ValueA::Cast(a).get(), a.get());
  // Same class layout, another id: not a ValueA.
  EXPECT_EQ(ValueA::Cast(b), nullptr);
  // The id alone is not enough either: this value reports TestA but is another class, and treating
  // it as a ValueA would read members it does not have.
  EXPECT_EQ(ValueA::Cast(std::make_shared<OtherWithIdA>()), nullptr);
  EXPECT_EQ(ValueA::Cast(nullptr), nullptr);

  ValueA original;
  original.n = 12;
  original.label = L"copied";
  EXPECT_EQ(original.Clone(), nullptr);  // no builder registered
  // Registered only now, so that the same object is tried first without and then with a builder.
  Registered registered;
  ValueA::Ptr clone = original.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), &original);
  EXPECT_EQ(clone->n, 12);
  EXPECT_EQ(clone->label, L"copied");
}

TEST(OperationInfo, SystemInfosCarryTheSystemUserAndAFreshId) {
  auto const first = Storage::OperationInfo::CreateSystem(L"UpdateKvsGainValue");
  auto const second = Storage::OperationInfo::CreateSystem(L"UpdateKvsGainValue");
  EXPECT_EQ(first->userName, L"System");
  EXPECT_EQ(first->operationName, L"UpdateKvsGainValue");
  EXPECT_EQ(first->description, L"");
  EXPECT_EQ(first->operationId.size(), 35u);
  // Both infos have the same user and operation name, so only the id tells the two operations
  // apart.
  EXPECT_NE(first->operationId, second->operationId);

  auto const plain = Storage::OperationInfo::Create();
  EXPECT_EQ(plain->userName, L"");
  EXPECT_EQ(plain->operationName, L"");
  EXPECT_NE(plain->operationId, first->operationId);
}

// A stored list whose elements read one by one.
struct SampleList {
  std::vector<Sample> items;
  void GetToJson(JSON::Value& out) const { out.SetTypeArray(); }
  bool SetFromJson(JSON::Value const& in) {
    // An element is added only after it was read completely. Sample throws on a missing "n" rather
    // than returning false, so ReadEachElement has to cope with both ways of failing.
    Storage::ReadEachElement(in, [this](JSON::Value const& element) {
      Sample one;
      if (!one.SetFromJson(element)) return false;
      items.push_back(one);
      return true;
    });
    // True whatever the elements did: a false here would refuse the whole list because of one bad
    // element.
    return true;
  }
};
inline constexpr wchar_t kListType[] = L"TestList";
using ListValue = Storage::Value<SampleList, &kListType>;

TEST(StorageValueJson, OneElementThatDoesNotReadLeavesTheOthersReadable) {
  ListValue::AutoRegister reg;
  std::unique_ptr<ValueBase> made(ValueBase::CreateNewValueFromString(
      R"({"type":"TestList","value":[{"n":1},{"label":"no n"},7,{"n":3}]})", nullptr));
  ASSERT_NE(made, nullptr);
  auto const& list = dynamic_cast<ListValue&>(*made);
  // Of the four elements the second lacks "n" and the third is a bare number; the first and the
  // last remain, in their order.
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].n, 1);
  EXPECT_EQ(list.items[1].n, 3);

  JSON::Value const notArray = Json(R"({"n":1})");
  int calls = 0;
  // Something that is not an array gives 0 without a single callback, the same answer as when no
  // element was refused.
  EXPECT_EQ(Storage::ReadEachElement(notArray, [&](JSON::Value const&) { return ++calls > 0; }),
            0u);
  EXPECT_EQ(calls, 0);
  // The result counts the elements that were refused, not those read: of 1, 2 and 3 only the 2
  // returns false, which gives 1.
  EXPECT_EQ(Storage::ReadEachElement(Json(R"([1,2,3])"),
                                     [](JSON::Value const& e) { return static_cast<int>(e) != 2; }),
            1u);
}

}  // namespace
