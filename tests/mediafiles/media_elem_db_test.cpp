/*
 * Fills MediaElem objects from in-memory rows, from JSON or through setters, and checks what they
 * hold and what they would save. A row goes in through SetFromDb and a fake loader. It comes back
 * out through the getters, through GetValuesMap, which gives column texts for a save, or through
 * GetToJson. Reading a second row adds to some parts of an element and resets others, so the
 * number of reads matters. A save can be refused with an ErrInfo, while some malformed values
 * raise JSON::Exception instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "fake_row_loader.h"
#include "file_test_support.h"
#include "mediafiles/playout/media_elem.h"
#include "playout_test_support.h"
#include "support/test_environment.h"

namespace media {
namespace {

using elements_test::Doc;
using elements_test::FakeRowLoader;
using elements_test::LibraryUser;
using elements_test::Utf8;
using playout_test::ElemText;
using Row = FakeRowLoader::Row;

// Takes the row by value, so a test can pass a braced list or keep its own Row.
// EveryColumnInItsField relies on that when it looks up expected values in the row after the read.
std::shared_ptr<FakeRowLoader> Loader(Row row) {
  return std::make_shared<FakeRowLoader>(std::vector<Row>{std::move(row)});
}

// The element's values map; the test fails when it is refused.
ValuesMap ValuesOf(const MediaElem& e) {
  ValuesMap map;
  const ErrInfo err = e.GetValuesMap(map);
  // This is EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After
  // a refusal the caller still gets the map, and at() then throws for a key that is absent.
  EXPECT_TRUE(err) << Utf8(err.GetErrorText());
  return map;
}

// The remote-command text of one element named `name`.
std::string RmtText(const wchar_t* name) {
  // The text of one command can be joined to another to form a list, so rmt + rmt in a "RmtList"
  // column reads as two commands.
  RmtElem rmt;
  rmt.SetName(name);
  rmt.SetCmd({1, 2});
  return rmt.GetToString();
}

TEST(MediaElemDb, ReadsTheRow) {
  LibraryUser user;
  const std::string rmt = RmtText(L"r");
  MediaElem e;
  e.SetSourceFilePath(L"kept");  // a field the row does not carry
  e.SetFromDb(Loader({{"ID", std::int64_t{-1}},
                      {"Type", std::int64_t{3}},
                      {"PhonoType", std::int64_t{4}},
                      {"Duration", std::int64_t{90000}},
                      {"FileName", std::string("/media/\xd0\xb0.wav")},
                      {"Version", std::int64_t{7}},
                      {"RadioID", std::int64_t{-1}},
                      {"DdbTmStamp", std::int64_t{1} << 40},
                      {"Deleted", std::int64_t{2}},
                      {"RmtList", rmt + rmt}}));
  // The signed -1 of the "ID" column keeps its 32 bits and reads as 2^32 - 1 = 4294967295.
  EXPECT_EQ(e.GetDbId(), 4294967295u);
  // The two type columns cross over: "PhonoType" 4 gives the element type, and "Type" 3 gives the
  // phono type on the next line.
  EXPECT_EQ(e.GetElemType(), MediaElemType::Phono);
  EXPECT_EQ(e.GetPhonoType(), PhonoElemType::Music);
  // The "Duration" column is held as the element's size.
  EXPECT_EQ(e.GetSize(), 90000u);
  EXPECT_EQ(e.GetFilePath(), L"/media/\u0430.wav");
  EXPECT_EQ(e.GetSourceFilePath(), L"kept");
  // No marking columns: a reset marking is held, and it decides the length.
  ASSERT_TRUE(e.GetMarking());
  EXPECT_EQ(e.GetMarking()->GetFreq(), 0u);
  // Without a marking the 90000 would count as 90 seconds; the empty marking makes it 0.
  EXPECT_EQ(e.GetRealOrPlannedDuration(), 0.0);
  // The row has no metadata or rotation columns either, yet the read leaves both objects in place.
  ASSERT_TRUE(e.GetMetadata());
  ASSERT_TRUE(e.GetPhonoRotator());

  const ValuesMap map = ValuesOf(e);
  EXPECT_EQ(map.at("PhonoType"), L"4");
  EXPECT_EQ(map.at("Type"), L"3");
  // The key column is read as "ID" but goes out as "DbId", which is why "ID" is expected to be
  // absent below.
  EXPECT_EQ(map.at("DbId"), L"4294967295");
  EXPECT_EQ(map.at("Duration"), L"90000");
  EXPECT_EQ(map.at("Version"), L"7");
  // Unlike "ID", this field is signed, so -1 stays -1.
  EXPECT_EQ(map.at("RadioID"), L"-1");
  // 2^40 does not fit in 32 bits, so this shows the stamp stays 64-bit on the way in and out.
  EXPECT_EQ(map.at("DdbTmStamp"), L"1099511627776");
  EXPECT_EQ(map.at("FileName"), L"/media/\u0430.wav");
  EXPECT_EQ(map.at("RmtList"), text::UTF8_UTF16(rmt + rmt));
  EXPECT_EQ(map.count("ID"), 0u);
  // The deleted mark is read from the row but has no entry in the map.
  EXPECT_EQ(map.count("Deleted"), 0u);

  // Read twice, the remote commands add up.
  const auto again = Loader({{"PhonoType", std::int64_t{4}}, {"RmtList", rmt}});
  e.SetFromDb(again);
  e.SetFromDb(again);
  JSON::Value json;
  e.GetToJson(json);
  // The first row gave two commands and each of the two later reads added one: 2 + 1 + 1 = 4.
  EXPECT_EQ(json[L"RMT"][L"ELEM"].ArraySize(), 4u);
  // The later rows have no "Version" column, so the 7 read before is gone and the map spells the
  // null out as text. "SourceFilePath" above, which the read does not touch, behaves differently.
  EXPECT_EQ(ValuesOf(e).at("Version"), L"NULL");
}

// A remote command that the row's "RmtList" text cannot hold is never
// dropped from a stored row: the save is refused, the map is left as it
// was, and the error names the command and says why; the log has it too.
TEST(MediaElemDb, ACommandTheRowTextCannotHoldRefusesTheSave) {
  LibraryUser user;
  ScopedTestEnvironment env;
  // `spoil` breaks one property of an otherwise valid command, and `said` is the fragment expected
  // both in the error text and in the log.
  struct Case {
    const char* why;
    std::function<void(RmtElem&)> spoil;
    const wchar_t* said;
  };
  // Each value goes over a limit of the row text. The long name is "bad" plus 997 letters, which
  // is 1000 characters of one UTF-8 byte each.
  const Case cases[] = {
      {"preroll above 255", [](RmtElem& r) { r.SetPreroll(256); }, L"preroll 256 is above 255"},
      {"name with a brace", [](RmtElem& r) { r.SetName(L"bad{cue"); }, L"name holds \"{\""},
      {"long command", [](RmtElem& r) { r.SetCmd(RmtElem::Bytes(1000, 7)); },
       L"command of 1000 bytes"},
      {"long name", [](RmtElem& r) { r.SetName(L"bad" + std::wstring(997, L'n')); },
       L"takes 1000 bytes"},
      {"long short name", [](RmtElem& r) { r.SetShName(std::wstring(1000, L's')); },
       L"short name takes 1000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this, a record left by an earlier case could satisfy the log check below.
    env.Log().Clear();
    auto good = std::make_shared<RmtElem>();
    good->SetName(L"good");
    auto bad = std::make_shared<RmtElem>();
    // The name is set before `spoil` runs, so the cases that break the name can replace it.
    bad->SetName(L"bad");
    c.spoil(*bad);
    JSON::Value json = Doc(LR"({"PhonoType": 4, "FONO_INFO": {}})");
    RmtListToJson(json, {good, bad});
    MediaElem e;
    // The JSON form accepts these commands; the limits apply when the row text is built.
    ASSERT_TRUE(e.SetFromJson(json));

    // An entry put in beforehand shows that a refused save neither clears the map nor adds part of
    // a row to it.
    ValuesMap map{{"kept", L"as it was"}};
    std::wstring text;
    {
      const ErrInfo err = e.GetValuesMap(map);
      text = err.GetErrorText();
      EXPECT_FALSE(err) << "the save went through: \"RmtList\" is \""
                        << Utf8(map.count("RmtList") ? map.at("RmtList") : L"(none)") << "\"";
    }
    EXPECT_EQ(map, (ValuesMap{{"kept", L"as it was"}}));
    // Seven characters cover "bad{cue" in full and cut the 1000-letter name to "badnnnn". The
    // search uses the opening quote without a closing one, so it also matches if the message
    // shortens the name.
    const std::wstring name = bad->GetName().substr(0, 7);
    EXPECT_NE(text.find(L"\"" + name), std::wstring::npos) << Utf8(text);
    // Items are counted from 1, so the bad command, second in the list, is item 2.
    EXPECT_NE(text.find(L"item 2"), std::wstring::npos) << Utf8(text);
    EXPECT_NE(text.find(c.said), std::wstring::npos) << Utf8(text);
    // The valid command must not be named, or the user would look for the fault in the wrong
    // place.
    EXPECT_EQ(text.find(L"\"good\""), std::wstring::npos) << Utf8(text);
    bool logged = false;
    for (const std::wstring& record : env.Log().Texts())
      logged = logged || record.find(c.said) != std::wstring::npos;
    EXPECT_TRUE(logged) << "the refusal was not logged";
  }
}

// Every column of the row lands in its field: each gets a value of its own
// and is looked for in the values map or the JSON form.
TEST(MediaElemDb, EveryColumnInItsField) {
  LibraryUser user;
  const char* const numbers[] = {"ID",
                                 "Type",
                                 "Duration",
                                 "Cmd",
                                 "ModifyDate",
                                 "CDTrackId",
                                 "Version",
                                 "RadioID",
                                 "RemoteCmd",
                                 "LastPlayTime",
                                 "Deleted",
                                 "Cmd2",
                                 "DDB_ID",
                                 "DdbTmStamp",
                                 "CRC32",
                                 "TextSizeMs",
                                 "PhonoType",
                                 "KeyFrame",
                                 "ProtyagFirst",
                                 "ProtyagLast",
                                 "LeftRightCh",
                                 "CasseteStartFPS",
                                 "CasseteLengthFPS",
                                 "BackupTimeCode",
                                 "BackupLength",
                                 "tmstamp"};
  const char* const texts[] = {"FileName", "ID_Number", "CDId",    "LcCode",    "Publisher",
                               "Rds",      "OwnerName", "DecroId", "DDB_Owner", "BackupTapeName"};
  Row row;
  // Numbers run from 101 in list order, so "ID" gets 101 and "tmstamp", the 26th, gets 126. As no
  // two are equal, a value read into the wrong field shows up.
  std::int64_t next = 101;
  for (const char* column : numbers) row[column] = next++;
  // A text column holds its own name after "t-", for example "t-FileName", so swapped texts show
  // up too.
  for (const char* column : texts) row[column] = std::string("t-") + column;
  const auto loader = Loader(row);
  MediaElem e;
  e.SetFromDb(loader);
  // The element's own columns, in their order, among those of the records
  // it holds.
  const std::vector<std::string> own = {"ID",
                                        "Type",
                                        "Duration",
                                        "FileName",
                                        "Cmd",
                                        "ID_Number",
                                        "ModifyDate",
                                        "CDId",
                                        "CDTrackId",
                                        "LcCode",
                                        "Version",
                                        "RadioID",
                                        "RemoteCmd",
                                        "LastPlayTime",
                                        "Deleted",
                                        "Publisher",
                                        "Rds",
                                        "Cmd2",
                                        "OwnerName",
                                        "DecroId",
                                        "DDB_Owner",
                                        "DDB_ID",
                                        "DdbTmStamp",
                                        "CRC32",
                                        "TextSizeMs",
                                        "PhonoType",
                                        "KeyFrame",
                                        "ProtyagFirst",
                                        "ProtyagLast",
                                        "LeftRightCh",
                                        "CasseteStartFPS",
                                        "CasseteLengthFPS",
                                        "BackupTapeName",
                                        "BackupTimeCode",
                                        "BackupLength",
                                        "tmstamp",
                                        "nc_root"};
  // The loader records the names it was asked for, including "nc_root", which this row does not
  // have.
  const std::vector<std::string>& asked = loader->Asked();
  auto at = asked.begin();
  for (const std::string& column : own) {
    // Each search starts at the previous match, so the names must appear in this order, while
    // columns of other records may stand between them. Starting on the match itself is fine
    // because no name occurs twice in `own`.
    at = std::find(at, asked.end(), column);
    ASSERT_NE(at, asked.end()) << column << " not asked in its place";
  }
  // The remote commands are read after everything else.
  EXPECT_EQ(asked.back(), "RmtList");

  const ValuesMap map = ValuesOf(e);
  // Expected numbers come from the row itself. A missing column or a text column makes the lambda
  // throw rather than compare against a wrong value.
  const auto value = [&row](const char* column) {
    return std::to_wstring(std::get<std::int64_t>(row.at(column)));
  };
  // In each pair the map key comes first and the row column second; they differ just for the
  // database key.
  for (auto [key, column] : std::initializer_list<std::pair<const char*, const char*>>{
           {"DbId", "ID"},
           {"Type", "Type"},
           {"Duration", "Duration"},
           {"Cmd", "Cmd"},
           {"CDTrackId", "CDTrackId"},
           {"Version", "Version"},
           {"RadioID", "RadioID"},
           {"RemoteCmd", "RemoteCmd"},
           {"Cmd2", "Cmd2"},
           {"DdbTmStamp", "DdbTmStamp"},
           {"CRC32", "CRC32"},
           {"TextSizeMs", "TextSizeMs"},
           {"PhonoType", "PhonoType"},
           {"KeyFrame", "KeyFrame"},
           {"CasseteStartFPS", "CasseteStartFPS"},
           {"CasseteLengthFPS", "CasseteLengthFPS"},
           {"BackupTimeCode", "BackupTimeCode"}})
    EXPECT_EQ(map.at(key), value(column)) << key;
  for (const char* column : {"FileName", "ID_Number", "CDId", "LcCode", "Publisher", "Rds",
                             "OwnerName", "DecroId", "BackupTapeName"})
    EXPECT_EQ(map.at(column), text::ASCII_UTF16(std::string("t-") + column)) << column;
  JSON::Value json;
  e.GetToJson(json);
  // These columns are looked for under other names in JSON: "ModifyDate" (105) becomes
  // "DB_ModifyDT" and "tmstamp" (126) becomes "MaxTmStamp".
  EXPECT_EQ(json[L"DB_ModifyDT"].GetString(), value("ModifyDate"));
  EXPECT_EQ(json[L"MaxTmStamp"].GetString(), value("tmstamp"));
  EXPECT_EQ(json[L"FONO_INFO"][L"ProtyagFirst"].GetString(), value("ProtyagFirst"));
  EXPECT_EQ(json[L"FONO_INFO"][L"ProtyagLast"].GetString(), value("ProtyagLast"));
  EXPECT_EQ(json[L"FONO_INFO"][L"LeftRightCh"].GetString(), value("LeftRightCh"));
}

TEST(MediaElemDb, TheJsonTextOfTheRow) {
  LibraryUser user;
  // One envelope point is written with a 0x prefix and the other without, and both must be
  // accepted.
  const std::string root =
      R"({"root":{"ValStorage":{"k":"v"},"ExtendedFields":{"e":1},"AudioFormat":"x",)"
      R"("GainList":{"GainType":0,"ge":["0x80bb0000004000000040000000000000",)"
      R"("c05d0000008000000080000000000000"]}}})";
  MediaElem e;
  e.SetFromDb(Loader({{"Freq", std::int64_t{48000}}, {"nc_root", root}}));
  ASSERT_TRUE(e.GetMarking());
  const RubberGainListPtr gains = e.GetMarking()->GetRubberGainList();
  ASSERT_TRUE(gains);
  ASSERT_EQ(gains->GetNumPoints(), 2u);
  EXPECT_EQ(gains->GetPoint(0).position, 0.5);
  EXPECT_EQ(gains->GetPoint(1).position, 1.0);
  ASSERT_TRUE(e.GetValStorage());
  EXPECT_EQ(e.GetValStorage()->GetString(), LR"({"k":"v"})");
  const std::wstring written = ElemText(e);
  EXPECT_NE(written.find(LR"("ExtendedFields":{"e":1})"), std::wstring::npos);
  EXPECT_EQ(written.find(L"AudioFormat"), std::wstring::npos);  // not an object
  // The values map puts the envelope and the objects back.
  JSON::Value ncRoot;
  // The saved text is parsed again instead of compared whole, so the check does not depend on
  // member order.
  ASSERT_TRUE(JSON::Value::Parse(ValuesOf(e).at("nc_root"), ncRoot));
  EXPECT_EQ(ncRoot[L"root"][L"GainList"][L"ge"].ArraySize(), 2u);
  EXPECT_EQ(ncRoot[L"root"][L"ValStorage"].GetString(), LR"({"k":"v"})");

  // Without a rate the envelope is not read; text that is not JSON, or a
  // member of another kind, leaves the held objects alone.
  MediaElem noRate;
  noRate.SetFromDb(Loader({{"nc_root", root}}));
  EXPECT_FALSE(noRate.GetMarking()->GetRubberGainList());
  for (const char* text : {"", "not json", R"({"other":1})", R"({"root":{"ValStorage":"s"}})"}) {
    SCOPED_TRACE(text);
    MediaElem held;
    // The object set beforehand would be missing or different afterwards if the read had replaced
    // it.
    held.SetValStorage(std::make_shared<JSON::Value>(Doc(LR"({"held":"1"})")));
    held.SetFromDb(Loader({{"nc_root", std::string(text)}}));
    ASSERT_TRUE(held.GetValStorage());
    EXPECT_EQ(held.GetValStorage()->GetString(), LR"({"held":"1"})");
  }
  MediaElem throws;
  // Valid JSON of the wrong shape is treated more harshly than text that does not parse: an array
  // at the top, or a number under "root", throws.
  EXPECT_THROW(throws.SetFromDb(Loader({{"nc_root", std::string("[1]")}})), JSON::Exception);
  EXPECT_THROW(throws.SetFromDb(Loader({{"nc_root", std::string(R"({"root":2})")}})),
               JSON::Exception);
}

TEST(MediaElemDb, TheMarkingInTheValuesMap) {
  LibraryUser user;
  MediaElem e;
  IMediaElemMarkingPtr m = CreateMediaElemMarkingObject();
  m->SetFreq(48000);
  m->SetRollIn(0.5);
  m->SetFadeInType(FadeType::Linear);
  e.SetMarking(m);
  const ValuesMap map = ValuesOf(e);
  EXPECT_EQ(map.at("Freq"), L"48000");
  EXPECT_EQ(map.at("SmplRealSize"), L"0");
  // Times are saved as sample counts: 0.5 s at 48000 samples per second is 24000.
  EXPECT_EQ(map.at("RollIn"), L"24000");
  // Levels are written with six decimals, even when zero.
  EXPECT_EQ(map.at("Gain"), L"0.000000");
  EXPECT_EQ(map.at("Loudness"), L"0.000000");
  EXPECT_EQ(map.at("FadeInType"), L"0");
  // The fade-out type was not set, and its value is written as an unsigned 32-bit number, 2^32 -
  // 1.
  EXPECT_EQ(map.at("FadeOutType"), L"4294967295");
  EXPECT_EQ(map.at("MaxLvlOk"), L"0");
  EXPECT_EQ(map.count("Ph_Start"), 0u);
  // No envelope was given to the marking, so it has no entry, in contrast to the levels, which
  // appear as zeros.
  EXPECT_EQ(map.count("GAIN_LIST"), 0u);
  // No metadata, marking or rotation record: none of their entries.
  const ValuesMap bare = ValuesOf(MediaElem());
  EXPECT_EQ(bare.count("Freq"), 0u);
  EXPECT_EQ(bare.count("Mood"), 0u);
  EXPECT_EQ(bare.count("Name"), 0u);
}

// The digest of the "nc_root" text is MD5 over its characters as 32-bit
// little-endian units, as the iconv and md5sum command lines make it.
TEST(MediaElemDb, TheJsonTextAndItsDigest) {
  LibraryUser user;
  // The expected digests come from outside tools, so the test is skipped where they are not
  // installed.
  if (!elements_test::HaveProgram("iconv") || !elements_test::HaveProgram("md5sum"))
    GTEST_SKIP() << "iconv or md5sum is not installed";
  test_support::TempDir dir;
  const auto reference = [&dir](const std::wstring& text) {
    const std::string file = dir.Write("nc_root.txt", Utf8(text));
    std::string digest = file_test::Output("iconv -f UTF-8 -t UTF-32LE " + file_test::Quote(file) +
                                           " | md5sum | cut -c1-32");
    // Cuts the newline that ends the command's output. If nothing but newlines came back, npos + 1
    // wraps to 0 and the whole text is erased.
    digest.erase(digest.find_last_not_of('\n') + 1);
    // md5sum prints lower-case digits, while the map holds upper-case ones. The unsigned char
    // parameter keeps toupper within its allowed argument range.
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text::ASCII_UTF16(digest);
  };
  MediaElem e;
  ValuesMap map = ValuesOf(e);
  EXPECT_EQ(map.at("nc_root"), LR"({"root":{}})");
  // Eleven characters of four bytes each make 44 bytes under the digest.
  EXPECT_EQ(map.at("nc_root").size(), 11u);
  EXPECT_EQ(map.at("nc_root_md5"), reference(LR"({"root":{}})"));

  // Texts beyond one UTF-16 unit count as one character each.
  e.SetValStorage(std::make_shared<JSON::Value>(Doc(L"{\"k\": \"\u0436\U0001F300\"}")));
  // Copied out first, because the next line replaces the whole map.
  const std::wstring before = map.at("nc_root_md5");
  map = ValuesOf(e);
  EXPECT_NE(map.at("nc_root_md5"), before);
  // The reference is made from the text the map holds, so this compares the digest alone. U+1F300
  // takes two UTF-16 units but one 32-bit unit here.
  EXPECT_EQ(map.at("nc_root_md5"), reference(map.at("nc_root")));
  // An undefined object cannot be written.
  e.SetValStorage(std::make_shared<JSON::Value>());
  // This failure arrives as an exception, not as a refusal in the returned ErrInfo.
  EXPECT_THROW(static_cast<void>(e.GetValuesMap(map)), JSON::Exception);
}

}  // namespace
}  // namespace media
