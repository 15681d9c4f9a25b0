/*
 * Checks how a user attribute, an identifier and name with an ordered list of shared values, is
 * filled from JSON, from database rows and by hand, and how it is written back to JSON. The tests
 * build an attribute, feed it through AddValue, SetFromJson or SetFromDb, and compare the names in
 * order through NamesOf or the exact JSON text through Written. Adding appends to what the
 * attribute already holds, so the order of calls shows in the expected lists. Database tests
 * depend on the row the loader currently stands on.
 */
#include "mediafiles/elements/user_attribute.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "fake_row_loader.h"

namespace media {
namespace {

using elements_test::Doc;
using elements_test::FakeRowLoader;
using Names = std::vector<std::wstring>;

Names NamesOf(const UserAttribute& attribute) {
  Names names;
  for (const UserAttributeValuePtr& value : attribute.GetValues())
    names.push_back(value->GetName());
  return names;
}

// Compares serialized text rather than parsed members, so the expectations also fix the order of
// the members and whether "Values" is left out, an object or an array.
std::wstring Written(const UserAttribute& attribute) {
  JSON::Value v;
  attribute.GetToJson(v);
  return v.GetString();
}

TEST(PredefinedAttribute, Names) {
  EXPECT_EQ(PredefinedAttributeToString(PredefinedAttribute::Categories), L"Categories");
  EXPECT_EQ(PredefinedAttributeToString(PredefinedAttribute::Artists), L"Artists");
  EXPECT_EQ(PredefinedAttributeToString(PredefinedAttribute::Authors), L"Authors");
  // 0 and 4 lie just outside the named values and give an empty string; 0 is also what the reverse
  // lookup returns when nothing matches.
  EXPECT_EQ(PredefinedAttributeToString(static_cast<PredefinedAttribute>(0)), L"");
  EXPECT_EQ(PredefinedAttributeToString(static_cast<PredefinedAttribute>(4)), L"");
  EXPECT_EQ(StringToPredefinedAttributeString(L"Authors"), PredefinedAttribute::Authors);
  // The match is on the whole string, case included: a lower-case letter, a missing letter or a
  // trailing space is enough to miss.
  for (const wchar_t* other : {L"authors", L"Author", L"Authors ", L""})
    EXPECT_EQ(StringToPredefinedAttributeString(other), static_cast<PredefinedAttribute>(0))
        << other;
}

TEST(UserAttribute, ValuesFromTheJsonForms) {
  struct Case {
    const wchar_t* json;
    Names names;
  };
  // A separator ends a name, so nothing after the last one adds no value: "a;" gives one name and
  // ";" gives one empty name, while the gap in "a;;b" is kept as an empty name.
  const Case cases[] = {
      {LR"({"Value":"a;b"})", {L"a", L"b"}},
      {LR"({"Value":"a;"})", {L"a"}},
      {LR"({"Value":";"})", {L""}},
      {LR"({"Value":"a;;b"})", {L"a", L"", L"b"}},
      {LR"({"Value":""})", {}},
      {LR"({"Value":7})", {}},
      {LR"({})", {}},
      // "Values" wins over "Value".
      {LR"({"Values":[],"Value":"a;b"})", {}},
      {LR"({"Values":{"ID":3,"Name":"x"}})", {L"x"}},
      {LR"({"Values":[{"Name":"x"},{"ID":1,"Name":"y"}]})", {L"x", L"y"}},
      // An item that is not an object still makes a value, an empty one.
      {LR"({"Values":[5,{"Name":"z"}]})", {L"", L"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(elements_test::Utf8(c.json));
    // A fresh attribute for each case, because AddValue would append to the values of the case
    // before.
    UserAttribute attribute;
    attribute.AddValue(Doc(c.json));
    EXPECT_EQ(NamesOf(attribute), c.names);
    for (const UserAttributeValuePtr& value : attribute.GetValues())
      EXPECT_EQ(value->GetType(), PhonoElemType::Undefined);
  }
  UserAttribute attribute;
  // Identifiers are unsigned 32-bit: 4294967295 is the largest that fits. One more, or a negative
  // number, gives 0; -1 does not wrap round to 4294967295.
  attribute.AddValue(Doc(LR"({"Values":[{"ID":4294967295},{"ID":4294967296},{"ID":-1}]})"));
  ASSERT_EQ(attribute.GetValues().size(), 3u);
  EXPECT_EQ(attribute.GetValues()[0]->GetId(), 4294967295u);
  EXPECT_EQ(attribute.GetValues()[1]->GetId(), 0u);
  EXPECT_EQ(attribute.GetValues()[2]->GetId(), 0u);
}

TEST(UserAttribute, JsonFormOfNoneOneAndSeveralValues) {
  UserAttribute attribute(7, L"Mood");
  EXPECT_EQ(Written(attribute), LR"({"ID":7,"Name":"Mood"})");
  // The type given here does not appear in the JSON, so a value read back from it has an undefined
  // type.
  attribute.AddValue(CreateUserAttributeValue(3, L"calm", PhonoElemType::Music));
  EXPECT_EQ(Written(attribute), LR"({"ID":7,"Name":"Mood","Values":{"ID":3,"Name":"calm"}})");
  attribute.AddValue(L"bright");
  EXPECT_EQ(
      Written(attribute),
      LR"({"ID":7,"Name":"Mood","Values":[{"ID":3,"Name":"calm"},{"ID":0,"Name":"bright"}]})");

  // Read back; a second read of the same JSON doubles the values.
  JSON::Value json;
  attribute.GetToJson(json);
  UserAttributePtr back = CreateUserAttribute(json);
  EXPECT_EQ(back->GetId(), 7u);
  EXPECT_EQ(back->GetName(), L"Mood");
  EXPECT_EQ(NamesOf(*back), (Names{L"calm", L"bright"}));
  back->SetFromJson(json);
  EXPECT_EQ(NamesOf(*back), (Names{L"calm", L"bright", L"calm", L"bright"}));

  // Not an object: identifier and name reset, then the documented exception.
  try {
    back->SetFromJson(Doc(L"[1]"));
    ADD_FAILURE() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "access object{} item for non-object object");
  }
  // The reset happens before the throw, so a caller that catches the exception is left with a
  // changed attribute, not the old one.
  EXPECT_EQ(back->GetId(), 0u);
  EXPECT_EQ(back->GetName(), L"");
}

TEST(UserAttribute, ValuesAreSharedAndRemovedByName) {
  UserAttribute attribute;
  UserAttributeValuePtr shared = CreateUserAttributeValue(L"a");
  attribute.AddValue(shared);
  attribute.AddValue(L"b");
  attribute.AddValue(L"a");
  attribute.AddValue(UserAttributeValuePtr());  // nothing to add
  // Changed after the value was added, yet seen through the attribute: it holds the same object,
  // not a copy.
  shared->SetId(9);
  EXPECT_EQ(attribute.GetValues().front()->GetId(), 9u);
  EXPECT_EQ(NamesOf(attribute), (Names{L"a", L"b", L"a"}));
  // Removes the first match and leaves the later "a" in place. A name that is absent or differs in
  // case changes nothing.
  attribute.RemoveValue(L"a");
  EXPECT_EQ(NamesOf(attribute), (Names{L"b", L"a"}));
  attribute.RemoveValue(L"c");
  attribute.RemoveValue(L"A");
  EXPECT_EQ(NamesOf(attribute), (Names{L"b", L"a"}));
  // The removed object lives on with its other holder.
  EXPECT_EQ(shared->GetName(), L"a");
}

TEST(UserAttribute, OneValuePerRow) {
  auto rows = std::make_shared<FakeRowLoader>(std::vector<FakeRowLoader::Row>{
      {{"attribs_id", std::int64_t{12}},
       {"attribs_name", std::string("Жанр")},
       {"attrib_vals_id", std::int64_t{4000000000}},
       {"attrib_vals_name", std::string("джаз")},
       {"attrib_vals_type", std::int64_t{3}}},
      {{"attribs_id", std::int64_t{12}},
       {"attribs_name", std::string("Жанр")},
       {"attrib_vals_id", std::int64_t{2}},
       {"attrib_vals_name", FakeRowLoader::Null{}}},
  });
  UserAttribute attribute;
  // Takes the attribute's own columns and a first value from the current row without advancing the
  // loader, so the caller must call NextRow before adding the next value.
  attribute.SetFromDb(rows);
  EXPECT_EQ(rows->Asked(), (std::vector<std::string>{"attribs_id", "attribs_name", "attrib_vals_id",
                                                     "attrib_vals_name", "attrib_vals_type"}));
  EXPECT_EQ(attribute.GetId(), 12u);
  EXPECT_EQ(attribute.GetName(), L"Жанр");
  ASSERT_TRUE(rows->NextRow());
  attribute.AddValue(rows);
  const std::vector<UserAttributeValuePtr> values = attribute.GetValues();
  ASSERT_EQ(values.size(), 2u);
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so a signed conversion on the way
  // would spoil it.
  EXPECT_EQ(values[0]->GetId(), 4000000000u);
  EXPECT_EQ(values[0]->GetName(), L"джаз");
  EXPECT_EQ(values[0]->GetType(), PhonoElemType::Music);
  // Missing and NULL columns give the defaults.
  EXPECT_EQ(values[1]->GetId(), 2u);
  EXPECT_EQ(values[1]->GetName(), L"");
  EXPECT_EQ(values[1]->GetType(), PhonoElemType::Undefined);

  // The loader still stands on the second row, where attribs_id is 12 and attrib_vals_id is 2;
  // getting 2 shows that a category takes the value's identifier.
  UserAttributeValuePtr category = CreateCategoryFromDb(rows);
  EXPECT_EQ(category->GetId(), 2u);
}

}  // namespace
}  // namespace media
