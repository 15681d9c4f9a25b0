/*
 * Checks how the records of the connection matrix and of the commutator compare, read JSON and
 * write it back, and how trunk roles and identifiers are derived. Text goes through Parse into a
 * tree, the record's reader fills its fields, and the result is compared field by field or as text
 * again. Reading usually starts from a record already filled with other values, because the tests
 * must tell a field that is reset from one that is kept. The tests share no records, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json/json_value.h"
#include "intercom/common/trunk_names.h"
#include "intercom/matrix/commutator_records.h"
#include "intercom/matrix/matrix_records.h"
#include "json_text.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;
using State = IntercomConnectionState;

// UserCreated keeps its default, so two pairs made here can differ only in the names and the
// blocked flag.
MatrixExistingConnectionAbonentsPair Existing(const wchar_t* first, const wchar_t* second,
                                              bool blocked) {
  MatrixExistingConnectionAbonentsPair pair;
  pair.First = first;
  pair.Second = second;
  pair.ConnectionInfo.IsBlocked = blocked;
  return pair;
}

// The rows with A, A against A, B stand in both directions because a check that merely looks up
// each name of one pair in the other would accept one of them.
TEST(MatrixConnection, PairsAreUnordered) {
  struct Case {
    const wchar_t *a1, *a2, *b1, *b2;
    bool equal;
  } cases[] = {
      {L"A", L"B", L"A", L"B", true},  {L"A", L"B", L"B", L"A", true},
      {L"A", L"A", L"A", L"B", false}, {L"A", L"B", L"A", L"A", false},
      {L"A", L"B", L"A", L"C", false}, {L"", L"", L"", L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a1 << c.a2 << " vs " << c.b1 << c.b2);
    MatrixDeletedConnectionAbonentsPair a, b;
    a.First = c.a1;
    a.Second = c.a2;
    b.First = c.b1;
    b.Second = c.b2;
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(Existing(c.a1, c.a2, true) == Existing(c.b1, c.b2, true), c.equal);
    // The flags differ on purpose, true against false, so equality here shows that the connection
    // data are left out.
    EXPECT_EQ(Existing(c.a1, c.a2, true).CompareWithoutConnectionInfo(Existing(c.b1, c.b2, false)),
              c.equal);
  }
  // The connection data count for the whole comparison only.
  EXPECT_FALSE(Existing(L"A", L"B", true) == Existing(L"B", L"A", false));
  MatrixExistingConnectionAbonentsPair other = Existing(L"B", L"A", true);
  other.ConnectionInfo.UserCreated = L"op";
  EXPECT_FALSE(Existing(L"A", L"B", true) == other);
}

TEST(MatrixConnection, ReadingAnExistingConnection) {
  MatrixExistingConnectionAbonentsPair pair = Existing(L"A", L"B", true);
  pair.ConnectionInfo.UserCreated = L"op";
  // Without "ConnectionInfo" the data stay; the pair is always overwritten.
  EXPECT_TRUE(pair.SetFromJson(Parse(L"{\"First\":\"C\"}")));
  EXPECT_EQ(pair.First, L"C");
  EXPECT_EQ(pair.Second, L"");
  EXPECT_TRUE(pair.ConnectionInfo.IsBlocked);
  EXPECT_EQ(pair.ConnectionInfo.UserCreated, L"op");
  // A "ConnectionInfo" that is no object resets the data.
  EXPECT_TRUE(pair.SetFromJson(Parse(L"{\"ConnectionInfo\":true,\"First\":1}")));
  EXPECT_EQ(pair.ConnectionInfo, MatrixConnectionInfo());
  EXPECT_EQ(pair.First, L"");
  // The number 1 is accepted as a true flag, and writing turns it into a JSON true, so the text
  // does not come back exactly as it was read.
  EXPECT_TRUE(pair.SetFromJson(
      Parse(L"{\"ConnectionInfo\":{\"IsBlocked\":1,\"UserCreated\":\"x\"},\"First\":\"a\","
            L"\"Second\":\"b\"}")));
  EXPECT_EQ(Written(pair),
            L"{\"ConnectionInfo\":{\"IsBlocked\":true,\"UserCreated\":\"x\"},\"First\":\"a\","
            L"\"Second\":\"b\"}");
  // Only the outer value has to be an object. A wrong type inside, such as the boolean
  // ConnectionInfo above, resets its field without an exception.
  EXPECT_THROW(pair.SetFromJson(Parse(L"[]")), JSON::Exception);
  // The base and the deleted pair never throw.
  MatrixDeletedConnectionAbonentsPair deleted;
  EXPECT_TRUE(deleted.SetFromJson(Parse(L"[]")));
  MatrixConnectionInfo info;
  info.IsBlocked = true;
  EXPECT_TRUE(info.SetFromJson(Parse(L"5")));
  EXPECT_FALSE(info.IsBlocked);
}

TEST(MatrixAbonent, TappingCommutatorsAndFlags) {
  MatrixAbonentInfo abonent;
  // Of the three entries only "c" is kept: the first has an empty key and the second is a number,
  // not an object. The missing IcomState of "c" becomes Off.
  EXPECT_TRUE(abonent.SetFromJson(
      Parse(L"{\"TappingCommutators\":{\"\":{\"IcomState\":\"Tap\"},\"n\":3,"
            L"\"c\":{\"OutGain\":2}},\"Enabled\":1,\"NetworkStatus\":\"NetConnected\"}")));
  ASSERT_EQ(abonent.TappingCommutators.size(), 1u);
  EXPECT_EQ(abonent.TappingCommutators.at(L"c"), (CommutatorTapState{State::Off, 2.0f}));
  EXPECT_TRUE(abonent.Enabled);
  EXPECT_EQ(abonent.NetworkStatus, IntercomNetworkStatus::NetConnected);

  // A flag takes booleans and numbers but not the text "true", and a status must match by case. An
  // array of taps is ignored, while an empty object under a key still counts as one tap.
  struct Case {
    const wchar_t* json;
    bool enabled;
    IntercomNetworkStatus status;
    std::size_t taps;
  } cases[] = {
      {L"{\"Enabled\":0.0}", false, IntercomNetworkStatus::NetDisconnected, 0},
      {L"{\"Enabled\":\"true\",\"NetworkStatus\":1}", false, IntercomNetworkStatus::NetDisconnected,
       0},
      {L"{\"Enabled\":true,\"TappingCommutators\":[{\"IcomState\":\"Tap\"}]}", true,
       IntercomNetworkStatus::NetDisconnected, 0},
      {L"{\"NetworkStatus\":\"netconnected\",\"TappingCommutators\":{\"a\":{}}}", false,
       IntercomNetworkStatus::NetDisconnected, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // No "Ref": the abonent information stays, the matrix members are read.
    MatrixAbonentInfo read = abonent;
    read.Name = L"kept";
    EXPECT_TRUE(read.SetFromJson(Parse(c.json)));
    EXPECT_EQ(read.Name, L"kept");
    EXPECT_EQ(read.Enabled, c.enabled);
    EXPECT_EQ(read.NetworkStatus, c.status);
    EXPECT_EQ(read.TappingCommutators.size(), c.taps);
  }
  EXPECT_THROW(abonent.SetFromJson(Parse(L"\"x\"")), JSON::Exception);
}

TEST(MatrixAbonent, WrittenIntoOneObjectWithoutEmptyTaps) {
  MatrixAbonentInfo abonent;
  abonent.Name = L"n";
  // The old member must disappear, as this record replaces the whole value it is given, unlike the
  // intercom state, which adds its members to the object.
  JSON::Value out = Parse(L"{\"Stale\":1}");
  abonent.GetToJson(out);
  EXPECT_EQ(out.GetString(),
            L"{\"Caps\":\"WithoutControl\",\"CellType\":\"Regular\",\"DevType\":\"None\","
            L"\"Enabled\":false,\"Name\":\"n\",\"NetworkStatus\":\"NetDisconnected\","
            L"\"Ref\":{\"Id\":\"\",\"Type\":\"Abonent\"}}");
  // The gain 0.25 has an exact binary form, so its text is short and can be compared literally.
  abonent.TappingCommutators[L"c"] = {State::Listen, 0.25f};
  abonent.GetToJson(out);
  EXPECT_NE(out.GetString().find(
                L"\"TappingCommutators\":{\"c\":{\"IcomState\":\"Listen\",\"OutGain\":0.25}}"),
            std::wstring::npos);
}

TEST(MatrixAbonent, RolesComparedOnTheirOwn) {
  MatrixAbonentInfo a, b;
  // Name and Enabled differ between the two records, which shows that only the roles are compared.
  a.Name = L"a";
  b.Enabled = true;
  EXPECT_TRUE(a.AreRolesEqual(b));
  a.Roles[1] = 3;
  EXPECT_FALSE(a.AreRolesEqual(b));
  b.Roles[1] = 3;
  EXPECT_TRUE(a.AreRolesEqual(b));
  // Roles travel with a copy, not in JSON.
  MatrixAbonentInfo copy = a;
  EXPECT_TRUE(copy.AreRolesEqual(a));
  JSON::Value v;
  a.GetToJson(v);
  MatrixAbonentInfo read;
  read.SetFromJson(v);
  // The role 3 set above was not written, so the record read back has 0. Code that sends abonents
  // as JSON has to carry the roles separately.
  EXPECT_EQ(read.Roles[1], 0);
}

TEST(CommutatorRow, DefaultRowOfFivePages) {
  const auto row = CommutatorAbonentsRowState::CreateDefault(CommutatorSlotType::Destination);
  EXPECT_EQ(row.SlotType, CommutatorSlotType::Destination);
  EXPECT_EQ(row.SelectedPageNumber, 0u);
  // Fatal, like the size check after it, because the loop dereferences the optional and indexes
  // five pages.
  ASSERT_TRUE(row.Pages.has_value());
  ASSERT_EQ(row.Pages->size(), 5u);
  for (std::uint32_t n = 0; n < 5; ++n) {
    EXPECT_EQ((*row.Pages)[n].Number, n);
    // Adding n to the digit zero gives a single character, which holds only for page numbers below
    // 10.
    EXPECT_EQ((*row.Pages)[n].Name, std::wstring(L"Страница ") + static_cast<wchar_t>(L'0' + n));
  }
  EXPECT_EQ(Written(row),
            L"{\"Pages\":[{\"Name\":\"Страница 0\",\"Number\":0},{\"Name\":\"Страница 1\","
            L"\"Number\":1},{\"Name\":\"Страница 2\",\"Number\":2},{\"Name\":\"Страница 3\","
            L"\"Number\":3},{\"Name\":\"Страница 4\",\"Number\":4}],\"SelectedPageNumber\":0,"
            L"\"SlotType\":\"Destination\"}");
}

TEST(CommutatorRow, ReadingPagesAndTheSelectedPage) {
  // A page list of the wrong type gives an empty list, written as [], while an absent one is not
  // written at all. The selected page must be a whole number from 0 to 4294967295, or it is left
  // out. A page's own Number is read as signed 32-bit: 3000000000 becomes 0 and -1 becomes
  // 4294967295. The element 7 is kept as a default page.
  struct Case {
    const wchar_t* json;
    std::optional<std::uint32_t> selected;
    const wchar_t* written;
  } cases[] = {
      {L"{\"Pages\":\"x\",\"SlotType\":\"Destination\"}", std::nullopt,
       L"{\"Pages\":[],\"SlotType\":\"Destination\"}"},
      {L"{\"SelectedPageNumber\":4294967295}", 4294967295u,
       L"{\"SelectedPageNumber\":4294967295,"
       L"\"SlotType\":\"Source\"}"},
      {L"{\"SelectedPageNumber\":-1,\"SlotType\":\"destination\"}", std::nullopt,
       L"{\"SlotType\":\"Source\"}"},
      {L"{\"SelectedPageNumber\":1.5}", std::nullopt, L"{\"SlotType\":\"Source\"}"},
      {L"{\"SelectedPageNumber\":4294967296}", std::nullopt, L"{\"SlotType\":\"Source\"}"},
      {L"{\"Pages\":[7,{\"Number\":3000000000,\"Name\":\"n\"},{\"Number\":-1}]}", std::nullopt,
       L"{\"Pages\":[{\"Name\":\"\",\"Number\":0},{\"Name\":\"n\",\"Number\":0},"
       L"{\"Name\":\"\",\"Number\":4294967295}],\"SlotType\":\"Source\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // The row starts with five pages, page 0 selected and the destination slot, so an absent
    // member shows that it is cleared and not kept.
    auto row = CommutatorAbonentsRowState::CreateDefault(CommutatorSlotType::Destination);
    EXPECT_TRUE(row.SetFromJson(Parse(c.json)));
    EXPECT_EQ(row.SelectedPageNumber, c.selected);
    EXPECT_EQ(Written(row), c.written);
  }
  CommutatorAbonentsRowState row;
  // Caught by hand because the message text is checked as well as the type. The braces in it are
  // literal characters.
  try {
    row.SetFromJson(Parse(L"[]"));
    ADD_FAILURE() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "access object{} item for non-object object");
  }
}

TEST(CommutatorRecords, PageSlotStateAndTapState) {
  // The number is above 2147483647, the largest signed 32-bit value. It is written in full but
  // cannot be read back.
  QnxxPageInfo page{3000000000u, L"big"};
  EXPECT_EQ(Written(page), L"{\"Name\":\"big\",\"Number\":3000000000}");
  QnxxPageInfo back{9, L"x"};
  back.SetFromJson(Parse(Written(page).c_str()));
  EXPECT_EQ(back, (QnxxPageInfo{0, L"big"}));  // outside the signed range: 0
  back.SetFromJson(Parse(L"[1]"));
  EXPECT_EQ(back, QnxxPageInfo());

  CommutatorAbonentSlotState slot;
  slot.AbonentId = L"ab";
  slot.NewSlot = 2;
  EXPECT_EQ(Written(slot), L"{\"AbonentId\":\"ab\",\"NewSlot\":2,\"SlotType\":\"Source\"}");
  // The slot held 2 before, so -1 clears it instead of leaving the old value. The identifier,
  // absent from the text, becomes empty in the same way.
  EXPECT_TRUE(slot.SetFromJson(
      Parse(L"{\"SlotType\":\"Destination\",\"NewSlot\":-1,\"RemovedSlot\":4294967295}")));
  EXPECT_EQ(slot.SlotType, CommutatorSlotType::Destination);
  EXPECT_EQ(slot.AbonentId, L"");
  EXPECT_FALSE(slot.NewSlot.has_value());
  EXPECT_EQ(slot.RemovedSlot, 4294967295u);

  struct Case {
    const wchar_t* json;
    CommutatorTapState state;
  } cases[] = {
      {L"{\"OutGain\":\"1\"}", {State::Off, 0.0f}},
      {L"{\"OutGain\":3,\"IcomState\":\"Dialog\"}", {State::Dialog, 3.0f}},
      {L"{\"OutGain\":-0.5,\"IcomState\":\"dialog\"}", {State::Off, -0.5f}},
      {L"{\"IcomState\":3}", {State::Off, 0.0f}},
      {L"[]", {State::Off, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // Neither value is a default, so a row passes only if reading replaces both, even when the
    // tree is an array.
    CommutatorTapState state{State::Tap, 9.0f};
    EXPECT_TRUE(state.FromJson(Parse(c.json)));
    EXPECT_EQ(state, c.state);
  }
  JSON::Value v;
  // The float is widened to double before it is written, so the text shows the nearest float to
  // 0.1 and not 0.1 itself.
  CommutatorTapState{State::Tap, 0.1f}.ToJson(v);
  EXPECT_EQ(v.GetString(), L"{\"IcomState\":\"Tap\",\"OutGain\":0.10000000149011612}");
}

TEST(TrunkRules, OppositeRoleSuffixAndIdentifier) {
  EXPECT_EQ(GetTrunkOppositeRole(TrunkRole::Master), TrunkRole::Partner);
  EXPECT_EQ(GetTrunkOppositeRole(TrunkRole::Partner), TrunkRole::Master);
  // Every role other than Master, including values outside the enumeration, has Master as its
  // opposite. The function is therefore its own inverse only for Master and Partner.
  EXPECT_EQ(GetTrunkOppositeRole(TrunkRole::Unknown), TrunkRole::Master);
  EXPECT_EQ(GetTrunkOppositeRole(static_cast<TrunkRole>(9)), TrunkRole::Master);
  EXPECT_EQ(GetTrunkSideSuffix(TrunkRole::Master), L"X");
  EXPECT_EQ(GetTrunkSideSuffix(TrunkRole::Partner), L"Y");
  EXPECT_EQ(GetTrunkSideSuffix(TrunkRole::Unknown), L"");
  EXPECT_EQ(GetTrunkSideSuffix(static_cast<TrunkRole>(9)), L"");
  // The last two characters are cut without a look at what they are: "abcde" becomes "abc" just as
  // "T1_X" becomes "T1". An identifier shorter than two characters comes back unchanged, and one
  // of exactly two becomes empty.
  struct Case {
    const wchar_t *id, *without;
  } cases[] = {{L"", L""}, {L"A", L"A"}, {L"AB", L""}, {L"abcde", L"abc"}, {L"T1_X", L"T1"}};
  for (const Case& c : cases) EXPECT_EQ(GetTrunkIdWithoutSuffix(c.id), c.without) << c.id;
}

}  // namespace
