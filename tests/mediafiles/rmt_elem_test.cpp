/*
 * Checks the forms in which an RmtElem is stored: command bytes as hexadecimal text, the text form
 * with its length fields, and JSON, for single elements and for lists. Most tests write an
 * element, read the result into another one that holds stale values, and compare. SetFromString
 * returns the number of bytes it took, or 0 on failure, and GetToString returns an empty text for
 * an element that the form cannot hold. The list readers append to the list they are given.
 */
#include "mediafiles/elements/rmt_elem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"

namespace media {
namespace {

using elements_test::Doc;
using Bytes = RmtElem::Bytes;

// The element of the examples: name "A", short name "B", command 01 02,
// firing at the start, preroll 16.
RmtElem Example() {
  // In the text form this becomes 001 A, 001 B, 002 0102, 1, 00010000: a three-digit length before
  // each name, the number of command bytes before their hexadecimal digits, the start flag, and
  // the preroll as eight binary digits. That is 4 + 4 + 7 + 1 + 8 = 24 bytes.
  RmtElem e;
  e.SetName(L"A");
  e.SetShName(L"B");
  e.SetCmd({0x01, 0x02});
  e.SetAtStart(true);
  e.SetPreroll(16);
  return e;
}

std::wstring Written(const RmtElem& e) {
  // The value starts with a foreign key, so the expected texts also prove that GetToJson replaces
  // what was there.
  JSON::Value v = Doc(LR"({"stale":1})");
  e.GetToJson(v);
  return v.GetString();
}

TEST(RmtElemHex, BothDirections) {
  const RmtElem e;
  EXPECT_EQ(e.BytesToHex({0x01, 0xAB}, true), L"0x01ab");
  EXPECT_EQ(e.BytesToHex({0x01, 0xAB}, false), L"01ab");
  // No bytes give an empty text even when the prefix is asked for, not a bare "0x".
  EXPECT_EQ(e.BytesToHex({}, true), L"");
  EXPECT_EQ(e.BytesToHex({}, false), L"");
  struct Case {
    const wchar_t* text;
    Bytes bytes;
  };
  // A lower-case "0x" is skipped and the rest is read in pieces of two characters, each giving one
  // byte. A single last character is a piece of its own, so "abc" gives AB 0C. A piece that does
  // not start as a number gives 0, and signs and blanks count: "-1" is FF and " f" is 0F. In
  // "0X01" the prefix is not skipped, so it gives a zero byte first.
  const Case cases[] = {
      {L"0x01ab", {0x01, 0xAB}},
      {L"01ab", {0x01, 0xAB}},
      {L"abc", {0xAB, 0x0C}},
      {L"zz", {0x00}},
      {L"0X01", {0x00, 0x01}},
      {L"", {}},
      {L"0x", {}},
      {L"-1 f", {0xFF, 0x0F}},
      {L"ЖF", {0x00, 0x0F}},
      {L"FF00", {0xFF, 0x00}},
      {L"0x0x", {0x00}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(e.HexToBytes(c.text), c.bytes) << elements_test::Utf8(c.text);
}

TEST(RmtElemText, ExactFormOfTheExample) {
  RmtElem e = Example();
  EXPECT_EQ(e.GetToString(),
            "001A001B00201021"
            "00010000");

  // With destinations the name segment grows by "{DST=...}".
  RmtElem withDst;
  // The segment "A{DST=x,y}" has 10 bytes, hence the length 010 and 9 bytes more than the
  // example's 24.
  ASSERT_EQ(withDst.SetFromString("010A{DST=x,y}001B00201021"
                                  "00010000"),
            33u);
  EXPECT_EQ(withDst.GetName(), L"A");
  EXPECT_EQ(withDst.GetToString(),
            "010A{DST=x,y}001B00201021"
            "00010000");
  // Destinations are part of a clone, not of the JSON form.
  EXPECT_EQ(withDst.Clone()->GetToString(), withDst.GetToString());
  JSON::Value json;
  withDst.GetToJson(json);
  RmtElem fromJson;
  fromJson.SetFromJson(json);
  EXPECT_EQ(fromJson.GetToString(), e.GetToString());
}

TEST(RmtElemText, ReadBackEqualsWritten) {
  RmtElem e = Example();
  RmtElem back;
  // The name must be replaced by the read, while the ExtStr value must survive it because the text
  // form does not carry it.
  back.SetName(L"stale");
  back.SetExtStr(L"not in the text");
  ASSERT_EQ(back.SetFromString(e.GetToString()), 24u);
  // The whole segment is the name, and the preroll comes back as 16, not as
  // its binary digits taken for hexadecimal (65536).
  EXPECT_EQ(back.GetName(), L"A");
  EXPECT_EQ(back.GetShName(), L"B");
  EXPECT_EQ(back.GetCmd(), (Bytes{0x01, 0x02}));
  EXPECT_TRUE(back.GetAtStart());
  EXPECT_EQ(back.GetPreroll(), 16u);
  EXPECT_EQ(back.GetExtStr(), L"not in the text");

  // Every preroll the form holds, and names of several scripts.
  for (std::uint32_t preroll = 0; preroll <= RmtElem::kMaxTextPreroll; ++preroll) {
    RmtElem one;
    // Lengths count UTF-8 bytes, not characters: three Cyrillic letters of two bytes, a blank and
    // a four-byte symbol make 11.
    one.SetName(L"Имя 🎵");
    one.SetShName(L"");
    one.SetPreroll(preroll);
    RmtElem read;
    const std::string text = one.GetToString();
    ASSERT_EQ(read.SetFromString(text), text.size());
    EXPECT_EQ(read.GetPreroll(), preroll);
    EXPECT_EQ(read.GetName(), L"Имя 🎵");
  }
}

TEST(RmtElemText, OlderPrerollFieldsAreHexadecimal) {
  struct Case {
    const char* field;
    unsigned taken;  // 0: the read fails
    std::uint32_t preroll;
  };
  // A field made only of the digits 0 and 1 is taken as binary, so "11111111" is 255; anything
  // else is read as hexadecimal, where a minus sign wraps around to 0xFFFFFFFF. A field without
  // any number fails the read and leaves the preroll at the 7 set beforehand.
  const Case cases[] = {
      {"00010000", 24, 16},
      {"11111111", 24, 255},
      {"0000001f", 24, 0x1F},
      {"0000000A", 24, 10},
      {"0x00ff00", 24, 0xFF00},
      {"  1     ", 24, 1},
      {"-0000001", 24, 0xFFFFFFFFu},
      {"ffffffff", 24, 0xFFFFFFFFu},
      {"zzzzzzzz", 0, 7},
      {"        ", 0, 7},
      {"0x      ", 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    RmtElem e;
    e.SetPreroll(7);
    EXPECT_EQ(e.SetFromString(std::string("001A001B00201021") + c.field), c.taken);
    EXPECT_EQ(e.GetPreroll(), c.preroll);
  }
}

TEST(RmtElemText, NameSegments) {
  struct Case {
    std::string segment;
    const wchar_t* name;
    std::vector<std::wstring> destinations;
  };
  // The name ends at the first "{". The list starts after the first "DST=" behind that brace and
  // ends at the next "}"; without the closing brace there are no destinations. Commas split it and
  // empty parts are kept, so "{DST=}" holds one empty destination while "{x}" holds none.
  const Case cases[] = {
      {"A{DST=}", L"A", {L""}},
      {"A{DST=x,,y}", L"A", {L"x", L"", L"y"}},
      {"A{x}", L"A", {}},
      {"Plain", L"Plain", {}},  // no "{": the whole segment is the name
      {"", L"", {}},
      {"{DST=x}", L"", {L"x"}},
      {"A{DST=x", L"A", {}},
      {"A}{DST=x}", L"A}", {L"x"}},
      {"aDST=b{DST=x}", L"aDST=b", {L"x"}},  // "DST=" in the name is no list
      {"A{B}DST=x}", L"A", {L"x"}},
      {"A{DST=x}y}", L"A", {L"x"}},
      {std::string("N\0x{DST=y}", 10), L"N", {}},  // a zero byte ends the segment
  };
  for (const Case& c : cases) {
    const std::string& segment = c.segment;
    SCOPED_TRACE(segment);
    // The byte count is padded to three digits, so a segment must stay below 1000 bytes. The
    // fifteen zeros stand for an empty short name (3), an empty command (3), the start flag (1)
    // and the preroll (8).
    const std::string text = std::string(3 - std::to_string(segment.size()).size(), '0') +
                             std::to_string(segment.size()) + segment + "000000000000000";
    RmtElem e;
    e.SetName(L"stale");
    ASSERT_EQ(e.SetFromString(text), text.size());
    EXPECT_EQ(e.GetName(), c.name);
    // The destinations show in what the element writes.
    std::string dst;
    for (std::size_t i = 0; i < c.destinations.size(); ++i)
      dst += (i ? "," : "") + elements_test::Utf8(c.destinations[i]);
    const std::string written = e.GetToString();
    // No destinations means no braces at all, which keeps an empty list apart from a list with one
    // empty entry. The comparison below starts at 3 to skip the length field.
    const std::string segmentWritten =
        elements_test::Utf8(c.name) + (c.destinations.empty() ? "" : "{DST=" + dst + "}");
    EXPECT_EQ(written.substr(3, segmentWritten.size()), segmentWritten);
  }
}

TEST(RmtElemText, WhatTheFormCannotHoldIsNotWritten) {
  const std::wstring long999(999, L'n');
  const std::wstring long1000(1000, L'n');
  const std::wstring cyrillic500(500, L'Ж');  // 1000 bytes
  // Applies one change to the example and tells whether the element can still be written. If it
  // can, the text must also read back to the same fields, so a form that writes but loses data
  // fails here as well.
  auto writable = [&](auto change) {
    RmtElem e = Example();
    change(e);
    const std::string text = e.GetToString();
    if (text.empty()) return false;
    RmtElem back;
    EXPECT_EQ(back.SetFromString(text), text.size());
    EXPECT_EQ(back.GetToString(), text);
    EXPECT_EQ(back.GetName(), e.GetName());
    EXPECT_EQ(back.GetShName(), e.GetShName());
    EXPECT_EQ(back.GetCmd(), e.GetCmd());
    EXPECT_EQ(back.GetPreroll(), e.GetPreroll());
    return true;
  };
  // 999 is the largest length that three digits can express.
  EXPECT_TRUE(writable([&](RmtElem& e) { e.SetName(long999); }));
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetName(long1000); }));
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetName(cyrillic500); }));
  EXPECT_TRUE(writable([&](RmtElem& e) { e.SetShName(long999); }));
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetShName(long1000); }));
  // The command's length field counts bytes, not digits: 999 bytes are written as 1998 hexadecimal
  // digits.
  EXPECT_TRUE(writable([&](RmtElem& e) { e.SetCmd(Bytes(999, 0xA5)); }));
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetCmd(Bytes(1000, 0xA5)); }));
  // Eight binary digits end at 255.
  EXPECT_TRUE(writable([&](RmtElem& e) { e.SetPreroll(255); }));
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetPreroll(256); }));
  // A "{" in the name would be taken for the start of the destinations on reading, so it is
  // refused. A "}" or "DST=" without an earlier "{" does no harm.
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetName(L"a{b"); }));
  EXPECT_TRUE(writable([&](RmtElem& e) { e.SetName(L"a}b DST=c,d"); }));
  // A zero byte would end the name when the text is read back.
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetName(std::wstring(L"a\0b", 3)); }));
  EXPECT_FALSE(writable([&](RmtElem& e) { e.SetShName(std::wstring(L"\0", 1)); }));
  // Braces in the short name are ordinary characters, since destinations are looked for only in
  // the name segment.
  EXPECT_TRUE(writable([&](RmtElem& e) { e.SetShName(L"{DST=x}"); }));

  // A name segment that the destinations push past 999 bytes.
  RmtElem dst;
  // 990 letters and the 9 bytes of "{DST=a,b}" fill the segment to exactly 999. SetName keeps the
  // destinations, so one more letter below makes it 1000.
  const std::string segment = std::string(990, 'n') + "{DST=a,b}";
  const std::string text = "999" + segment + "000000000000000";
  ASSERT_EQ(dst.SetFromString(text), text.size());
  EXPECT_EQ(dst.GetToString(), text);
  dst.SetName(std::wstring(991, L'n'));
  EXPECT_EQ(dst.GetToString(), "");

  // The list writer leaves such an element out and says which and why.
  RmtList list{std::make_shared<RmtElem>(Example()), std::make_shared<RmtElem>(dst), nullptr,
               std::make_shared<RmtElem>(Example())};
  // The text already in the string must stay, because the list writer appends to it.
  std::string out = "kept:";
  {
    const ErrInfo err = RmtListToString(list, out);
    err.Silent();
    // The result converts to false although the other elements were written: a partial success is
    // still reported.
    EXPECT_FALSE(err);
    const std::wstring said = err.GetErrorText();
    EXPECT_NE(said.find(L"\"" + std::wstring(991, L'n') + L"\" (item 2 of the list)"),
              std::wstring::npos)
        << elements_test::Utf8(said);
    EXPECT_NE(said.find(L"its name with its destinations takes 1000 bytes, more than 999"),
              std::wstring::npos)
        << elements_test::Utf8(said);
  }
  EXPECT_EQ(out, "kept:" + Example().GetToString() + Example().GetToString());
  // Only the unwritable element caused the failure. The null entry is still in the list and is
  // passed over without an error.
  list.erase(list.begin() + 1);
  out.clear();
  EXPECT_TRUE(RmtListToString(list, out));
}

TEST(RmtElemText, DamagedTextsFailWithoutReadingPastTheirEnd) {
  const std::string good = Example().GetToString();
  // Every cut of the example fails; the reader sees only the bytes given
  // (a buffer of exactly that size, so AddressSanitizer sees any overrun).
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::unique_ptr<char[]> exact(new char[n == 0 ? 1 : n]);
    std::copy(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n), exact.get());
    RmtElem e;
    EXPECT_EQ(e.SetFromString(std::string_view(exact.get(), n)), 0u) << n;
  }
  struct Case {
    std::string text;
    const wchar_t* name;  // as read before the failure
  };
  // Fields are stored as they are read, so damage behind the name leaves the new name "A" in the
  // element, while a bad first length leaves the old one. A caller must not use an element after a
  // failed read as if it were unchanged.
  const Case cases[] = {
      {"999A", L"stale"},  // a name segment past the end
      {"-01A001B00201021"
       "00010000",
       L"stale"},
      {"abcA001B00201021"
       "00010000",
       L"stale"},
      {"   A001B00201021"
       "00010000",
       L"stale"},
      {"001A999B00201021"
       "00010000",
       L"A"},  // the short name past the end
      {"001A001B99901021"
       "00010000",
       L"A"},  // the command past the end
      {"001A001B-0101021"
       "00010000",
       L"A"},
      {"001A001B002010210001000", L"A"},  // one preroll digit short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<char[]> exact(new char[c.text.size()]);
    std::copy(c.text.begin(), c.text.end(), exact.get());
    RmtElem e;
    e.SetName(L"stale");
    EXPECT_EQ(e.SetFromString(std::string_view(exact.get(), c.text.size())), 0u);
    EXPECT_EQ(e.GetName(), c.name);
  }
  // Signs and blanks in the three-character fields, as "%03d" takes them.
  RmtElem e;
  EXPECT_EQ(e.SetFromString(" +1A 01B  201021"
                            "00010000"),
            24u);
  EXPECT_EQ(e.GetCmd(), (Bytes{0x01, 0x02}));
  // "-00" is a valid length of zero, unlike "-01" above. The name is then empty and the text one
  // byte shorter, 23 instead of 24.
  EXPECT_EQ(e.SetFromString("-00001B00201021"
                            "00010000"),
            23u);
  EXPECT_EQ(e.GetName(), L"");
}

TEST(RmtList, TextOfSeveralElementsStopsAtTheFirstDamage) {
  RmtElem second;
  second.SetName(L"второй");
  second.SetCmd({0xFF});
  const std::string a = Example().GetToString(), b = second.GetToString();
  RmtList list{std::make_shared<RmtElem>(Example())};
  // The tail announces 7 bytes but only 6 follow, so reading ends there. The two elements before
  // it are kept and added to the one already in the list, which makes three.
  RmtListFromString(a + b + "007broken", list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->GetName(), L"второй");
  std::string out;
  EXPECT_TRUE(RmtListToString(list, out));
  EXPECT_EQ(out, a + a + b);
  RmtList none;
  RmtListFromString("", none);
  EXPECT_TRUE(none.empty());
}

TEST(RmtElemJson, FormAndReading) {
  RmtElem e = Example();
  e.SetExtStr(L"ext");
  EXPECT_EQ(Written(e),
            LR"({"AtStart":1,"Cmd":"0x0102","ExtStr":"ext","Name":"A","Preroll":16,"ShName":"B"})");
  EXPECT_EQ(Written(RmtElem()),
            LR"({"AtStart":0,"Cmd":"","ExtStr":"","Name":"","Preroll":0,"ShName":""})");

  struct Case {
    const wchar_t* json;
    bool atStart;
    std::uint32_t preroll;
  };
  // Each read starts from the filled example, so the checks show that a missing or unusable member
  // resets its field rather than keeping it. AtStart counts only as a number above zero, so true
  // gives false. Preroll must fit 32 bits: 4294967296 is one too many and gives 0. Even an array
  // is accepted and gives an element with default values.
  const Case cases[] = {
      {LR"({"AtStart":true})", false, 0},
      {LR"({"AtStart":2})", true, 0},
      {LR"({"AtStart":-1})", false, 0},
      {LR"({"Preroll":4294967295})", false, 4294967295u},
      {LR"({"Preroll":4294967296})", false, 0},
      {LR"({"Preroll":"5"})", false, 0},
      {L"[1]", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(elements_test::Utf8(c.json));
    RmtElem read = Example();
    EXPECT_TRUE(read.SetFromJson(Doc(c.json)));
    EXPECT_EQ(read.GetAtStart(), c.atStart);
    EXPECT_EQ(read.GetPreroll(), c.preroll);
    EXPECT_EQ(read.GetName(), L"");
    EXPECT_TRUE(read.GetCmd().empty());
  }
  RmtElem two;
  // Reading normalizes: AtStart 2 is written back as 1, the command in lower case, and the number
  // given as a name becomes an empty text.
  two.SetFromJson(Doc(LR"({"AtStart":2,"Cmd":"0xA0b1","Name":7})"));
  EXPECT_EQ(Written(two),
            LR"({"AtStart":1,"Cmd":"0xa0b1","ExtStr":"","Name":"","Preroll":0,"ShName":""})");
}

TEST(RmtList, JsonOneOrMany) {
  auto listOf = [](std::size_t n) {
    RmtList list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(std::make_shared<RmtElem>(Example()));
    return list;
  };
  JSON::Value owner = Doc(LR"({"Other":1})");
  // An empty list still writes its "ELEM" array and leaves the owner's other members alone.
  RmtListToJson(owner, listOf(0));
  EXPECT_EQ(owner.GetString(), LR"({"Other":1,"RMT":{"ELEM":[]}})");
  JSON::Value one;
  RmtListToJson(one, listOf(1));
  EXPECT_EQ(one[L"RMT"][L"ELEM"].Type(), JSON::ObjectType_Object);
  JSON::Value two;
  RmtListToJson(two, listOf(2));
  EXPECT_EQ(two[L"RMT"][L"ELEM"].ArraySize(), 2u);
  // The value still holds the array of the previous call, and a single element needs an object
  // there, so the writer throws. Write a list into a value that has no "RMT" yet.
  EXPECT_THROW(RmtListToJson(two, listOf(1)), JSON::Exception);

  RmtList read{std::make_shared<RmtElem>()};
  EXPECT_TRUE(RmtListFromJson(two, read));
  EXPECT_TRUE(RmtListFromJson(one, read));
  // One element at the start, two from the array and one from the single object.
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[3]->GetToString(), Example().GetToString());
  // The 5 is not an object and is skipped, so two elements are added and the list grows from 4 to
  // 6.
  EXPECT_TRUE(RmtListFromJson(Doc(LR"({"RMT":{"ELEM":[{"Name":"a"},5,{"Name":"b"}]}})"), read));
  ASSERT_EQ(read.size(), 6u);
  EXPECT_EQ(read[5]->GetName(), L"b");
  // A missing member gives false, while a member or root of the wrong kind throws. In both cases
  // the list keeps its 6 elements.
  EXPECT_FALSE(RmtListFromJson(Doc(LR"({"RMT":{}})"), read));
  EXPECT_FALSE(RmtListFromJson(Doc(LR"({})"), read));
  EXPECT_THROW(RmtListFromJson(Doc(LR"({"RMT":[]})"), read), JSON::Exception);
  EXPECT_THROW(RmtListFromJson(Doc(L"[]"), read), JSON::Exception);
  EXPECT_EQ(read.size(), 6u);
}

}  // namespace
}  // namespace media
