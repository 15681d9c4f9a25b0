/*
 * Checks how MediaElem reads and writes JSON, how it is copied and cleared, and how it loads and
 * plays real audio files. Most JSON tests read a small object with SetFromJson, write it with
 * GetToJson and compare the texts. They separate three outcomes: a bad number leaves its field at
 * the default, a wrong kind of member makes the read return false, and some shapes throw. Repeated
 * reads on one element accumulate attributes and commands, so the order of calls within a test
 * matters. The file tests generate their own sound with sox and are skipped without it.
 */
#include "mediafiles/playout/media_elem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "file_test_support.h"
#include "playout_test_support.h"

namespace media {
namespace {

using elements_test::Doc;
using elements_test::LibraryUser;
using file_test::Output;
using file_test::Quote;
using file_test::Wide;
using playout_test::ElemText;

// A phono element object with `top` and `info` members added (texts of
// JSON members, without braces).
JSON::Value Element(const std::wstring& top, const std::wstring& info = L"") {
  // "PhonoType" and "FONO_INFO" are both supplied because a read without either is refused. The
  // comma is added just when `top` has members, which keeps the text valid JSON for an empty
  // argument.
  return Doc(L"{\"PhonoType\": 4" + (top.empty() ? L"" : L", " + top) + L", \"FONO_INFO\": {" +
             info + L"}}");
}

TEST(MediaElemJson, ANewElementWritesItsFixedKeys) {
  LibraryUser user;
  MediaElem e;
  // With no marking the size decides the length, and a new element has size 0.
  EXPECT_EQ(e.GetRealOrPlannedDuration(), 0.0);
  EXPECT_FALSE(e.IsRetrElem());
  EXPECT_FALSE(e.GetMarking());
  EXPECT_FALSE(e.GetMetadata());
  const std::wstring fresh = ElemText(e);
  // These keys are written even when zero or empty, in name order, so this text changes as soon as
  // a field becomes fixed or stops being so.
  EXPECT_EQ(fresh,
            LR"({"AvailableMeasure":"","BeatPerMinute":"","Cmd":0,"Cmd2":0,)"
            LR"("FONO_INFO":{"RuntimePriority":0,"Type":0},"ID":0,"LastAirStartTime":0,)"
            LR"("MaxTmStamp":0,"PhonoType":0,"PlanStartTime":0,"Runtime":0,"Size":0,)"
            LR"("SourceComp":"","SourceFile":"","StartTime":0,"State":0,"StopTime":0})");
  // Read back, it is no element (type 0) and has no marking (no "Freq").
  MediaElem back;
  // The read reports failure because of the type 0, but it has still created the metadata, as the
  // check two lines on shows.
  EXPECT_FALSE(back.SetFromJson(Doc(fresh)));
  EXPECT_FALSE(back.GetMarking());
  EXPECT_TRUE(back.GetMetadata());
  EXPECT_EQ(ElemText(back).find(L"Freq"), std::wstring::npos);
}

TEST(MediaElemJson, NumbersAsTheyAreReadAndWritten) {
  LibraryUser user;
  struct Case {
    const wchar_t* top;   // members read
    const wchar_t* info;  // members of "FONO_INFO" read
    const wchar_t* key;   // the member looked at when written
    bool inInfo;
    const wchar_t* written;  // its written text; null: not written
  };
  // Each row reads one member and gives the text expected for it. For example, -1 in "Size" has
  // the same 32 bits as 4294967295, while 4294967296 is one too large and leaves the field at 0.
  const Case cases[] = {
      // 32-bit fields that older files hold signed: any integer from -2^31
      // to 2^32 - 1 keeps its bits, so values at or above 2^31 survive.
      {LR"("Size": -1)", L"", L"Size", false, L"4294967295"},
      {LR"("Size": 3000000000)", L"", L"Size", false, L"3000000000"},
      {LR"("Size": 4294967295)", L"", L"Size", false, L"4294967295"},
      {LR"("Size": 4294967296)", L"", L"Size", false, L"0"},
      {LR"("Size": -2147483649)", L"", L"Size", false, L"0"},
      {LR"("Size": 1.5)", L"", L"Size", false, L"0"},
      {LR"("Size": "9")", L"", L"Size", false, L"0"},
      {LR"("ID": 2147483648)", L"", L"ID", false, L"2147483648"},
      {LR"("Runtime": -2)", L"", L"Runtime", false, L"4294967294"},
      {LR"("PlanStartTime": 3000000000)", L"", L"PlanStartTime", false, L"3000000000"},
      {LR"("StartTime": 3000000000)", L"", L"StartTime", false, L"3000000000"},
      {LR"("StopTime": 3000000000)", L"", L"StopTime", false, L"3000000000"},
      {LR"("State": 3000000000)", L"", L"State", false, L"3000000000"},
      {L"", LR"("dbID": 3000000000)", L"dbID", true, L"3000000000"},
      {L"", LR"("dbID": 0)", L"dbID", true, nullptr},
      {L"", LR"("Type": -1)", L"Type", true, L"4294967295"},
      {L"", LR"("RuntimePriority": 4000000000)", L"RuntimePriority", true, L"4000000000"},
      // Unsigned fields take 0 to 2^32 - 1 only.
      {LR"("Cmd": -1)", L"", L"Cmd", false, L"0"},
      {LR"("Cmd2": 4294967295)", L"", L"Cmd2", false, L"4294967295"},
      {LR"("CDTrackId": 7)", L"", L"CDTrackId", false, L"7"},
      {LR"("CDTrackId": 0)", L"", L"CDTrackId", false, nullptr},
      {L"", LR"("Version": 7)", L"Version", true, L"7"},
      {L"", LR"("ProtyagLast": 2)", L"ProtyagLast", true, L"2"},
      // Signed fields are written signed.
      {LR"("JnglBtn": -5)", L"", L"JnglBtn", false, L"-5"},
      {L"", LR"("RadioID": -1)", L"RadioID", true, L"-1"},
      {L"", LR"("RadioID": 3000000000)", L"RadioID", true, nullptr},
      {L"", LR"("LeftRightCh": -2)", L"LeftRightCh", true, L"-2"},
      // 64-bit fields take the bits of any integer.
      {LR"("MaxTmStamp": 1099511627776)", L"", L"MaxTmStamp", false, L"1099511627776"},
      {LR"("DB_ModifyDT": 5)", L"", L"DB_ModifyDT", false, L"5"},
      {LR"("DB_ModifyDT": 0.5)", L"", L"DB_ModifyDT", false, nullptr},
      // Flags: any non-zero number is true, written as 1; false is left out.
      {L"", LR"("VersionIsNull": 5)", L"VersionIsNull", true, L"1"},
      {L"", LR"("VersionIsNull": 0)", L"VersionIsNull", true, nullptr},
      // Texts are written when not empty, or always.
      {LR"("OwnerName": "o")", L"", L"OwnerName", false, L"\"o\""},
      {LR"("OwnerName": 5)", L"", L"OwnerName", false, nullptr},
      {LR"("SourceComp": 5)", L"", L"SourceComp", false, L"\"\""},
      {L"", LR"("FileName": "a.wav")", L"FileName", true, L"\"a.wav\""},
      {L"", LR"("DecroId": "")", L"DecroId", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(elements_test::Utf8(std::wstring(c.top) + c.info));
    MediaElem e;
    // Numbers out of range or of the wrong kind do not make the read fail; the field just keeps
    // its default.
    ASSERT_TRUE(e.SetFromJson(Element(c.top, c.info)));
    JSON::Value json;
    e.GetToJson(json);
    // This is a reference into `json`, so `json` has to stay alive and unchanged while `member` is
    // in use.
    const JSON::Value& owner = c.inInfo ? json[L"FONO_INFO"] : json;
    // Find returns null for a member that is not there, which is how a left-out key is told from
    // one written as zero.
    const JSON::Value* member = owner.Find(c.key);
    if (c.written == nullptr) {
      EXPECT_EQ(member, nullptr);
      continue;
    }
    ASSERT_NE(member, nullptr);
    // GetString gives the JSON text of the member, so texts in the table carry their quotes and
    // numbers do not.
    EXPECT_EQ(member->GetString(), c.written);
    // What was written reads back the same.
    MediaElem back;
    ASSERT_TRUE(back.SetFromJson(json));
    // Comparing whole texts catches a field that changes on the second pass, such as 4294967295
    // coming back as -1.
    EXPECT_EQ(ElemText(back), json.GetString());
  }
  MediaElem e;
  // All four values are read together, and two of them are ids that are easy to mix up: "ID" is
  // the id within the block and "dbID" the one in the database.
  ASSERT_TRUE(e.SetFromJson(
      Element(LR"("Size": 3000000000, "ID": 4000000000)", LR"("dbID": 2147483648, "Type": 3)")));
  // 3000000000 is above 2147483647, the largest signed 32-bit value, so a signed field in between
  // would show here.
  EXPECT_EQ(e.GetSize(), 3000000000u);
  EXPECT_EQ(e.GetInBlockId(), 4000000000u);
  EXPECT_EQ(e.GetDbId(), 2147483648u);
  // "Type" inside "FONO_INFO" is the phono type, while the element type comes from "PhonoType"
  // outside it.
  EXPECT_EQ(e.GetPhonoType(), PhonoElemType::Music);
  EXPECT_EQ(e.GetElemType(), MediaElemType::Phono);
  // "PhonoType" takes 0 to 2^32 - 1: -1 is no element type.
  EXPECT_FALSE(e.SetFromJson(Doc(LR"({"PhonoType": -1, "FONO_INFO": {}})")));
  // The refused read has replaced the earlier Phono type, so a false result does not mean the
  // element is as it was.
  EXPECT_EQ(e.GetElemType(), MediaElemType::Invalid);
}

TEST(MediaElemJson, RefusalsKeepWhatWasRead) {
  LibraryUser user;
  MediaElem e;
  EXPECT_FALSE(e.SetFromJson(Doc(LR"({"PhonoType": 4, "Size": 5})")));
  EXPECT_EQ(e.GetSize(), 0u);  // no "FONO_INFO": nothing of the element read
  // A "FONO_INFO" that is there but is not an object is refused like a missing one.
  EXPECT_FALSE(e.SetFromJson(Doc(LR"({"PhonoType": 4, "FONO_INFO": 1})")));
  // Each of these members must be an object. They are checked after the plain fields, so the
  // element is left partly filled when one is wrong.
  for (const wchar_t* bad :
       {LR"("ValStorage": "x")", LR"("ExtendedFields": [])", LR"("AudioFormat": 1)",
        LR"("VideoFormat": true)", LR"("AudioQualityResults": "q")", LR"("UserAttribs": [])"}) {
    SCOPED_TRACE(elements_test::Utf8(bad));
    MediaElem one;
    EXPECT_FALSE(one.SetFromJson(Element(std::wstring(LR"("Size": 5, )") + bad)));
    EXPECT_EQ(one.GetSize(), 5u);  // the scalars were read
    EXPECT_EQ(one.GetElemType(), MediaElemType::Phono);
  }
  // The same rule holds for objects nested in "FONO_INFO".
  for (const wchar_t* bad : {LR"("FONO_ROTATOR_INFO": 1)", LR"("CN_ZoneInfo2": [])"}) {
    MediaElem one;
    EXPECT_FALSE(one.SetFromJson(Element(L"", bad)));
  }
  // A top-level array, an array for "RMT" and a number for "ZoneValue" throw instead of returning
  // false, so a caller that reads foreign data has to handle both.
  EXPECT_THROW(e.SetFromJson(Doc(L"[]")), JSON::Exception);
  EXPECT_THROW(e.SetFromJson(Element(LR"("RMT": [])")), JSON::Exception);
  EXPECT_THROW(e.SetFromJson(Element(L"", LR"("CN_ZoneInfo2": {"ZoneValue": 1})")),
               JSON::Exception);
  // A metadata text block of the wrong kind is refused before anything.
  MediaElem meta;
  EXPECT_FALSE(meta.SetFromJson(Element(LR"("Size": 5)", LR"("FONO_STRING_INFO": 2)")));
  // Compare the wrong objects above, where the size 5 had already been stored: here the check
  // comes first and the size stays 0.
  EXPECT_EQ(meta.GetSize(), 0u);
}

TEST(MediaElemJson, OneElementOfAList) {
  LibraryUser user;
  const std::wstring one = LR"({"PhonoType": 4, "Size": 1, "FONO_INFO": {}})";
  const std::wstring two = LR"({"PhonoType": 3, "Size": 2, "FONO_INFO": {}})";
  // The index is 7 although there is one element, because an "ELEM" that is not an array ignores
  // the index.
  MediaElemPtr e = CreateMediaElemObject(Doc(L"{\"ELEM\": " + one + L"}"), 7);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetSize(), 1u);  // a single object is every index
  const JSON::Value pair = Doc(L"{\"ELEM\": [" + one + L", " + two + L"]}");
  ASSERT_TRUE(CreateMediaElemObject(pair, 1));
  // Index 1 picks the second object, whose "PhonoType" 3 is a pause.
  EXPECT_EQ(CreateMediaElemObject(pair, 1)->GetElemType(), MediaElemType::Pause);
  // With an array the index does count, and one past the end gives no element.
  EXPECT_FALSE(CreateMediaElemObject(pair, 2));
  // The list reader turns a refused element into a null pointer, here because "FONO_INFO" is
  // missing.
  EXPECT_FALSE(CreateMediaElemObject(Doc(LR"({"ELEM": {"PhonoType": 4}})"), 0));
  EXPECT_FALSE(CreateMediaElemObject(Doc(LR"({"ELEM": [3]})"), 0));
  // An array as the owner gives null here, while SetFromJson with one argument throws for it.
  EXPECT_FALSE(CreateMediaElemObject(Doc(L"[]"), 0));
  // Without "ELEM" the element is made, cleared.
  MediaElemPtr cleared = CreateMediaElemObject(Doc(L"{}"), 0);
  ASSERT_TRUE(cleared);
  // Matching the text of a new element shows that nothing is left set.
  EXPECT_EQ(ElemText(*cleared), ElemText(MediaElem()));
}

TEST(MediaElemJson, UserAttributesAndRepeatedReads) {
  LibraryUser user;
  // Four attribute entries become two attributes: both "Mood" entries merge into one with two
  // values, the entry without a name is dropped, and "Era" stands alone.
  const JSON::Value json = Element(
      LR"("UserAttribs": {"ELEM": [{"Name": "Mood", "ID": 1, "Values": {"ID": 1, "Name": "calm"}},
          {"Name": "Mood", "Values": {"ID": 2, "Name": "dark"}}, {"Values": {"Name": "lost"}},
          {"Name": "Era", "Value": "80s"}]},
          "RMT": {"ELEM": {"Name": "r", "Cmd": "0x0102"}})");
  MediaElem e;
  ASSERT_TRUE(e.SetFromJson(json));
  ASSERT_EQ(e.GetUserAttributes().size(), 2u);
  EXPECT_EQ(e.GetUserAttributes().at(L"Mood")->GetValues().size(), 2u);
  // Written back: two attributes as an array in name order.
  JSON::Value out;
  e.GetToJson(out);
  const JSON::Value& items = out[L"UserAttribs"][L"ELEM"];
  // More than one attribute is written as an array; a single one is written as a bare object, as
  // the end of this test shows.
  ASSERT_EQ(items.Type(), JSON::ObjectType_Array);
  EXPECT_EQ(static_cast<const std::wstring&>(items[0][L"Name"]), L"Era");
  EXPECT_EQ(static_cast<const std::wstring&>(items[1][L"Name"]), L"Mood");
  // Remote commands follow the same pattern: one command gives an object, not an array of one.
  EXPECT_EQ(out[L"RMT"][L"ELEM"].Type(), JSON::ObjectType_Object);

  // Read again without clearing: the values and the remote commands add up.
  ASSERT_TRUE(e.SetFromJson(json));
  // The second read adds its two values to the two already held, without removing duplicates: 2 +
  // 2 = 4.
  EXPECT_EQ(e.GetUserAttributes().at(L"Mood")->GetValues().size(), 4u);
  e.GetToJson(out);
  EXPECT_EQ(out[L"RMT"][L"ELEM"].ArraySize(), 2u);
  // The list reader clears, but keeps the user attributes.
  const JSON::Value owner = Doc(L"{\"ELEM\": " + json.GetString() + L"}");
  // This overload clears first, which drops the two commands held so far; the attributes survive,
  // so "Mood" grows to 4 + 2 = 6 values.
  ASSERT_TRUE(e.SetFromJson(owner, 0));
  EXPECT_EQ(e.GetUserAttributes().at(L"Mood")->GetValues().size(), 6u);
  e.GetToJson(out);
  // One command again, and so an object again, which shows that the earlier two were cleared.
  EXPECT_EQ(out[L"RMT"][L"ELEM"].Type(), JSON::ObjectType_Object);

  // One attribute is written as an object.
  MediaElem single;
  single.AddUserAttribute(CreateUserAttribute(3, L"Only"));
  // A null attribute is ignored, so the output below still has one entry.
  single.AddUserAttribute(nullptr);
  single.GetToJson(out);
  EXPECT_EQ(out[L"UserAttribs"][L"ELEM"].Type(), JSON::ObjectType_Object);
  // The new map replaces the old one and its null entry is dropped, which leaves "a" alone; "Only"
  // is gone as well.
  single.SetUserAttributes({{L"a", CreateUserAttribute(1, L"a")}, {L"b", nullptr}});
  EXPECT_EQ(single.GetUserAttributes().size(), 1u);
}

TEST(MediaElemJson, MetadataPropertiesTravelInTheValueStorage) {
  LibraryUser user;
  MediaElem e;
  e.SetElemType(MediaElemType::Phono);
  IMediaMetadataPtr metadata = CreateMediaMetadataObject();
  metadata->Set(L"X", L"x");
  e.SetMetadata(metadata);
  // A property set on the metadata object does not appear in the element's JSON, and it does not
  // cause a value storage to be written either.
  EXPECT_EQ(ElemText(e).find(L"\"X\""), std::wstring::npos);
  EXPECT_EQ(ElemText(e).find(L"ValStorage"), std::wstring::npos);
  // Only what the element's own storage holds reaches the output.
  e.SetValStorage(std::make_shared<JSON::Value>(Doc(LR"({"MediaMetadata": {"Y": "y"}})")));
  JSON::Value out;
  e.GetToJson(out);
  // The storage is written as it was set: "Y" is there and the "X" of the metadata object is not
  // merged in.
  EXPECT_EQ(out[L"ValStorage"].GetString(), LR"({"MediaMetadata":{"Y":"y"}})");
}

TEST(MediaElem, CopiesShareCloneOwns) {
  LibraryUser user;
  MediaElem e;
  // The element is given a marking, a value storage, a rotation record, zones, an attribute and a
  // command, so that the copy and the clone have something of each kind to share or duplicate.
  ASSERT_TRUE(e.SetFromJson(
      Element(LR"("Freq": 48000, "SmplRealSize": 480000, "ValStorage": {"k": "v"},
          "UserAttribs": {"ELEM": {"Name": "Mood", "Value": "calm"}},
          "RMT": {"ELEM": {"Name": "r"}})",
              LR"("RollIn": 96000, "FONO_ROTATOR_INFO": {"Mood": 1}, "CN_ZoneInfo2": {})")));
  ASSERT_TRUE(e.GetMarking());
  MediaElem copy(e);
  // The copy constructor copies pointers, so a change made through the copy would reach the
  // original.
  EXPECT_EQ(copy.GetMarking(), e.GetMarking());
  EXPECT_EQ(copy.GetValStorage(), e.GetValStorage());
  const std::unique_ptr<MediaElem> clone = e.Clone();
  // Taken before the clone is changed, as the reference for the checks that follow.
  const std::wstring before = ElemText(e);
  EXPECT_EQ(ElemText(*clone), before);
  clone->GetMarking()->SetRollIn(1.0);
  (*clone->GetValStorage())[L"k"] = L"changed";
  clone->GetPhonoRotator()->mood = 2;
  clone->GetMetadata()->SetName(L"other");
  // The marking, storage, rotation record and metadata of the clone were all changed, and none of
  // it shows in the original.
  EXPECT_EQ(ElemText(e), before);
  // The user attributes are the same objects.
  clone->GetUserAttributes().at(L"Mood")->AddValue(L"dark");
  // Attributes are the exception to the clone's independence: the value added through the clone
  // joins "calm" in the original and makes two.
  EXPECT_EQ(e.GetUserAttributes().at(L"Mood")->GetValues().size(), 2u);
}

TEST(MediaElem, ClearKeepsZonesAttributesAndFormats) {
  LibraryUser user;
  MediaElem e(L"/media/a.wav");
  ASSERT_TRUE(e.SetFromJson(
      Element(LR"("AudioFormat": {"CodecType": "PCM16Fixed"}, "ExtendedFields": {"e": 1},
                  "UserAttribs": {"ELEM": {"Name": "Mood"}})",
              LR"("CN_ZoneInfo2": {"ZoneValue": [{"ZoneIndex": 1}]}, "FileName": "b.wav")")));
  // Clear is a partial reset. The audio format, the attributes and the zones stay, while the
  // extended fields, the path and the type go, so code that reuses an element cannot count on an
  // empty one.
  e.Clear();
  JSON::Value out;
  e.GetToJson(out);
  EXPECT_TRUE(out.Find(L"AudioFormat"));
  EXPECT_FALSE(out.Find(L"ExtendedFields"));
  EXPECT_TRUE(out.Find(L"UserAttribs"));
  EXPECT_TRUE(out[L"FONO_INFO"].Find(L"CN_ZoneInfo2"));
  EXPECT_EQ(e.GetFilePath(), L"");
  EXPECT_EQ(e.GetElemType(), MediaElemType::Invalid);
}

TEST(MediaElem, DurationsAndCommandBits) {
  LibraryUser user;
  MediaElem e;
  e.SetSize(90000);
  // The size is in milliseconds and the result in seconds: 90000 / 1000 = 90.0.
  EXPECT_EQ(e.GetRealOrPlannedDuration(), 90.0);
  EXPECT_EQ(e.GetPlanDuration(), 90000u);
  e.SetPlanDuration(1500);
  // The planned duration and the size are one value under two names, so setting one changes the
  // other.
  EXPECT_EQ(e.GetSize(), 1500u);
  IMediaElemMarkingPtr marking = CreateMediaElemMarkingObject();
  marking->SetSourceDuration(10);
  marking->SetRollIn(2);
  marking->SetRollOut(1);
  e.SetMarking(marking);
  // Once there is a marking, it wins over the planned 1500 ms: 10 s minus 2 s roll-in and 1 s
  // roll-out is 7 s.
  EXPECT_EQ(e.GetRealOrPlannedDuration(), 7.0);
  // The test is on the bit of value 256 alone: 257 has it set beside another bit, whereas 255 and
  // 512 do not have it.
  for (auto [cmd2, retr] : {std::pair{256u, true}, std::pair{257u, true}, std::pair{255u, false},
                            std::pair{512u, false}}) {
    e.SetCmd2(cmd2);
    EXPECT_EQ(e.IsRetrElem(), retr) << cmd2;
  }
}

// --- With media files. ------------------------------------------------------

class MediaElemFiles : public graph_test::GraphTest {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests below can use sox without
  // asking again.
  void SetUp() override {
    if (!elements_test::HaveProgram("sox") || !elements_test::HaveProgram("soxi"))
      GTEST_SKIP() << "sox is not installed";
  }
  // The test framework makes a new fixture object for each test, so files made by one test are not
  // seen by the other.
  test_support::TempDir dir_;
};

// Maps every path to one file.
class OnePathResolver : public IMediaElemPathResolver {
 public:
  explicit OnePathResolver(std::wstring path) : path_(std::move(path)) {}
  std::wstring ResolvePath(const std::wstring& filePath) override {
    // Keeps the paths in the order asked, so that a test can check which path the element handed
    // over.
    asked.push_back(filePath);
    return path_;
  }
  std::vector<std::wstring> asked;

 private:
  std::wstring path_;
};

TEST_F(MediaElemFiles, LoadFileInfoTakesTheFileFacts) {
  const std::string wav = dir_ / "take.wav";
  // Makes 3.5 s of sound and has soxi print its length in seconds. At 44100 samples per second
  // that is exactly 154350 frames, so the durations below can be compared for equality.
  const std::string length = Output("sox -D -n -r 44100 -c 2 -b 16 " + Quote(wav) +
                                    " synth 3.5 sine 440 && soxi -D " + Quote(wav));
  MediaElem e(Wide(wav));
  // Removed on purpose, so that finding a rotation record later proves that LoadFileInfo made it.
  e.SetPhonoRotator(nullptr);
  ASSERT_TRUE(e.LoadFileInfo());
  EXPECT_EQ(e.GetSourceDuration(), std::stod(length));
  EXPECT_EQ(e.GetSourceDuration(), 3.5);
  EXPECT_EQ(e.GetSourceByteSize(), std::filesystem::file_size(wav));
  EXPECT_NE(e.GetSourceLastWrite().value, 0);
  // The file has one audio stream, hence one format text, and no video.
  ASSERT_EQ(e.GetSourceAudioFmtString().size(), 1u);
  EXPECT_FALSE(e.GetSourceAudioFmtString()[0].empty());
  EXPECT_TRUE(e.GetSourceVideoFmtString().empty());
  const IMediaElemMarkingPtr marking = e.GetMarking();
  ASSERT_TRUE(marking);
  EXPECT_EQ(marking->GetFreq(), 44100u);
  EXPECT_EQ(marking->GetSourceDuration(), 3.5);
  EXPECT_EQ(marking->GetFadeInType(), FadeType::Linear);
  EXPECT_EQ(marking->GetFadeOutType(), FadeType::Linear);
  EXPECT_EQ(marking->GetCommonGain(), 1.0);
  EXPECT_EQ(marking->GetRollIn(), 0.0);
  // With no roll-in or roll-out the playing length equals the source length.
  EXPECT_EQ(marking->GetDuration(), 3.5);
  ASSERT_TRUE(e.GetMetadata());
  // The name is the file name without its directory.
  EXPECT_EQ(e.GetMetadata()->GetName(), L"take.wav");
  ASSERT_TRUE(e.GetPhonoRotator());
  EXPECT_EQ(e.GetPhonoRotator()->mood, PhonoRotatorInfo::kNotSet);
  EXPECT_TRUE(e.OpenOriginalMediaFile());

  // A path that does not open changes nothing.
  const std::wstring before = ElemText(e);
  // The path is changed for the failed load and put back after it, because the path is part of the
  // text being compared.
  e.SetFilePath(Wide(dir_ / "missing.wav"));
  EXPECT_FALSE(e.LoadFileInfo());
  e.SetFilePath(Wide(wav));
  EXPECT_EQ(ElemText(e), before);
  // The same marking object is still held, so a failed load does not even replace it with an equal
  // one.
  EXPECT_EQ(e.GetMarking(), marking);
  // The function that makes an element from a path reports a file that does not open as a null
  // pointer.
  EXPECT_FALSE(CreateMediaElemObject(Wide(dir_ / "missing.wav")));
  MediaElemPtr made = CreateMediaElemObject(Wide(wav));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetSourceDuration(), 3.5);
}

TEST_F(MediaElemFiles, PlaysThroughThePathResolver) {
  const std::string shortWav = dir_ / "short.wav";
  const std::string longWav = dir_ / "long.wav";
  // The files differ just in length, 1 s and 2 s at 8000 samples per second, so the number of
  // samples tells which one was played.
  Output("sox -D -n -r 8000 -c 1 -b 16 " + Quote(shortWav) + " synth 1 sine 440 && sox -D -n -r " +
         "8000 -c 1 -b 16 " + Quote(longWav) + " synth 2 sine 440");
  MediaElem e(Wide(shortWav));
  ASSERT_TRUE(e.LoadFileInfo());
  e.GetMarking()->SetSourceDuration(2.0);  // long enough for either file
  MediaElemPlayParams params;
  params.bufferSize = 800;
  params.sampleRate = 8000;
  params.audioCodec = AudioCodecType::PCM16Fixed;
  params.audioStreamId = L"a";
  // Plays the source to its end and adds up the samples of its audio buffers. The files are mono,
  // so samples and frames are the same count.
  const auto frames = [](IMediaSource& source) {
    SampleCounter n = 0;
    for (const MediaBuffer& b : graph_test::Drain(source)) n += b.audio->GetNumPcmSamples();
    return n;
  };
  IMediaSourceWithMarkingPtr plain = e.OpenMediaElemForPlayback(params);
  ASSERT_TRUE(plain);
  // The source carries the element's own marking object, not a copy.
  EXPECT_EQ(plain->GetMarking(), e.GetMarking());
  EXPECT_EQ(frames(*plain), 8000);
  OnePathResolver resolver(Wide(longWav));
  // The parameters hold a plain pointer, so the resolver has to outlive each opening that uses
  // them.
  params.pathResolver = &resolver;
  IMediaSourceWithMarkingPtr resolved = e.OpenMediaElemForPlayback(params);
  ASSERT_TRUE(resolved);
  // The resolver is asked once, with the element's own path.
  EXPECT_EQ(resolver.asked, std::vector<std::wstring>{Wide(shortWav)});
  // 2 s at 8000 gives 16000 samples, so the resolved file was played although the element still
  // names the short one.
  EXPECT_EQ(frames(*resolved), 16000);
  params.audioCodec = AudioCodecType::MP3;
  // With just the codec changed, the opening now gives null, so a caller has to check the pointer
  // before using it.
  EXPECT_FALSE(e.OpenMediaElemForPlayback(params));
}

}  // namespace
}  // namespace media
