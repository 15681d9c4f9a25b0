/*
 * Checks the lookup tables that turn enum values into names and back, and the general two-way map
 * beside them. Each test builds a small table and asks in both directions, with most attention to
 * entries that are absent and to names shared by several values. A lookup that finds nothing gives
 * an empty name, an empty optional, a default or an exception, depending on the call.
 */
#include "base/text/enum_convert.h"

#include <gtest/gtest.h>

namespace {

// Unnamed is left out of every table below, so it serves as the value without a name.
enum class Mode { None = 0, Listen = 1, Talk = 2, Both = 3, Unnamed = 9 };

TEST(EnumConvert, NamesAndValuesBothWays) {
  const cmn::EnumConvert<Mode> conv({{Mode::None, L"none"},
                                     {Mode::Listen, L"listen"},
                                     {Mode::Talk, L"talk"},
                                     {Mode::Both, L"talk"}});
  EXPECT_EQ(conv.Name(Mode::Listen), L"listen");
  EXPECT_EQ(conv.Name(Mode::Unnamed), L"");
  struct Case {
    const wchar_t* name;
    std::optional<Mode> found;
  };
  // Names must match exactly: a different case or a leading space is already a miss.
  const Case cases[] = {
      {L"listen", Mode::Listen}, {L"talk", Mode::Talk},  // shared name: the smaller value keeps it
      {L"Listen", std::nullopt}, {L" listen", std::nullopt}, {L"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "name '" << c.name << "'");
    EXPECT_EQ(conv.Find(c.name), c.found);
    // A miss gives Mode::None here; the longer form gives the caller's default instead, or throws
    // if its last argument is true.
    EXPECT_EQ(conv.Value(c.name), c.found.value_or(Mode::None));
    EXPECT_EQ(conv.Value(c.name, Mode::Both, false), c.found.value_or(Mode::Both));
    if (c.found) {
      EXPECT_EQ(conv.Value(c.name, Mode::Both, true), *c.found);
    } else {
      // The thrown object is a plain bool, so a handler for std::exception would not catch it.
      EXPECT_THROW(conv.Value(c.name, Mode::Both, true), bool);
    }
  }
}

TEST(EnumConvert, EmptyNameCanNameAValue) {
  const cmn::EnumConvert<Mode> conv({{Mode::Listen, L"listen"}, {Mode::Talk, L""}});
  // Name answers an empty string for Unnamed, and that string is Talk's name in this table, so the
  // round trip turns Unnamed into Talk.
  EXPECT_EQ(conv.Value(conv.Name(Mode::Unnamed)), Mode::Talk);
}

TEST(EnumConvertEx, WritesTheFirstNameAndReadsAll) {
  const cmn::EnumConvertEx<Mode> conv({{Mode::Listen, {L"listen", L"rx", L"in"}},
                                       {Mode::Talk, {L"talk", L"tx", L"rx"}},
                                       {Mode::Both, {}}});
  EXPECT_EQ(conv.Name(Mode::Listen), L"listen");
  EXPECT_EQ(conv.Name(Mode::Talk), L"talk");
  EXPECT_EQ(conv.Name(Mode::Both), L"");
  EXPECT_EQ(conv.Value(L"in"), Mode::Listen);
  EXPECT_EQ(conv.Value(L"tx"), Mode::Talk);
  // Both values list "rx", and reading it gives Listen, the smaller one.
  EXPECT_EQ(conv.Value(L"rx"), Mode::Listen);
  EXPECT_EQ(conv.Find(L"TX"), std::nullopt);
}

TEST(Bimap, AnswersDefaultsForAbsentEntries) {
  // The last two arguments are the answers for a missing entry: -1 for the key side and "none" for
  // the value side.
  const cmn::Bimap<int, std::string> map({{1, "one"}, {2, "two"}}, -1, "none");
  EXPECT_EQ(map.ToB(2), "two");
  EXPECT_EQ(map.ToB(3), "none");
  EXPECT_EQ(map.ToA("one"), 1);
  EXPECT_EQ(map.ToA("three"), -1);
}

TEST(Bimap, SharedValueReadsBackAsTheSmallerOrTheLargerKey) {
  const std::map<int, std::string> table{{1, "odd"}, {2, "even"}, {3, "odd"}, {4, "even"}};
  // Both maps take the same table and differ only when reading back a shared value: "odd" belongs
  // to 1 and 3, and the loose map answers 1, the strict one 3. No key is lost in the other
  // direction.
  const cmn::Bimap<int, std::string> loose(table, 0, "");
  const cmn::StrictBimap<int, std::string> strict(table, 0, "");
  EXPECT_EQ(loose.ToA("odd"), 1);
  EXPECT_EQ(loose.ToA("even"), 2);
  EXPECT_EQ(strict.ToA("odd"), 3);
  EXPECT_EQ(strict.ToA("even"), 4);
  EXPECT_EQ(strict.ToB(3), "odd");
  EXPECT_EQ(strict.ToB(5), "");
  EXPECT_EQ(strict.ToA("none"), 0);
}

}  // namespace
