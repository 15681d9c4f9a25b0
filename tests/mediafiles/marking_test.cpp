/*
 * Checks how a media marking keeps its marks, moves them to and from JSON and database rows, and
 * turns them into gains on audio. Marks are held in seconds while both stored forms carry sample
 * counts, so a positive rate is needed before stored marks can be used. The gain tests run
 * processed buffers against ExpectedGain, a second calculation kept apart from the tested one. The
 * plain tests hold a LibraryUser for their whole body, and the gain tests build on the GraphTest
 * fixture instead.
 */
#include "mediafiles/elements/media_elem_marking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "fake_row_loader.h"
#include "graph_test_support.h"
#include "media/video/media_buffer.h"

namespace media {
namespace {

using elements_test::Doc;
using elements_test::FakeRowLoader;
using elements_test::LibraryUser;
using Id = MediaElemMarkingId;

// Mark arrays are laid out in the order of the ids, so an id converts directly to its place in an
// array of kMediaElemMarks entries.
constexpr unsigned Index(Id id) { return static_cast<unsigned>(id); }

// As an amplitude ratio, -30 dB is 10^(-30/20), about 0.0316.
const double kMinus30Db = std::pow(10.0, -1.5);

// Every field the JSON form carries, as written.
std::wstring Written(const IMediaElemMarking& m) {
  // Starting from an undefined value keeps the text free of members left by an earlier document.
  JSON::Value json;
  m.GetToJson(json);
  return json.GetString();
}

// The yardstick for a reset marking: tests compare whole texts with it, so a field that survives a
// reset shows up without being named.
std::wstring NewMarkingJson() { return Written(MediaElemMarking()); }

TEST(MarkingJson, ReadsSamplesAtItsRate) {
  LibraryUser user;
  MediaElemMarking m;
  ASSERT_TRUE(
      m.SetFromJson(Doc(LR"({"Freq": 48000, "SmplRealSize": 480000, "FONO_INFO": {
      "RollIn": -4800, "RollOut": 48000, "FadeIn": 24000, "FadeOut": -2400, "StartThis": -4800,
      "StartNext": 9600, "Intro": 96000, "Intro2": 1.5, "Outro": "x", "FadeInType": -1,
      "Gain": -6.0206, "Loudness": -23, "MaxLvl": 0.5, "MaxLvlOk": 7}})")));
  EXPECT_EQ(m.GetFreq(), 48000u);
  // Seconds are samples divided by the rate: 480000 / 48000 = 10.
  EXPECT_EQ(m.GetSourceDuration(), 10.0);
  EXPECT_EQ(m.GetRollIn(), 0.0);  // never below 0
  EXPECT_EQ(m.GetRollOut(), 1.0);
  EXPECT_EQ(m.GetFadeIn(), 0.5);
  EXPECT_EQ(m.GetFadeOut(), -0.05);  // the other lengths are not checked
  EXPECT_EQ(m.GetStartThis(), -0.1);
  EXPECT_EQ(m.GetStartNext(), 0.2);
  // The duration is what lies between the roll marks: 10 - 0 - 1 = 9. It uses the roll-in after
  // its cut to 0.
  EXPECT_EQ(m.GetDuration(), 9.0);
  EXPECT_EQ(m.GetFadeInType(), FadeType::None);
  EXPECT_EQ(m.GetFadeOutType(), FadeType::Linear);  // missing
  // -6.0206 dB is 10^(-6.0206/20), about 0.5. The level is rounded to four decimals, hence the
  // tolerance.
  EXPECT_NEAR(m.GetCommonGain(), 0.5, 1e-6);
  // The document has no field for this value; reading the marks sets it to -30 dB.
  EXPECT_NEAR(m.GetFadesLeastGain(), kMinus30Db, 1e-15);
  EXPECT_FALSE(m.GetRubberGainList());
  // What was read is what is written ("Intro2" and "Outro" were not numbers).
  EXPECT_EQ(Written(m),
            LR"({"FONO_INFO":{"FadeIn":24000,"FadeInType":4294967295,"FadeOut":-2400,)"
            LR"("FadeOutType":0,"Gain":-6.0206,"Intro":96000,"Intro2":0,"Intro3":0,)"
            LR"("Loudness":-23.0,"MaxLvl":0.5,"MaxLvlOk":1,"Outro":0,"RollIn":0,)"
            LR"("RollOut":48000,"StartNext":9600,"StartThis":-4800},"Freq":48000,)"
            LR"("SmplRealSize":480000})");
}

TEST(MarkingJson, RefusalsLeaveAResetMarking) {
  LibraryUser user;
  struct Case {
    const wchar_t* json;
    bool result;
    double leastGain;  // 10^-1.5 once the reader got past its rate
  };
  // Without "FONO_INFO" a document is accepted, with or without a rate, and leaves an empty
  // marking. Once the member is there, it has to be an object and the rate has to be above 0. The
  // last row passes both checks and fails on its "GAIN_LIST", so its least gain has already been
  // set.
  const Case cases[] = {
      {LR"({})", true, 1.0},
      {LR"({"Freq": 48000})", true, 1.0},
      {LR"({"Freq": 48000, "FONO_INFO": 3})", false, 1.0},
      {LR"({"FONO_INFO": {"RollIn": 4800}})", false, 1.0},
      {LR"({"Freq": 0, "FONO_INFO": {}})", false, 1.0},
      {LR"({"Freq": -48000, "FONO_INFO": {}})", false, 1.0},
      {LR"({"Freq": 48000, "FONO_INFO": {}})", true, kMinus30Db},
      {LR"({"Freq": 8000, "FONO_INFO": {}, "GAIN_LIST": {"ge": 1}})", false, kMinus30Db},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(elements_test::Utf8(c.json));
    MediaElemMarking m;
    // The marking is filled first, so the zeros below prove that old values go away even when the
    // document is refused.
    m.SetRollIn(3.0);
    m.SetRubberGainList(std::make_shared<RubberGainList>());
    EXPECT_EQ(m.SetFromJson(Doc(c.json)), c.result);
    EXPECT_EQ(m.GetRollIn(), 0.0);
    EXPECT_EQ(m.GetFadesLeastGain(), c.leastGain);
    // The factory has to agree with SetFromJson: it gives an object exactly where the read returns
    // true.
    EXPECT_EQ(static_cast<bool>(CreateMediaElemMarkingObject(Doc(c.json))), c.result);
    // The last two rows got as far as the marks and may differ from a new marking, for example in
    // the fade types, so the full comparison is kept to the other rows.
    if (c.leastGain == 1.0) {
      EXPECT_FALSE(m.GetRubberGainList());
      EXPECT_EQ(Written(m), NewMarkingJson());
    }
  }
  MediaElemMarking m;
  // A root that is not an object throws, unlike the bad members above, which only give false.
  EXPECT_THROW(m.SetFromJson(Doc(L"[]")), JSON::Exception);
}

TEST(MarkingJson, FadeTypeCodes) {
  LibraryUser user;
  struct Case {
    const wchar_t* code;
    FadeType type;
  };
  // A code counts only as an integer that fits 32 bits, signed or unsigned. 3000000000 still fits
  // as unsigned and reads as None. 4294967296 is 2^32 and -2147483649 lies one below the signed
  // minimum, so both fall back to Linear, as do the fraction 1.0 and the quoted 1.
  const Case cases[] = {
      {L"0", FadeType::Linear},          {L"1", FadeType::DBLinear},
      {L"2", FadeType::None},            {L"-1", FadeType::None},
      {L"4294967295", FadeType::None},   {L"3000000000", FadeType::None},
      {L"4294967296", FadeType::Linear}, {L"-2147483649", FadeType::Linear},
      {L"1.0", FadeType::Linear},        {L"\"1\"", FadeType::Linear}};
  for (const Case& c : cases) {
    SCOPED_TRACE(elements_test::Utf8(c.code));
    MediaElemMarking m;
    // A rate of 1 is enough here: it only has to be above 0 for the fade types to be read.
    ASSERT_TRUE(m.SetFromJson(
        Doc(std::wstring(LR"({"Freq": 1, "FONO_INFO": {"FadeOutType": )") + c.code + L"}}")));
    EXPECT_EQ(m.GetFadeOutType(), c.type);
  }
  // What a marking writes reads back as it was: a save changes no type.
  for (const FadeType type : {FadeType::None, FadeType::Linear, FadeType::DBLinear}) {
    SCOPED_TRACE(static_cast<int>(type));
    MediaElemMarking m;
    // Without a rate the written document would be refused when it is read back.
    m.SetFreq(48000);
    m.SetFadeInType(type);
    m.SetFadeOutType(type);
    JSON::Value json;
    m.GetToJson(json);
    MediaElemMarking back;
    ASSERT_TRUE(back.SetFromJson(json));
    EXPECT_EQ(back.GetFadeInType(), type);
    EXPECT_EQ(back.GetFadeOutType(), type);
  }
}

TEST(MarkingJson, WritesSamplesCutTowardZero) {
  LibraryUser user;
  MediaElemMarking m;
  m.SetFreq(48000);
  m.SetSourceDuration(10.5);
  m.SetRollIn(0.5);
  // 0.1234567 x 48000 is 5925.92, which is written as 5925. The negative mark below gives -5925
  // and not -5926, because the cut goes toward zero and not downward.
  m.SetRollOut(0.1234567);
  m.SetStartThis(-0.1234567);
  // A gain of 0 has no finite level in dB; the form carries -6140.0 for it, so the text stays a
  // valid number.
  m.SetCommonGain(0.0);
  // Only the fade-in type is set. The fade-out type keeps the None of a new marking and appears as
  // 4294967295 in the text.
  m.SetFadeInType(FadeType::DBLinear);
  m.SetFadesLeastGain(0.5);  // not part of the form
  auto list = std::make_shared<RubberGainList>();
  list->AddPoint(1.5, 0.5, FadeType::Linear);
  m.SetRubberGainList(list);
  // Members of an existing "FONO_INFO" stay.
  JSON::Value json = Doc(LR"({"FONO_INFO": {"Other": 1}, "Top": 2})");
  m.GetToJson(json);
  EXPECT_EQ(json.GetString(),
            LR"({"FONO_INFO":{"FadeIn":0,"FadeInType":1,"FadeOut":0,"FadeOutType":4294967295,)"
            LR"("Gain":-6140.0,"Intro":0,"Intro2":0,"Intro3":0,"Loudness":0.0,"MaxLvl":0.0,)"
            LR"("MaxLvlOk":0,"Other":1,"Outro":0,"RollIn":24000,"RollOut":5925,"StartNext":0,)"
            LR"("StartThis":-5925},"Freq":48000,"GAIN_LIST":{"DbMax":6,"DbMin":-18,)"
            LR"("GainType":1,"ge":["0x40190100002000000020000000000000"]},)"
            LR"("SmplRealSize":504000,"Top":2})");
  // The envelope comes back from its compact form.
  MediaElemMarking back;
  ASSERT_TRUE(back.SetFromJson(json));
  ASSERT_TRUE(back.GetRubberGainList());
  EXPECT_EQ(back.GetRubberGainList()->GetPoint(0).position, 1.5);
  EXPECT_EQ(back.GetRubberGainList()->GetPoint(0).gain, 0.5);
  EXPECT_EQ(back.GetFadeOutType(), FadeType::None);  // as written
  // GetToJson needs a value it can change, and a temporary cannot bind to such a reference.
  // Dereferencing the pointer gives one that lives until the end of the statement.
  EXPECT_THROW(m.GetToJson(*std::make_unique<JSON::Value>(Doc(L"[]"))), JSON::Exception);
  // An existing "FONO_INFO" that is not an object is an error and is not overwritten.
  JSON::Value badInfo = Doc(LR"({"FONO_INFO": 1})");
  EXPECT_THROW(m.GetToJson(badInfo), JSON::Exception);
}

// Sample counts read and written again stay the same counts, though the
// time between them is a double (27 / 48000 x 48000 is 26.999999999999996).
TEST(MarkingJson, SampleCountsSurviveBeingSavedAgain) {
  LibraryUser user;
  for (unsigned rate : {8000u, 44100u, 48000u}) {
    // Cutting 26.999999999999996 toward zero would lose a sample on each save, so the conversion
    // has to absorb such an error and still cut 5925.92 to 5925 as in the test above.
    for (long long n : {1LL, 15LL, 27LL, 49LL, 1001LL, 4800001LL}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(n));
      const std::wstring count = std::to_wstring(n);
      // Roll-in and fade-out are each as long as the whole file. Reading does not clamp them, so
      // the counts can be compared unchanged. The negative start mark covers the same rounding
      // below zero.
      const JSON::Value json =
          Doc(L"{\"Freq\": " + std::to_wstring(rate) + L", \"SmplRealSize\": " + count +
              L", \"FONO_INFO\": {\"RollIn\": " + count + L", \"FadeOut\": " + count +
              L", \"StartThis\": -" + count + L"}}");
      MediaElemMarking m;
      ASSERT_TRUE(m.SetFromJson(json));
      JSON::Value out;
      m.GetToJson(out);
      EXPECT_EQ(out[L"SmplRealSize"].GetString(), count);
      EXPECT_EQ(out[L"FONO_INFO"][L"RollIn"].GetString(), count);
      EXPECT_EQ(out[L"FONO_INFO"][L"FadeOut"].GetString(), count);
      EXPECT_EQ(out[L"FONO_INFO"][L"StartThis"].GetString(), L"-" + count);
      // And the envelope's sample positions.
      RubberGainList list;
      list.AddPoint(static_cast<double>(n) / rate, 1.0, FadeType::Linear);
      // The list takes over the whole value: the comparison with the fresh value at the end holds
      // only if nothing of the marking stays in it.
      list.GetToJson(out, rate);
      RubberGainList back;
      ASSERT_TRUE(back.SetFromJson(out, rate));
      // Exact equality is meant: the same whole count divided by the same rate gives the same
      // double.
      EXPECT_EQ(back.GetPoint(0).position, static_cast<double>(n) / rate);
      JSON::Value again;
      back.GetToJson(again, rate);
      EXPECT_EQ(again.GetString(), out.GetString());
    }
  }
}

TEST(MarkingDb, ReadsTheColumnsAndCrossesTheStartMarks) {
  LibraryUser user;
  // The two start columns are swapped against the marking: "StartNext" with 4800 becomes the
  // start-this mark of 0.1, and "StartThis" with 9600 the start-next mark of 0.2. The row holds
  // both spellings of the loudness, so taking the wrong one would show as 99.
  auto row = std::make_shared<FakeRowLoader>(
      std::vector<FakeRowLoader::Row>{{{"Freq", std::int64_t{48000}},
                                       {"SmplSize", std::int64_t{480000}},
                                       {"Ph_Start", std::int64_t{-4800}},
                                       {"Ph_Stop", std::int64_t{48000}},
                                       {"Intro", std::int64_t{24000}},
                                       {"FadeIN", std::int64_t{4800}},
                                       {"StartNext", std::int64_t{4800}},
                                       {"StartThis", std::int64_t{9600}},
                                       {"FadeInType", std::int64_t{-1}},
                                       {"FadeOutType", std::int64_t{1}},
                                       {"Gain", -6.0},
                                       {"loudness", -14.5},
                                       {"Loudness", 99.0},
                                       {"MaxLvlOk", std::int64_t{2}}}});
  MediaElemMarking m;
  // An envelope left from earlier use has to go when a row is loaded.
  m.SetRubberGainList(std::make_shared<RubberGainList>());
  m.SetFromDb(row);
  // Columns missing from the row, such as "Intro2" and "Outro", are asked for all the same. The
  // list fixes the order and the exact letter case of the names.
  EXPECT_EQ(row->Asked(),
            (std::vector<std::string>{"Freq", "SmplSize", "Ph_Start", "Ph_Stop", "Intro", "Intro2",
                                      "Intro3", "Outro", "FadeIN", "FadeOUT", "StartNext",
                                      "StartThis", "FadeInType", "FadeOutType", "Gain", "loudness",
                                      "MaxLvl", "MaxLvlOk"}));
  EXPECT_EQ(m.GetSourceDuration(), 10.0);
  EXPECT_EQ(m.GetRollIn(), 0.0);
  EXPECT_EQ(m.GetRollOut(), 1.0);
  EXPECT_EQ(m.GetFadeIn(), 0.1);
  EXPECT_EQ(m.GetStartThis(), 0.1);
  EXPECT_EQ(m.GetStartNext(), 0.2);
  EXPECT_EQ(m.GetFadeInType(), FadeType::None);
  EXPECT_EQ(m.GetFadeOutType(), FadeType::DBLinear);
  EXPECT_NEAR(m.GetCommonGainDB(), -6.0, 1e-12);
  EXPECT_NEAR(m.GetFadesLeastGainDB(), -30.0, 1e-12);
  EXPECT_FALSE(m.GetRubberGainList());  // the row holds no envelope
  JSON::Value json;
  m.GetToJson(json);
  // Loudness and the level flag are checked through the JSON form; the flag 2 from the row comes
  // out as 1.
  EXPECT_EQ(static_cast<double>(json[L"FONO_INFO"][L"Loudness"]), -14.5);
  EXPECT_EQ(static_cast<unsigned>(json[L"FONO_INFO"][L"MaxLvlOk"]), 1u);

  // Without a rate the marking stays reset, though every mark was asked for.
  auto noRate = std::make_shared<FakeRowLoader>(
      std::vector<FakeRowLoader::Row>{{{"SmplSize", std::int64_t{480000}}, {"Gain", -6.0}}});
  // The marking still holds the first row here, so the comparison below shows a real reset.
  m.SetFromDb(noRate);
  // The twelve are "Freq" up to "StartThis". Loading stops before the fade types, so the "Gain" in
  // this row is not asked for.
  EXPECT_EQ(noRate->Asked().size(), 12u);
  EXPECT_EQ(Written(m), NewMarkingJson());
  EXPECT_EQ(m.GetFadesLeastGain(), 1.0);
}

// --- Marks. -----------------------------------------------------------------

struct Fields {
  // Times are in seconds. Designated initializers have to follow this order of declaration, and
  // whatever a test leaves out stays 0.
  double source = 0, rollIn = 0, rollOut = 0, fadeIn = 0, fadeOut = 0, startThis = 0, startNext = 0;
};

// CheckMarks is not called here, so each test decides when, and whether, marks that do not fit the
// file are clamped.
MediaElemMarking Marking(const Fields& f) {
  MediaElemMarking m;
  m.SetSourceDuration(f.source);
  m.SetRollIn(f.rollIn);
  m.SetRollOut(f.rollOut);
  m.SetFadeIn(f.fadeIn);
  m.SetFadeOut(f.fadeOut);
  m.SetStartThis(f.startThis);
  m.SetStartNext(f.startNext);
  return m;
}

TEST(MarkingMarks, ClampedToTheFile) {
  LibraryUser user;
  MediaElemMarking m = Marking({.source = 10, .rollIn = 2, .rollOut = 1, .fadeIn = 20});
  m.CheckMarks(false);
  // The fade-in end 22 is cut to 9 (the file less the roll-out).
  EXPECT_EQ(m.GetFadeIn(), 7.0);
  // Roll-in 2 and roll-out 1 fit into 10 seconds, so only the fade gives way: 9 - 2 leaves 7.
  EXPECT_EQ(m.GetRollIn(), 2.0);
  EXPECT_EQ(m.GetRollOut(), 1.0);

  // Without a length nothing is clamped, but negative lengths become 0.
  MediaElemMarking open = Marking({.rollIn = 20, .fadeIn = -3, .fadeOut = 50, .startThis = -1});
  open.CheckMarks(true);
  EXPECT_EQ(open.GetRollIn(), 20.0);
  EXPECT_EQ(open.GetFadeIn(), 0.0);
  EXPECT_EQ(open.GetFadeOut(), 50.0);
  // The start marks are signed offsets, so -1 is a valid value and not a length to be repaired.
  EXPECT_EQ(open.GetStartThis(), -1.0);

  // Roll-in beyond the file: the file's length wins, the rest follows.
  MediaElemMarking late = Marking({.source = 5, .rollIn = 7, .rollOut = 1, .fadeOut = 2});
  double marks[kMediaElemMarks];
  // No CheckMarks call comes first: the vector itself is delivered clamped. The roll-in of 7 is
  // cut to 5, which leaves 5 - 5 = 0 for the roll-out, and the duration is 0 and not 5 - 7 - 1 =
  // -3.
  late.GetMarksArr(marks, true);
  EXPECT_EQ(marks[0], 5.0);
  EXPECT_EQ(marks[1], 0.0);
  EXPECT_EQ(late.GetDuration(), 0.0);
}

TEST(MarkingMarks, ClampingIsIdempotentAndKeepsMarksInsideTheFile) {
  LibraryUser user;
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(62);
  // The range reaches below 0 and, for most file lengths drawn from it, beyond the end of the
  // file, so both limits get exercised.
  std::uniform_real_distribution<double> mark(-3.0, 14.0);
  for (int run = 0; run < 2000; ++run) {
    MediaElemMarking m;
    // Every seventh run, starting with the first, has no file length, the case in which nothing is
    // clamped from above.
    m.SetSourceDuration(run % 7 == 0 ? 0.0 : std::abs(mark(random)));
    double marks[kMediaElemMarks];
    for (double& x : marks) x = mark(random);
    double once[kMediaElemMarks];
    std::copy(marks, marks + kMediaElemMarks, once);
    m.CheckMarks(once);
    double twice[kMediaElemMarks];
    std::copy(once, once + kMediaElemMarks, twice);
    m.CheckMarks(twice);
    // Compared exactly: a second pass that moved a mark by even one rounding step would let marks
    // creep with each check.
    for (unsigned i = 0; i < kMediaElemMarks; ++i) ASSERT_EQ(once[i], twice[i]) << run << " " << i;
    // Written back and read as a vector again, a clamped vector stays.
    m.SetMarksArr(once, false);
    double again[kMediaElemMarks];
    m.GetMarksArr(again, true);
    const double d = m.GetSourceDuration();
    // Without a length there is no upper limit to compare with.
    if (d == 0.0) continue;
    EXPECT_GE(m.GetRollIn(), 0.0);
    // The tolerance covers the rounding of sums and differences of the stored lengths.
    EXPECT_LE(m.GetRollIn() + m.GetRollOut(), d + 1e-12) << run;
    // The fade-in entry is a position from the start of the file, while the roll-out entry counts
    // back from its end, hence the subtraction.
    EXPECT_LE(again[Index(Id::FadeIn)], d - again[Index(Id::RollOut)] + 1e-12) << run;
  }
}

TEST(MarkingMarks, MovingAMarkDragsWhatLiesOnIt) {
  LibraryUser user;
  // The intro end (2) lies on the roll-in and moves with it; the start-this
  // mark (2.5) lies between the old and the new roll-in and goes to 3.
  MediaElemMarking m = Marking({.source = 10, .rollIn = 2, .startThis = 0.5});
  m.SetMark(Id::RollIn, 3, false);
  EXPECT_EQ(m.GetRollIn(), 3.0);
  EXPECT_EQ(m.GetMarkDuration(Id::Intro), 0.0);
  // The mark lands on the new roll-in, so its offset is 3 - 3 = 0.
  EXPECT_EQ(m.GetStartThis(), 0.0);
  // A mark beyond the new place stays where it is in the file.
  MediaElemMarking far = Marking({.source = 10, .rollIn = 2, .fadeIn = 1, .startThis = 3});
  far.SetMark(Id::RollIn, 2.5, false);
  // The start mark stays at 2 + 3 = 5 in the file, so its offset shrinks to 5 - 2.5 = 2.5. The
  // fade-in end stays at 3 in the same way and leaves 0.5.
  EXPECT_EQ(far.GetStartThis(), 2.5);
  EXPECT_EQ(far.GetFadeIn(), 0.5);
  // The end side counts back from the file's end.
  MediaElemMarking end = Marking({.source = 10, .rollOut = 1, .fadeOut = 0, .startNext = 0.25});
  end.SetMark(Id::RollOut, 2, true);
  EXPECT_EQ(end.GetRollOut(), 2.0);
  EXPECT_EQ(end.GetFadeOut(), 0.0);  // lay on the roll-out
  // This mark lay 1 + 0.25 = 1.25 from the end, between the old roll-out and the new one, so it is
  // carried along to 2.
  EXPECT_EQ(end.GetStartNext(), 0.0);
}

TEST(MarkingMarks, FromStartFromRollInAndDurations) {
  LibraryUser user;
  MediaElemMarking m = Marking({.source = 10, .rollIn = 2, .rollOut = 1, .fadeIn = 1});
  EXPECT_EQ(m.GetMarkFromStart(Id::RollOut), 9.0);
  EXPECT_EQ(m.GetMarkFromStart(Id::FadeIn), 3.0);
  EXPECT_EQ(m.GetMarkFromRollIn(Id::FadeIn), 1.0);
  // A place of 8.5 from the start is kept as the distance from the end, 10 - 8.5 = 1.5.
  m.SetMarkFromStart(Id::RollOut, 10 - 1.5);
  EXPECT_EQ(m.GetRollOut(), 1.5);
  m.SetMarkDuration(Id::FadeIn, 3);
  EXPECT_EQ(m.GetFadeIn(), 3.0);
  m.SetMarkFromRollIn(Id::FadeIn, 2);
  EXPECT_EQ(m.GetFadeIn(), 2.0);
  m.SetMarkDuration(Id::Intro, 1);
  m.SetMarkDuration(Id::Intro2, 0.5);  // from 0 (no second intro) to 0.5
  double durations[kMediaElemMarks];
  m.GetMarksDurationArr(durations);
  EXPECT_EQ(durations[Index(Id::Intro)], 1.0);
  EXPECT_EQ(durations[Index(Id::Intro2)], 1.5);  // counted from the end of the roll-in
  EXPECT_EQ(durations[Index(Id::Intro3)], 0.0);
  // Roll-in 2, first intro 1 and second intro 0.5 add up to 3.5 from the start of the file.
  EXPECT_EQ(m.GetMark(Id::Intro2, false), 2.0 + 1.5);

  // A second intro of no length has no duration, whatever the first has.
  MediaElemMarking intro = Marking({.source = 10});
  intro.SetMarkDuration(Id::Intro, 2);
  EXPECT_EQ(intro.GetMarkDuration(Id::Intro), 2.0);
  // Subtracting the first intro from an unset second one would give -2, so the unset mark is a
  // case of its own.
  EXPECT_EQ(intro.GetMarkDuration(Id::Intro2), 0.0);
}

// --- Gains. -----------------------------------------------------------------

class MarkingGains : public graph_test::GraphTest {};

// The gain the marking puts on frame f (at `rate`), worked out from the
// description of the fades and the envelope, independently of the code.
double ExpectedGain(const MediaElemMarking& m, long long f, unsigned rate) {
  // Edges are cut to whole frames before they are compared. All ranges below include their first
  // frame and exclude their last, so a fade of no length covers no frame.
  const auto at = [rate](double t) { return static_cast<long long>(std::trunc(t * rate)); };
  // Callers first make sure that f lies in the range from a up to b, so b - a is above 0 and the
  // division is sound.
  const auto line = [f](long long a, long long b, double ga, double gb) {
    return ga + (gb - ga) * static_cast<double>(f - a) / static_cast<double>(b - a);
  };
  double g = m.GetCommonGain();
  const long long a = at(m.GetRollIn());
  const long long b = at(m.GetRollIn() + m.GetFadeIn());
  if (a <= f && f < b) g *= line(a, b, m.GetFadesLeastGain(), 1.0);
  // The fade-out ends at the roll-out point. Frames outside the two fades, including those before
  // the roll-in and after the roll-out, keep the common gain.
  const long long c = at(m.GetSourceDuration() - m.GetRollOut() - m.GetFadeOut());
  const long long e = at(m.GetSourceDuration() - m.GetRollOut());
  if (c <= f && f < e) g *= line(c, e, 1.0, m.GetFadesLeastGain());
  if (const RubberGainListPtr list = m.GetRubberGainList(); list && list->GetNumPoints() > 0) {
    const std::vector<GainPoint>& p = list->GetPoints();
    // The last gain holds after the last point and the first gain before the first one, so a
    // single point gives a constant envelope.
    double envelope = p.back().gain;
    if (f < at(p.front().position)) envelope = p.front().gain;
    // Two points at the same time form an empty range that no frame matches, which makes the gain
    // jump there. The type of a point plays no part: each stretch is a straight line.
    for (std::size_t k = 1; k < p.size(); ++k)
      if (at(p[k - 1].position) <= f && f < at(p[k].position))
        envelope = line(at(p[k - 1].position), at(p[k].position), p[k - 1].gain, p[k].gain);
    g *= envelope;
  }
  return g;
}

TEST_F(MarkingGains, EnvelopeExamples) {
  // At a rate of 1000, frame numbers are milliseconds.
  const auto format = graph_test::Format(graph_test::kF64, 1000, 1);
  const auto ones = [](SampleCounter, unsigned) { return 1.0; };
  MediaElemMarking one;
  auto single = std::make_shared<RubberGainList>();
  single->AddPoint(5.0, 0.5, FadeType::Linear);
  one.SetRubberGainList(single);
  // One buffer lies wholly before the point at 5 seconds and the other wholly after it; both have
  // to get its gain.
  for (SampleCounter start : {0, 6000}) {
    AudioBufferPtr b = graph_test::Audio(format, 1000, start, ones);
    one.ApplyFadesRubberGain(*b);
    EXPECT_EQ(graph_test::Samples(*b), std::vector<double>(1000, 0.5)) << start;
  }

  MediaElemMarking two;
  auto falling = std::make_shared<RubberGainList>();
  falling->AddPoint(1.0, 1.0, FadeType::Linear);
  falling->AddPoint(2.0, 0.0, FadeType::Linear);
  two.SetRubberGainList(falling);
  // The buffer starts at 1.5 seconds, halfway down the fall from 1 to 0. Sample 250 is frame 1750
  // with gain 0.25, sample 499 is frame 1999 with 0.001, and from sample 500 on the last gain of 0
  // holds.
  MediaBuffer media(graph_test::Audio(format, 1000, 1500, ones), nullptr, MediaStreamID());
  two.ApplyFadesRubberGain(media);
  const std::vector<double> gains = graph_test::Samples(*media.audio);
  EXPECT_DOUBLE_EQ(gains[0], 0.5);
  EXPECT_DOUBLE_EQ(gains[250], 0.25);
  EXPECT_DOUBLE_EQ(gains[499], 0.001);
  for (std::size_t i = 500; i < gains.size(); ++i) ASSERT_EQ(gains[i], 0.0) << i;
}

TEST_F(MarkingGains, FadesAndEnvelopeOverEveryBufferOfTheFile) {
  struct Setup {
    const char* what;
    Fields fields;
    double commonGain;
    std::vector<GainPoint> envelope;
  };
  // In the overlapping setup the fade-in runs from 0.1 to 1.6 seconds and the fade-out from 0.4 to
  // 1.9, so both multiply in between. In the setup with equal times the gain climbs toward 2.0 up
  // to frame 999 and drops to 0.25 at frame 1000.
  const std::vector<Setup> setups = {
      {"fades",
       {.source = 3, .rollIn = 0.5, .rollOut = 0.25, .fadeIn = 0.75, .fadeOut = 0.5},
       1.0,
       {}},
      {"no fade-in length at the roll-in", {.source = 3, .rollIn = 0.5, .rollOut = 0.25}, 1.0, {}},
      {"common gain and overlapping fades",
       {.source = 2, .rollIn = 0.1, .rollOut = 0.1, .fadeIn = 1.5, .fadeOut = 1.5},
       0.8,
       {}},
      {"envelope with equal times",
       {.source = 3},
       1.0,
       {{0.2, 0.5, FadeType::Linear},
        {1.0, 2.0, FadeType::DBLinear},
        {1.0, 0.25, FadeType::None},
        {2.5, 1.0, FadeType::Linear}}},
      {"everything",
       {.source = 3, .rollIn = 0.3, .rollOut = 0.4, .fadeIn = 0.5, .fadeOut = 0.6},
       0.5,
       {{1.1, 0.3, FadeType::Linear}, {1.9, 1.2, FadeType::Linear}}},
  };
  constexpr unsigned kRate = 1000;
  for (const Setup& s : setups) {
    MediaElemMarking m = Marking(s.fields);
    m.SetCommonGain(s.commonGain);
    // With a least gain of 1, the value of a reset marking, the fades would be flat and the test
    // would not notice them missing.
    m.SetFadesLeastGain(0.1);
    if (!s.envelope.empty()) {
      auto list = std::make_shared<RubberGainList>();
      for (const GainPoint& p : s.envelope) list->AddPoint(p.position, p.gain, p.type);
      m.SetRubberGainList(list);
    }
    // The sizes put buffer edges at different places against the fades and points: single frames,
    // a size that does not divide the rate, and one longer than the file.
    for (SampleCounter size : {1, 97, 250, 1000, 4000}) {
      SCOPED_TRACE(std::string(s.what) + ", buffers of " + std::to_string(size));
      const auto format = graph_test::Format(graph_test::kF64, kRate, 2);
      // Sizes above 1 start before frame 0, so a buffer that straddles the start of the file is
      // covered too.
      for (SampleCounter start = -size / 2; start < 3 * kRate; start += size) {
        // The channels hold 1 and 2, so a gain applied to the wrong channel or twice to one of
        // them shows up.
        AudioBufferPtr b = graph_test::Audio(format, size, start,
                                             [](SampleCounter, unsigned k) { return k + 1.0; });
        m.ApplyFadesRubberGain(*b);
        const std::vector<double> out = graph_test::Samples(*b);
        for (SampleCounter i = 0; i < size; ++i) {
          const double g = ExpectedGain(m, start + i, kRate);
          ASSERT_NEAR(out[2 * i], g, 1e-12) << "frame " << start + i;
          ASSERT_NEAR(out[2 * i + 1], 2 * g, 1e-12) << "frame " << start + i;
        }
      }
    }
  }
}

// A buffer of any PCM type (planar ones too) holding signal(f, k).
template <class Signal>
AudioBufferPtr AnyTypeAudio(AudioCodecType type, SampleCounter frames, SampleCounter start,
                            Signal signal) {
  // The signal is first made as 64-bit floats and then converted by CopyAudio, so one generator
  // serves all the sample types.
  AudioBufferPtr samples =
      graph_test::Audio(graph_test::Format(graph_test::kF64, 1000, 2), frames, start, signal);
  AudioBufferPtr b = AudioBuffer::Allocate(graph_test::Format(type, 1000, 2), frames);
  EXPECT_EQ(b->CopyAudio(*samples, 0, 0, frames), frames);
  // Gains depend on where the buffer lies in the file, so the new buffer needs its position set.
  b->SetAudioPositionCounter(start);
  return b;
}

// Gains reach every PCM output type: integer samples are not skipped.
TEST_F(MarkingGains, EveryPcmTypeGetsItsGains) {
  struct Type {
    AudioCodecType type;
    double lsb;  // the tolerance: one step of the type
  };
  const Type types[] = {
      {AudioCodecType::PCM8FixedU, 1.0 / 128},    {AudioCodecType::PCM16Fixed, 1.0 / 32768},
      {AudioCodecType::PCM16FixedP, 1.0 / 32768}, {AudioCodecType::PCM24Fixed, 1.0 / 8388608},
      {AudioCodecType::PCM32Fixed, 1e-9},         {AudioCodecType::PCM32FixedP, 1e-9},
      {AudioCodecType::PCM32Float, 1e-6},         {AudioCodecType::PCM64FloatP, 1e-12},
  };
  MediaElemMarking m =
      Marking({.source = 2, .rollIn = 0.2, .rollOut = 0.3, .fadeIn = 0.4, .fadeOut = 0.5});
  m.SetCommonGain(0.9);
  m.SetFadesLeastGain(kMinus30Db);
  const auto signal = [](SampleCounter f, unsigned k) {
    // The values lie between -0.65625 and 0.75, so no integer type clips them, and they change
    // sign from frame to frame.
    return (k == 0 ? 0.75 : -0.5) * ((f & 1) ? 1.0 : -0.875);
  };
  for (const Type& t : types) {
    SCOPED_TRACE(elements_test::Utf8(AudioCodecTypeToName(t.type)));
    // The last buffer covers frames 1800 to 2099 and so runs past the end of the 2 second file.
    for (SampleCounter start = 0; start < 2000; start += 300) {
      AudioBufferPtr b = AnyTypeAudio(t.type, 300, start, signal);
      // Samples are taken after the conversion, so its rounding is not counted against the gains.
      // With two channels, sample i belongs to frame i / 2.
      const std::vector<double> before = graph_test::Samples(*b);
      m.ApplyFadesRubberGain(*b);
      const std::vector<double> out = graph_test::Samples(*b);
      ASSERT_EQ(out.size(), before.size());
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double expected = before[i] * ExpectedGain(m, start + i / 2, 1000);
        ASSERT_NEAR(out[i], expected, 1.5 * t.lsb) << "frame " << start + i / 2;
      }
    }
  }
}

TEST_F(MarkingGains, ABufferNoGainReachesIsLeftAlone) {
  const auto format = graph_test::Format(graph_test::kS16, 1000, 1);
  MediaElemMarking fresh;
  AudioBufferPtr b = graph_test::Audio(format, 100, 0, [](SampleCounter f, unsigned) {
    return static_cast<double>(f) / 128.0 - 0.3;
  });
  const std::vector<double> before = graph_test::Samples(*b);
  fresh.ApplyFadesRubberGain(*b);
  // Exact equality on integer samples: a buffer that needs no gain must come back unchanged.
  EXPECT_EQ(graph_test::Samples(*b), before);
  // Between the fades, without an envelope.
  MediaElemMarking m =
      Marking({.source = 10, .rollIn = 0, .rollOut = 0, .fadeIn = 1, .fadeOut = 1});
  // Frames 5000 to 5099 lie between the end of the fade-in at 1000 and the start of the fade-out
  // at 9000.
  b->SetAudioPositionCounter(5000);
  m.ApplyFadesRubberGain(*b);
  EXPECT_EQ(graph_test::Samples(*b), before);
  // A media buffer without audio is passed over.
  MediaBuffer empty;
  m.ApplyFadesRubberGain(empty);
}

TEST(MarkingCopies, OwnEnvelopeSharedOnRequest) {
  LibraryUser user;
  MediaElemMarking m = Marking({.source = 10, .rollIn = 2});
  auto list = std::make_shared<RubberGainList>();
  list->AddPoint(1.0, 0.5, FadeType::Linear);
  m.SetRubberGainList(list);
  // The setter keeps the caller's own list, so later changes to it reach the marking. Clone below
  // gives the copy a list of its own.
  EXPECT_EQ(m.GetRubberGainList(), list);
  const std::unique_ptr<IMediaElemMarking> copy = m.Clone();
  ASSERT_TRUE(copy->GetRubberGainList());
  EXPECT_NE(copy->GetRubberGainList(), list);
  copy->GetRubberGainList()->AddPoint(2.0, 1.0, FadeType::Linear);
  copy->SetRollIn(3.0);
  EXPECT_EQ(list->GetNumPoints(), 1u);
  EXPECT_EQ(m.GetRollIn(), 2.0);
  EXPECT_EQ(copy->GetRubberGainList()->GetNumPoints(), 2u);
  m.SetRubberGainList(nullptr);
  EXPECT_FALSE(m.GetRubberGainList());
  // Copying a marking without an envelope must give none, and not an empty list.
  EXPECT_TRUE(MediaElemMarking(m).GetRubberGainList() == nullptr);
  m.ResetMarking();
  EXPECT_EQ(Written(m), NewMarkingJson());
}

}  // namespace
}  // namespace media
