/*
 * Checks IntercomSlot, which holds either a list of slot numbers or one of three named types
 * without a fixed list, in its text form, its JSON form and as a value. Deserialize and Serialize
 * handle the text, where a Slot is written as bare numbers and the other types as their name.
 * SetFromJson and GetToJson handle the JSON, where type and list are separate members. The list is
 * stored whatever the type is, but it takes part in comparison only under Slot. Text errors throw,
 * while JSON errors mostly fall back to a default or shorten the list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/abonent/intercom_slot.h"
#include "json_text.h"
#include "name_table.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;
using SlotType = IntercomSlot::EIntercomSlotType;
using Numbers = std::vector<std::uint32_t>;

TEST(SlotTypeNames, TwoTablesSharingTextsNotNumbers) {
  const std::vector<NameRow> slotTypes = {
      {0, L"Slot"}, {1, L"Temporary"}, {2, L"Permanent"}, {3, L"Invisible"}};
  ExpectRowsBothWays<SlotType>(
      slotTypes, IntercomSlot::EChannelSlotTypeToStr,
      [](const std::wstring& t) { return *IntercomSlot::EChannelSlotTypeFromStr(t); });
  ExpectOptionalReader(slotTypes, IntercomSlot::EChannelSlotTypeFromStr);
  const std::vector<NameRow> freeTypes = {{0, L"Temporary"}, {1, L"Permanent"}, {2, L"Invisible"}};
  ExpectRowsBothWays<EFreeChannelSlotType>(
      freeTypes, EFreeChannelSlotTypeToStr,
      [](const std::wstring& t) { return *EFreeChannelSlotTypeFromStr(t); });
  ExpectOptionalReader(freeTypes, EFreeChannelSlotTypeFromStr);
  ExpectNumbersWriteAs<SlotType>({4, 0xFFFFFFFF}, IntercomSlot::EChannelSlotTypeToStr, L"");
  ExpectNumbersWriteAs<EFreeChannelSlotType>({3}, EFreeChannelSlotTypeToStr, L"");

  // The free types are the slot types without Slot, so the numbers differ by one: Temporary is 0
  // as a free type and 1 as a slot type. A plain cast between the enums would give the wrong type.
  for (unsigned t = 0; t < 3; ++t) {
    const auto free = static_cast<EFreeChannelSlotType>(t);
    EXPECT_EQ(IntercomSlot::ChannelTypeToSlotType(free), static_cast<SlotType>(t + 1));
    EXPECT_EQ(IntercomSlot::SlotTypeToChannelType(static_cast<SlotType>(t + 1)), free);
    EXPECT_EQ(IntercomSlot(free).FreeChannelSlotType(), free);
  }
  // The two directions treat bad input differently: an unknown free type becomes Permanent, while
  // a slot type with no free counterpart throws std::bad_cast.
  EXPECT_EQ(IntercomSlot::ChannelTypeToSlotType(static_cast<EFreeChannelSlotType>(7)),
            SlotType::Permanent);
  EXPECT_THROW(IntercomSlot::SlotTypeToChannelType(SlotType::Slot), std::bad_cast);
  EXPECT_THROW(IntercomSlot::SlotTypeToChannelType(static_cast<SlotType>(9)), std::bad_cast);
  // The argument is a slot number and not a type, so this is a Slot holding 1 and has no free
  // type.
  EXPECT_FALSE(IntercomSlot(1u).FreeChannelSlotType().has_value());
}

TEST(IntercomSlotText, ReadingTheTextForm) {
  struct Case {
    std::wstring text;
    SlotType type;
    Numbers numbers;
  } cases[] = {
      {L"1 2 3", SlotType::Slot, {1, 2, 3}},
      {L"1 2 3 ", SlotType::Slot, {1, 2, 3}},
      {L"", SlotType::Slot, {}},
      {L"Invisible", SlotType::Invisible, {}},
      {L"Temporary", SlotType::Temporary, {}},
      {L"Permanent", SlotType::Permanent, {}},
      {L"12abc", SlotType::Slot, {12}},
      {L"-1", SlotType::Slot, {4294967295u}},
      {L"-4294967295", SlotType::Slot, {1}},
      {L"4294967295 +0 \t7", SlotType::Slot, {4294967295u, 0, 7}},
      {L"5 5 5", SlotType::Slot, {5, 5, 5}},
      {L"00000000000000000000042", SlotType::Slot, {42}},
  };
  // Numbers follow strtoul habits: leading digits are enough, a sign is allowed, and a minus wraps
  // within 32 bits, so -4294967295 becomes 4294967296 - 4294967295 = 1. One trailing space is
  // accepted. The tab is no separator but is skipped as white space in front of the 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << c.text << "'");
    const IntercomSlot slot = IntercomSlot::Deserialize(c.text);
    EXPECT_EQ(slot.SlotType(), c.type);
    EXPECT_EQ(slot.Slots(), c.numbers);
  }
}

// A single space separates pieces, so a double or leading space produces an empty piece, which is
// no number. The word "Slot" has its own message, since that type is written as its numbers and
// never by name. The range check applies to the magnitude before the sign, which is why
// -4294967296 fails although -4294967295 is accepted.
TEST(IntercomSlotText, EveryFailureWithItsOwnText) {
  const std::wstring prefix = L"IntercomSlot: slot number deserialization: ";
  const std::wstring longNumber(5000, L'9');
  struct Case {
    std::wstring text;
    std::wstring message;
  } cases[] = {
      {L"Slot", L"IntercomSlot: cannot deserialize string: Slot"},
      {L"1  2", prefix + L"invalid argument: string ''"},
      {L" 1", prefix + L"invalid argument: string ''"},
      {L"1 2  ", prefix + L"invalid argument: string ''"},
      {L"abc", prefix + L"invalid argument: string 'abc'"},
      {L"3 - 4", prefix + L"invalid argument: string '-'"},
      {L"+-1", prefix + L"invalid argument: string '+-1'"},
      {L"slot", prefix + L"invalid argument: string 'slot'"},
      // A magnitude beyond 32 bits, whatever the width of long.
      {L"4294967296", prefix + L"out of range: string '4294967296'"},
      {L"-4294967296", prefix + L"out of range: string '-4294967296'"},
      {L"7 18446744073709551616", prefix + L"out of range: string '18446744073709551616'"},
      {longNumber, prefix + L"out of range: string '" + longNumber + L"'"},
  };
  for (const Case& c : cases) {
    // Shortened to 40 characters because one case has 5000 digits; the exception message itself
    // must carry them all.
    SCOPED_TRACE(testing::Message() << "text '" << c.text.substr(0, 40) << "'");
    try {
      IntercomSlot::Deserialize(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const IntercomSlotDeserializationException& e) {
      EXPECT_EQ(e.What(), c.message);
      // Copying character by character into a narrow string works here because the expected
      // messages are plain ASCII.
      EXPECT_EQ(std::string(e.what()), std::string(c.message.begin(), c.message.end()));
    }
  }
}

TEST(IntercomSlotText, WritingTheTextForm) {
  EXPECT_EQ(IntercomSlot(Numbers{1, 2, 3}).Serialize(), L"1 2 3");
  // An empty list writes as empty text, which reads back as a Slot without numbers and not as
  // Permanent.
  EXPECT_EQ(IntercomSlot(Numbers{}).Serialize(), L"");
  EXPECT_EQ(IntercomSlot(4294967295u).Serialize(), L"4294967295");
  EXPECT_EQ(IntercomSlot().Serialize(), L"Permanent");
  EXPECT_EQ(IntercomSlot(EFreeChannelSlotType::Invisible).Serialize(), L"Invisible");
}

TEST(IntercomSlot, ValueOperations) {
  EXPECT_EQ(IntercomSlot().SlotType(), SlotType::Permanent);
  // Lists count only under Slot.
  IntercomSlot permanentA, permanentB;
  // Adding a number stores it without turning the type into Slot, so the two still compare equal.
  permanentA.AddSlot(1);
  EXPECT_EQ(permanentA, permanentB);
  EXPECT_NE(IntercomSlot(Numbers{1, 2}), IntercomSlot(Numbers{2, 1}));
  EXPECT_NE(IntercomSlot(Numbers{1}), IntercomSlot(Numbers{1, 1}));
  EXPECT_NE(IntercomSlot(Numbers{}), IntercomSlot());

  // The constructor keeps duplicates, but AddSlot refuses a number already in the list. RemoveSlot
  // takes out only the first match: 3 7 3 5 becomes 7 3 5.
  IntercomSlot slot(Numbers{3, 7, 3});
  EXPECT_TRUE(slot.AddSlot(5));
  EXPECT_FALSE(slot.AddSlot(5));
  EXPECT_FALSE(slot.RemoveSlot(9));
  EXPECT_TRUE(slot.RemoveSlot(3));
  EXPECT_EQ(slot.Slots(), (Numbers{7, 3, 5}));

  IntercomSlot target;
  target = std::move(slot);
  EXPECT_EQ(target.Slots(), (Numbers{7, 3, 5}));
  EXPECT_TRUE(slot.Slots().empty());  // the moved-from state is part of the contract
  // A move empties the source list but leaves its type, so the source is an empty Slot and not a
  // default slot, which would be Permanent.
  EXPECT_EQ(slot.SlotType(), SlotType::Slot);

  target.Clear();
  EXPECT_EQ(target.SlotType(), SlotType::Permanent);
  EXPECT_TRUE(target.Slots().empty());
}

// The result is false only for type Slot without a "Slots" key, and by then the type has already
// changed while the old list remains. Unrecognized type text counts as Slot, but an absent or
// non-text type gives Permanent. Only the Slot type reads the list, stopping at the first element
// that is not an unsigned 32-bit integer.
TEST(IntercomSlotJson, Reading) {
  struct Case {
    const wchar_t* json;
    bool result;
    SlotType type;
    Numbers numbers;  // the slot held {9, 9} before
  } cases[] = {
      {L"{\"SlotType\":\"Slot\"}", false, SlotType::Slot, {9, 9}},
      {L"{\"SlotType\":\"Slot\",\"Slots\":[3,\"x\",4]}", true, SlotType::Slot, {3}},
      {L"{\"SlotType\":\"Slot\",\"Slots\":[1,4294967295,4294967296,2]}",
       true,
       SlotType::Slot,
       {1, 4294967295u}},
      {L"{\"SlotType\":\"Slot\",\"Slots\":[5,-1]}", true, SlotType::Slot, {5}},
      {L"{\"SlotType\":\"Slot\",\"Slots\":[2.0]}", true, SlotType::Slot, {}},
      {L"{\"SlotType\":\"Slot\",\"Slots\":\"1 2\"}", true, SlotType::Slot, {}},
      {L"{\"SlotType\":\"Unknown\",\"Slots\":[1]}", true, SlotType::Slot, {1}},
      {L"{\"SlotType\":\"Invisible\",\"Slots\":[1]}", true, SlotType::Invisible, {9, 9}},
      {L"{}", true, SlotType::Permanent, {9, 9}},
      {L"{\"SlotType\":3}", true, SlotType::Permanent, {9, 9}},
      {L"[1,2]", true, SlotType::Permanent, {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // The old pair {9, 9} makes an untouched list visible: it remains for the free types and is
    // replaced when a list is read.
    IntercomSlot slot(Numbers{9, 9});
    EXPECT_EQ(slot.SetFromJson(Parse(c.json)), c.result);
    EXPECT_EQ(slot.SlotType(), c.type);
    EXPECT_EQ(slot.Slots(), c.numbers);
  }
}

// This write merges into the target object, so "Other" survives. The old "Slots" array is replaced
// and not appended to, and the number 4 is written although a Temporary slot ignores it in
// comparison.
TEST(IntercomSlotJson, WritingKeepsOtherMembersAndListsWhateverTheType) {
  JSON::Value out = Parse(L"{\"Other\":1,\"Slots\":[8,8,8]}");
  IntercomSlot slot(EFreeChannelSlotType::Temporary);
  slot.AddSlot(4);
  slot.GetToJson(out);
  EXPECT_EQ(out.GetString(), L"{\"Other\":1,\"SlotType\":\"Temporary\",\"Slots\":[4]}");
}

}  // namespace
