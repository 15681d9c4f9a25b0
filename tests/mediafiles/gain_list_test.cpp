/*
 * Checks a list of timed gain points through its editing calls and both of its JSON forms.
 * SetFromJson with a document alone reads positions in seconds; a sample rate as second argument
 * selects the compact form, where a point is one hexadecimal text with its position in samples.
 * Points copies a list into local values that compare and print as a whole. The fade type names
 * depend on library state shared by the process, while the list tests run without bringing the
 * library up.
 */
#include "mediafiles/elements/rubber_gain_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"

namespace media {
namespace {

using elements_test::Doc;
using elements_test::LibraryUser;

// Equality has no tolerance, so an expected value must be the very double the code yields; the
// saturated time below is therefore written as -1.0 / 48000.
struct Point {
  double position;
  double gain;
  FadeType type;
  bool operator==(const Point&) const = default;
};

std::vector<Point> Points(const RubberGainList& list) {
  std::vector<Point> out;
  for (const GainPoint& p : list.GetPoints()) out.push_back({p.position, p.gain, p.type});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Point.
// The type prints as its number, since its name depends on the library being up.
void PrintTo(const Point& p, std::ostream* os) {
  *os << "(" << p.position << " s, " << p.gain << ", " << static_cast<unsigned>(p.type) << ")";
}

TEST(FadeTypeNames, BothWaysWhileTheLibraryIsUpAndNoneOtherwise) {
  // A library user still alive from an earlier test would make the next two checks fail
  // misleadingly, so the test stops here instead.
  ASSERT_FALSE(impl::LibraryInitTerm::IsLibraryInitialised())
      << "a test left a library user behind";
  // With the library down both directions give None, whatever is asked.
  EXPECT_EQ(FadeTypeToName(FadeType::DBLinear), L"None");
  EXPECT_EQ(FadeTypeNameToEnum(L"Linear"), FadeType::None);
  {
    LibraryUser user;
    EXPECT_EQ(FadeTypeToName(FadeType::None), L"None");
    EXPECT_EQ(FadeTypeToName(FadeType::Linear), L"Linear");
    EXPECT_EQ(FadeTypeToName(FadeType::DBLinear), L"DBLinear");
    EXPECT_EQ(FadeTypeToName(static_cast<FadeType>(7)), L"");
    EXPECT_EQ(FadeTypeNameToEnum(L"Linear"), FadeType::Linear);
    EXPECT_EQ(FadeTypeNameToEnum(L"DBLinear"), FadeType::DBLinear);
    // Names match exactly: case counts, and a trailing space is not trimmed.
    for (const wchar_t* other : {L"linear", L"Linear ", L"", L"dblinear"})
      EXPECT_EQ(FadeTypeNameToEnum(other), FadeType::None) << other;
  }
  EXPECT_EQ(FadeTypeToName(FadeType::Linear), L"None");
}

TEST(RubberGainList, PointsStayInTimeOrder) {
  RubberGainList list;
  EXPECT_EQ(list.GetFadeType(), FadeType::DBLinear);
  EXPECT_EQ(list.GetMinGainLimit(), -18.0);
  EXPECT_EQ(list.GetMaxGainLimit(), 6.0);
  EXPECT_EQ(list.GetNumPoints(), 0u);
  // An empty list still answers with a point, whose gain is 0 and not unity. The inner parentheses
  // in the check keep the macro from splitting at the commas between the braces.
  const GainPoint& dummy = list.GetPoint(0);
  EXPECT_EQ((Point{dummy.position, dummy.gain, dummy.type}), (Point{0.0, 0.0, FadeType::DBLinear}));

  list.AddPoint(1.0, 0.25, FadeType::None);
  list.AddPoint(0.5, 0.75, FadeType::DBLinear);
  // A point at the time of an existing one goes after it.
  list.AddPoint(1.0, 0.5, FadeType::Linear);
  list.AddPoint(2.0, 1.0, FadeType::Linear);
  EXPECT_EQ(Points(list), (std::vector<Point>{{0.5, 0.75, FadeType::DBLinear},
                                              {1.0, 0.25, FadeType::None},
                                              {1.0, 0.5, FadeType::Linear},
                                              {2.0, 1.0, FadeType::Linear}}));
  // Index 1 is the earlier of the two points at 1.0 s, the one of gain 0.25. Index 17 is past the
  // end and removes nothing, so four points become three and index 1 now holds gain 0.5.
  list.DelPoint(1);
  list.DelPoint(17);
  EXPECT_EQ(list.GetNumPoints(), 3u);
  EXPECT_EQ(list.GetPoint(1).gain, 0.5);

  // A clone is a list of its own; Clear restores the initial values.
  list.SetFadeType(FadeType::Linear);
  list.SetMinGainLimit(-30.0);
  // Taken after the changes and before Clear, so storage shared between the two lists would show
  // in the counts and limits below.
  const std::unique_ptr<RubberGainList> clone = list.Clone();
  list.Clear();
  EXPECT_EQ(list.GetNumPoints(), 0u);
  EXPECT_EQ(list.GetFadeType(), FadeType::DBLinear);
  EXPECT_EQ(list.GetMinGainLimit(), -18.0);
  EXPECT_EQ(clone->GetNumPoints(), 3u);
  EXPECT_EQ(clone->GetMinGainLimit(), -30.0);
}

TEST(RubberGainList, ReadableForm) {
  RubberGainList list;
  // The second point has no "Type" and comes out Linear. The 7 and the last item are not dropped
  // but become points at 0 s with unity gain, which sort first. The type 1.0 does not count as the
  // whole number 1, so that point is Linear, not DBLinear.
  ASSERT_TRUE(list.SetFromJson(
      Doc(LR"({"GainType": 1, "MinGainDb": -24, "MaxGainDb": 6.5, "Points": [{"Position": 2.0,
          "Gain": 0.5, "Type": 0}, {"Position": 1.0, "Gain": 1}, 7, {"Position": "x",
          "Gain": [], "Type": 1.0}]})")));
  EXPECT_EQ(list.GetFadeType(), FadeType::DBLinear);
  EXPECT_EQ(list.GetMinGainLimit(), -24.0);
  EXPECT_EQ(list.GetMaxGainLimit(), 6.5);
  // Items of the wrong kind, or keys of the wrong kind, give the defaults.
  EXPECT_EQ(Points(list), (std::vector<Point>{{0.0, 1.0, FadeType::Linear},
                                              {0.0, 1.0, FadeType::Linear},
                                              {1.0, 1.0, FadeType::Linear},
                                              {2.0, 0.5, FadeType::Linear}}));

  // Without "GainType" the list is Linear, not the constructor's DBLinear;
  // missing limits are the defaults.
  ASSERT_TRUE(list.SetFromJson(Doc(LR"({"MinGainDb": "x"})")));
  EXPECT_EQ(list.GetFadeType(), FadeType::Linear);
  EXPECT_EQ(list.GetMinGainLimit(), -18.0);
  // Reading replaces the list: the four points from before are gone although this document names
  // none.
  EXPECT_EQ(list.GetNumPoints(), 0u);
  // A refused document still changes the list: the unknown code 5 has been read, as None, when
  // false comes back.
  EXPECT_FALSE(list.SetFromJson(Doc(LR"({"GainType": 5, "Points": {"Position": 1}})")));
  EXPECT_EQ(list.GetFadeType(), FadeType::None);
  EXPECT_EQ(list.GetNumPoints(), 0u);
  EXPECT_THROW(list.SetFromJson(Doc(L"[1]")), JSON::Exception);
}

TEST(RubberGainList, CompactPointText) {
  RubberGainList list;
  list.AddPoint(1.5, 0.5, FadeType::Linear);
  JSON::Value json;
  // A point is four 32-bit words, least significant byte first: position in samples, the gain
  // twice, the fade type. Here 1.5 * 48000 = 72000 = 0x11940, written 40190100. Unity gain is
  // 0x4000, so 0.5 is 0x2000, written 00200000. "GainType" 1 is the list's own DBLinear, not the
  // type of the point.
  list.GetToJson(json, 48000);
  EXPECT_EQ(json.GetString(),
            LR"({"DbMax":6,"DbMin":-18,"GainType":1,"ge":["0x40190100002000000020000000000000"]})");
}

// Written at 48 kHz and read back: what the compact form keeps and loses.
TEST(RubberGainList, CompactFormRoundTrip) {
  struct RoundTrip {
    const char* what;
    GainPoint written;
    const wchar_t* text;
    Point read;
  };
  // In the fourth row 0.00001 * 48000 = 0.48 samples becomes 0. In the last, 4.8e10 samples do not
  // fit 32 bits and ffffffff is written; the reader takes that word as signed, so the time comes
  // back as minus one sample.
  const RoundTrip trips[] = {
      {"unity gain",
       {1.0, 1.0, FadeType::Linear},
       L"0x80bb0000004000000040000000000000",
       {1.0, 1.0, FadeType::Linear}},
      {"None point",
       {2.0, 0.25, FadeType::None},
       L"0x007701000010000000100000ffffffff",
       {2.0, 0.25, FadeType::None}},
      {"DBLinear point",
       {0.5, 2.0, FadeType::DBLinear},
       L"0xc05d0000008000000080000001000000",
       {0.5, 2.0, FadeType::DBLinear}},
      {"position below one sample",
       {0.00001, 1.0, FadeType::Linear},
       L"0x00000000004000000040000000000000",
       {0.0, 1.0, FadeType::Linear}},
      {"negative position and gain saturate at 0",
       {-1.0, -0.5, FadeType::Linear},
       L"0x00000000000000000000000000000000",
       {0.0, 0.0, FadeType::Linear}},
      {"a time past 32 bits saturates",
       {1e6, 1.0, FadeType::Linear},
       L"0xffffffff004000000040000000000000",
       {-1.0 / 48000, 1.0, FadeType::Linear}},
  };
  for (const RoundTrip& t : trips) {
    SCOPED_TRACE(t.what);
    RubberGainList list;
    list.AddPoint(t.written.position, t.written.gain, t.written.type);
    JSON::Value json;
    list.GetToJson(json, 48000);
    EXPECT_EQ(static_cast<const std::wstring&>(json[L"ge"][0]), t.text);
    RubberGainList back;
    ASSERT_TRUE(back.SetFromJson(json, 48000));
    EXPECT_EQ(Points(back), std::vector<Point>{t.read});
  }

  // The list-wide limits are cut to whole dB.
  RubberGainList list;
  // Both cuts go toward zero: -18.5 gives -18, and 3.9 gives 3, not the nearer 4.
  list.SetMinGainLimit(-18.5);
  list.SetMaxGainLimit(3.9);
  JSON::Value json;
  list.GetToJson(json, 48000);
  RubberGainList back;
  ASSERT_TRUE(back.SetFromJson(json, 48000));
  EXPECT_EQ(back.GetMinGainLimit(), -18.0);
  EXPECT_EQ(back.GetMaxGainLimit(), 3.0);
}

// The list-wide fade type is stored with the code the points and the marking
// use, so every type survives a save, and what older files hold still reads.
TEST(RubberGainList, CompactFormKeepsTheListFadeType) {
  struct Trip {
    FadeType type;
    const wchar_t* stored;
  };
  // The point added in the loop is Linear each time, so a list type taken from the points would
  // fail for the other two types.
  const Trip trips[] = {{FadeType::Linear, L"0"},
                        {FadeType::DBLinear, L"1"},
                        {FadeType::None, L"4294967295"}};
  for (const Trip& t : trips) {
    SCOPED_TRACE(elements_test::Utf8(FadeTypeToName(t.type)));
    RubberGainList list;
    list.SetFadeType(t.type);
    list.AddPoint(1.0, 1.0, FadeType::Linear);
    JSON::Value json;
    list.GetToJson(json, 48000);
    EXPECT_EQ(json[L"GainType"].GetString(), t.stored);
    RubberGainList back;
    ASSERT_TRUE(back.SetFromJson(json, 48000));
    EXPECT_EQ(back.GetFadeType(), t.type) << "stored as " << elements_test::Utf8(json.GetString());
  }

  // Files written before held 0 for Linear and 1 for every other type; a
  // signed -1 is the same 32 bits as the code of None.
  struct Older {
    const wchar_t* code;
    FadeType read;
  };
  const Older older[] = {{L"0", FadeType::Linear},
                         {L"1", FadeType::DBLinear},
                         {L"-1", FadeType::None},
                         {L"2", FadeType::None}};
  for (const Older& o : older) {
    SCOPED_TRACE(elements_test::Utf8(o.code));
    RubberGainList list;
    ASSERT_TRUE(list.SetFromJson(Doc(std::wstring(LR"({"GainType": )") + o.code + L"}"), 48000));
    EXPECT_EQ(list.GetFadeType(), o.read);
  }
}

TEST(RubberGainList, CompactReaderTakesOnlyWellFormedPoints) {
  RubberGainList list;
  // Three of the seven texts are taken. The prefixes 0X and 1x, the text one digit short and the
  // empty one are skipped without refusing the document. In the second text 00770100 is 0x17700 =
  // 96000 samples, or 2 s, and 00100000 is 0x1000 of 0x4000, or gain 0.25.
  ASSERT_TRUE(list.SetFromJson(Doc(LR"({"GainType": 0, "DbMin": -20.5, "DbMax": 12, "ge": [
          "0x80bb0000004000000040000000000000",
          "00770100001000000010000001000000",
          "0X80bb0000004000000040000000000000",
          "1x80bb0000004000000040000000000000",
          "0x80bb000000400000004000000000000",
          "",
          "c05d0000008000000080000000000000"]})"),
                               48000));
  EXPECT_EQ(list.GetFadeType(), FadeType::Linear);
  // A fraction is not a whole number of dB: the default.
  EXPECT_EQ(list.GetMinGainLimit(), -18.0);
  EXPECT_EQ(list.GetMaxGainLimit(), 12.0);
  // 32 digits without the prefix are taken; the list comes back sorted.
  EXPECT_EQ(Points(list), (std::vector<Point>{{0.5, 2.0, FadeType::Linear},
                                              {1.0, 1.0, FadeType::Linear},
                                              {2.0, 0.25, FadeType::DBLinear}}));

  // A missing "ge" is accepted as an empty list, while one that is a text instead of an array is
  // refused.
  EXPECT_TRUE(list.SetFromJson(Doc(LR"({"DbMin": -6})"), 48000));
  EXPECT_EQ(list.GetNumPoints(), 0u);
  EXPECT_EQ(list.GetMinGainLimit(), -6.0);
  EXPECT_FALSE(list.SetFromJson(Doc(LR"({"ge": "0x80bb0000004000000040000000000000"})"), 48000));
  // A point that is not a text throws; the points before it stay.
  EXPECT_THROW(list.SetFromJson(Doc(LR"({"ge": ["c05d0000008000000080000000000000", 5]})"), 48000),
               JSON::Exception);
  EXPECT_EQ(list.GetNumPoints(), 1u);
  EXPECT_THROW(list.SetFromJson(Doc(L"\"ge\""), 48000), JSON::Exception);
  // Without a rate no sample count is a time: refused, not infinite.
  EXPECT_FALSE(list.SetFromJson(Doc(LR"({"ge": ["c05d0000008000000080000000000000"]})"), 0));
  // The list held one point before this call, so 0 shows that a refused read drops the old points
  // too.
  EXPECT_EQ(list.GetNumPoints(), 0u);
}

}  // namespace
}  // namespace media
