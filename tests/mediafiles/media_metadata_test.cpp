/*
 * Tests the metadata record of a media element: its named properties, its predefined attributes
 * with lists of values, and its exchange with JSON documents, database rows and a map of column
 * texts. Texts for an attribute are split at semicolons into values and joined again when read.
 * The JSON writer fills in a document that already has the right parts, while the JSON and row
 * readers reset the fixed fields before they fill them. Names, column order and number texts are
 * compared exactly, so a change to any of them shows here.
 */
#include "mediafiles/elements/media_metadata.h"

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
using elements_test::LibraryUser;

// The facts of one attribute value in a form that compares as a whole, so a test can state a
// complete list of values in a single expectation.
struct ValueFacts {
  std::uint32_t id;
  std::wstring name;
  PhonoElemType type;
  bool operator==(const ValueFacts&) const = default;
};

std::vector<ValueFacts> Facts(const MediaMetadata& m, PredefinedAttribute attribute) {
  std::vector<ValueFacts> facts;
  auto it = m.GetPredefinedAttrs().find(static_cast<std::uint32_t>(attribute));
  // A missing attribute gives the same empty list as one without values; a test that has to tell
  // them apart also counts the map's entries.
  if (it == m.GetPredefinedAttrs().end()) return facts;
  for (const UserAttributeValuePtr& v : it->second->GetValues())
    facts.push_back({v->GetId(), v->GetName(), v->GetType()});
  return facts;
}

// The element object the record writes into.
std::wstring WrittenInto(const MediaMetadata& m, const wchar_t* element) {
  // The writer adds to the document passed in, so the result shows both what it wrote and what it
  // left alone.
  JSON::Value json = Doc(element);
  m.GetToJson(json);
  return json.GetString();
}

TEST(MediaMetadata, PropertiesByName) {
  MediaMetadata m;
  m.Set(L"X-Prop", L"x");
  m.Set(L"Album", L"A1");
  m.Set(L"Author", L"p;q");
  m.Set(L"Empty", L"");
  EXPECT_EQ(m.Get(L"X-Prop"), L"x");
  EXPECT_EQ(m.Get(L"Album"), L"A1");
  EXPECT_EQ(m.GetAlbum(), L"A1");
  EXPECT_EQ(m.Get(L"Author"), m.GetAuthor());
  EXPECT_EQ(m.GetAuthor(), L"p;q");
  // Plural names are no property names: they are looked for among the
  // further properties.
  EXPECT_EQ(m.Get(L"Authors"), L"");
  m.Set(L"Authors", L"extra");
  EXPECT_EQ(m.Get(L"Authors"), L"extra");
  EXPECT_EQ(m.GetAuthor(), L"p;q");
  EXPECT_EQ(m.Get(L"Nothing"), L"");
  EXPECT_EQ(m.Get(std::wstring(L"Empty")), L"");

  // Clear keeps the further properties.
  m.Clear();
  EXPECT_EQ(m.Get(L"X-Prop"), L"x");
  EXPECT_EQ(m.GetAlbum(), L"");
  EXPECT_EQ(m.GetAuthor(), L"");

  const wchar_t* none = nullptr;
  // A null name throws, whereas an unknown name just reads as an empty text.
  EXPECT_THROW(m.Get(none), std::logic_error);
  EXPECT_THROW(m.Set(none, L"v"), std::logic_error);

  // Each table name reaches its own field.
  const wchar_t* fields[] = {L"Album",       L"Comment", L"DbName", L"Name",
                             L"AlbumArtist", L"Title",   L"Genre"};
  // Each field gets a value made from its own name, so two names that reached the same field would
  // be noticed.
  for (const wchar_t* field : fields) m.Set(field, std::wstring(L"v-") + field);
  EXPECT_EQ(m.GetAlbum(), L"v-Album");
  EXPECT_EQ(m.GetComment(), L"v-Comment");
  EXPECT_EQ(m.GetDbName(), L"v-DbName");
  EXPECT_EQ(m.GetName(), L"v-Name");
  EXPECT_EQ(m.GetAlbumArtist(), L"v-AlbumArtist");
  EXPECT_EQ(m.GetTitle(), L"v-Title");
  EXPECT_EQ(m.GetGenre(), L"v-Genre");
  for (const wchar_t* field : fields) EXPECT_EQ(m.Get(field), std::wstring(L"v-") + field);
}

TEST(MediaMetadata, PredefinedAttributeTexts) {
  MediaMetadata m;
  m.SetArtist(L"A;;B");
  // The empty part between the semicolons is kept as a value, which lets the joined text come back
  // unchanged.
  EXPECT_EQ(Facts(m, PredefinedAttribute::Artists),
            (std::vector<ValueFacts>{{0, L"A", PhonoElemType::Undefined},
                                     {0, L"", PhonoElemType::Undefined},
                                     {0, L"B", PhonoElemType::Undefined}}));
  EXPECT_EQ(m.GetArtist(), L"A;;B");
  // Setting adds to the values already there: an empty text adds nothing, and "C;" adds just C, as
  // the empty part after the last semicolon is dropped.
  m.SetArtist(L"");
  EXPECT_EQ(m.GetArtist(), L"A;;B");
  m.SetArtist(L"C;");
  EXPECT_EQ(m.GetArtist(), L"A;;B;C");

  const UserAttributePtr& artists =
      m.GetPredefinedAttrs().at(static_cast<std::uint32_t>(PredefinedAttribute::Artists));
  EXPECT_EQ(artists->GetId(), 2u);
  EXPECT_EQ(artists->GetName(), L"Artists");
  m.SetCategory(L"c");
  // Appends to the category already set; the type given here applies to the new value alone.
  m.SetPredefinedAttrValue(PredefinedAttribute::Categories, PhonoElemType::News, L"n");
  EXPECT_EQ(Facts(m, PredefinedAttribute::Categories),
            (std::vector<ValueFacts>{{0, L"c", PhonoElemType::Undefined},
                                     {0, L"n", PhonoElemType::News}}));
  // Reading a missing attribute gives an empty text and does not create it. If it did, the clone
  // made below would share it, and the author set there would show up in this record.
  EXPECT_EQ(m.GetPredefinedAttrValue(PredefinedAttribute::Authors), L"");

  // A clone shares the attribute objects and copies the rest.
  m.Set(L"X", L"1");
  std::unique_ptr<IMediaMetadata> clone = m.Clone();
  // Goes into the attribute object both records hold, so the original's artist text grows by D as
  // well.
  clone->AddPredefinedAttrValue(PredefinedAttribute::Artists, CreateUserAttributeValue(L"D"));
  clone->Set(L"X", L"2");
  clone->SetTitle(L"only the clone");
  EXPECT_EQ(m.GetArtist(), L"A;;B;C;D");
  EXPECT_EQ(m.Get(L"X"), L"1");
  EXPECT_EQ(m.GetTitle(), L"");
  // An attribute made after cloning is the clone's own.
  clone->SetAuthor(L"E");
  EXPECT_EQ(m.GetAuthor(), L"");
  // Empties the clone's own collection and not the shared objects, so the original keeps its
  // artists.
  clone->ClearPredefinedAttrValues();
  EXPECT_EQ(clone->GetArtist(), L"");
  EXPECT_EQ(m.GetArtist(), L"A;;B;C;D");
}

TEST(MediaMetadata, JsonWriterPlacesAndOmits) {
  MediaMetadata m;
  // Without "FONO_INFO" nothing is written at all.
  EXPECT_EQ(WrittenInto(m, LR"({"x":1})"), LR"({"x":1})");
  // A "FONO_INFO" that is no object is left as it is; a document that is no object throws.
  EXPECT_EQ(WrittenInto(m, LR"({"FONO_INFO":3})"), LR"({"FONO_INFO":3})");
  EXPECT_THROW(WrittenInto(m, L"[]"), JSON::Exception);

  m.SetArtist(L"a1");
  m.SetAuthor(L"b1;b2");
  m.SetTitle(L"T");
  m.SetModifyDT(0xFFFFFFFFFFFFFFFFull);
  m.SetYear(1999);
  m.Set(L"Zeta", L"z");
  m.Set(L"Alpha", L"");
  // "FONO_STRING_INFO" is replaced as a whole, so "Old" goes, while its neighbour "Keep" stays.
  // One value is written as an object, several as an array. The largest 64-bit ModifyDT has to
  // come out unsigned. Zeta and Alpha are missing because this element has no "ValStorage".
  EXPECT_EQ(
      WrittenInto(m, LR"({"FONO_INFO":{"FONO_STRING_INFO":{"Old":1},"Keep":2}})"),
      LR"({"FONO_INFO":{"FONO_STRING_INFO":{"Album":"","AlbumArtist":"","Archive":0,)"
      LR"("Artists":{"ID":0,"Name":"a1"},"Authors":[{"ID":0,"Name":"b1"},{"ID":0,"Name":"b2"}],)"
      LR"("Comment":"","CreateDT":0,"DbName":"","EndCode":"","FirstReportLine":"","Genre":"",)"
      LR"("LastReportLine":"","ModifyDT":18446744073709551615,"Name":"","NextPlayTime":0,)"
      LR"("Title":"T","Year":1999},)"
      LR"("Keep":2}})");
  // Further properties only into a value storage the element already has.
  JSON::Value withStorage =
      Doc(LR"({"FONO_INFO":{},"ValStorage":{"MediaMetadata":{"Old":"o"},"F":"1"}})");
  m.GetToJson(withStorage);
  // Here the writer merges: "Old" stays, and a property with an empty text is written too.
  EXPECT_EQ(withStorage[L"ValStorage"].GetString(),
            LR"({"F":"1","MediaMetadata":{"Alpha":"","Old":"o","Zeta":"z"}})");
  // An attribute without values is not written.
  m.ClearPredefinedAttrValues();
  m.SetPredefinedAttrValue(PredefinedAttribute::Categories, PhonoElemType::Music, L"");
  m.AddPredefinedAttrValue(PredefinedAttribute::Categories, CreateUserAttributeValue(L"c"));
  JSON::Value json = Doc(LR"({"FONO_INFO":{}})");
  m.GetToJson(json);
  const JSON::Value& info = json[L"FONO_INFO"][L"FONO_STRING_INFO"];
  EXPECT_EQ(info.Find(L"Artists"), nullptr);
  ASSERT_NE(info.Find(L"Categories"), nullptr);
  // The empty Music text added no value, so c is alone and written as an object instead of an
  // array.
  EXPECT_EQ(info[L"Categories"].GetString(), LR"({"ID":0,"Name":"c"})");
}

TEST(MediaMetadata, JsonReaderDefaultsAndFailures) {
  struct Case {
    const wchar_t* json;
    bool result;
  };
  const Case cases[] = {
      {LR"({})", true},
      {LR"({"FONO_INFO":"x"})", false},
      {LR"({"FONO_INFO":{}})", true},
      {LR"({"FONO_INFO":{"FONO_STRING_INFO":[]}})", false},
  };
  for (const Case& c : cases) {
    MediaMetadata m;
    // Set beforehand to show that reading resets the record first: the album is gone even when the
    // result is false.
    m.SetAlbum(L"old");
    EXPECT_EQ(m.SetFromJson(Doc(c.json)), c.result) << elements_test::Utf8(c.json);
    EXPECT_EQ(m.GetAlbum(), L"");
  }
  MediaMetadata m;
  EXPECT_THROW(m.SetFromJson(Doc(L"7")), JSON::Exception);

  // A text, a negative number, one past the largest unsigned 32-bit value and a fraction: none
  // fails the reading, and each gives year 0 instead of keeping the 5.
  for (const wchar_t* year : {LR"("1999")", L"-1", L"4294967296", L"1.5"}) {
    m.SetYear(5);
    EXPECT_TRUE(m.SetFromJson(
        Doc(std::wstring(LR"({"FONO_INFO":{"FONO_STRING_INFO":{"Year":)") + year + L"}}}")));
    EXPECT_EQ(m.GetYear(), 0u) << elements_test::Utf8(year);
  }

  // Plural keys win; singular texts take the top-level "Type".
  EXPECT_TRUE(m.SetFromJson(
      Doc(LR"({"Type":5,"FONO_INFO":{"FONO_STRING_INFO":{"Artists":[],"Artist":"x;y",)"
          LR"("Author":"p;q","Categories":{"ID":4,"Name":"c"}}}})")));
  // The empty "Artists" array wins over the text in "Artist" and still creates the attribute,
  // which the count below tells from a missing one.
  EXPECT_EQ(Facts(m, PredefinedAttribute::Artists), std::vector<ValueFacts>{});
  EXPECT_EQ(m.GetPredefinedAttrs().count(static_cast<std::uint32_t>(PredefinedAttribute::Artists)),
            1u);
  EXPECT_EQ(
      Facts(m, PredefinedAttribute::Authors),
      (std::vector<ValueFacts>{{0, L"p", PhonoElemType::News}, {0, L"q", PhonoElemType::News}}));
  // The value has an ID and a name but no type of its own, so it also takes the top-level 5, which
  // is News.
  EXPECT_EQ(Facts(m, PredefinedAttribute::Categories),
            (std::vector<ValueFacts>{{4, L"c", PhonoElemType::News}}));

  // Further properties: all strings, or the documented exception.
  EXPECT_TRUE(m.SetFromJson(Doc(LR"({"ValStorage":{"MediaMetadata":{"P":"1"}}})")));
  EXPECT_EQ(m.Get(L"P"), L"");  // no "FONO_INFO": not read
  EXPECT_TRUE(
      m.SetFromJson(Doc(LR"({"FONO_INFO":{},"ValStorage":{"MediaMetadata":{"P":"1","Q":""}}})")));
  EXPECT_TRUE(m.SetFromJson(
      Doc(LR"({"FONO_INFO":{"FONO_STRING_INFO":{}},"ValStorage":{"MediaMetadata":{"P":"1"}}})")));
  EXPECT_EQ(m.Get(L"P"), L"1");
  // A property that is not a string, or a "ValStorage" that is not an object, throws instead of
  // returning false.
  EXPECT_THROW(
      m.SetFromJson(
          Doc(LR"({"FONO_INFO":{"FONO_STRING_INFO":{}},"ValStorage":{"MediaMetadata":{"R":2}}})")),
      JSON::Exception);
  EXPECT_THROW(m.SetFromJson(Doc(LR"({"FONO_INFO":{"FONO_STRING_INFO":{}},"ValStorage":[]})")),
               JSON::Exception);
}

TEST(MediaMetadata, RowAndValuesMap) {
  MediaMetadata m;
  m.Set(L"Extra", L"e");
  m.SetTitle(L"not in the row");
  // The loader notes the columns asked for. "Title" is in the row to show that it is not read.
  auto row = std::make_shared<FakeRowLoader>(std::vector<FakeRowLoader::Row>{{
      {"Name", std::string("Имя")},
      {"Album", std::string("Al")},
      {"Comment", std::string("Co")},
      {"ModifyFT", std::int64_t{-2}},
      {"Archive", std::int64_t{7}},
      {"SongYear", std::int64_t{-1}},
      {"EndCode", std::string("E")},
      {"FirstReportLine", std::string("F")},
      {"LastReportLine", std::string("L")},
      {"Headline", std::string("H")},
      {"NextPlayTime", std::int64_t{1} << 40},
      {"Title", std::string("never read")},
  }});
  m.SetFromDb(row);
  // Compares the order of the columns too, so reordering the reads changes this list.
  EXPECT_EQ(row->Asked(),
            (std::vector<std::string>{"Name", "Album", "Comment", "ModifyFT", "Archive", "SongYear",
                                      "EndCode", "FirstReportLine", "LastReportLine", "Headline",
                                      "NextPlayTime"}));
  // The title was not in what was read, yet it is gone: loading a row resets the fixed fields and
  // keeps the further properties.
  EXPECT_EQ(m.GetTitle(), L"");
  EXPECT_EQ(m.Get(L"Extra"), L"e");
  // The row's signed numbers are taken over as unsigned: -2 becomes 2^64 - 2, and the year -1
  // becomes 2^32 - 1.
  EXPECT_EQ(m.GetModifyDT(), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(m.GetYear(), 4294967295u);
  // Any non-zero "Archive" is written as 1, here from 7, and the play time of 1 << 40 shows that
  // it is not cut to 32 bits.
  const ValuesMap expected = {
      {"Name", L"Имя"},
      {"Genre", L""},
      {"AlbumArtist", L""},
      {"Title", L""},
      {"Album", L"Al"},
      {"Comment", L"Co"},
      {"ModifyFT", L"18446744073709551614"},
      {"Archive", L"1"},
      {"SongYear", L"4294967295"},
      {"EndCode", L"E"},
      {"FirstReportLine", L"F"},
      {"LastReportLine", L"L"},
      {"Headline", L"H"},
      {"NextPlayTime", L"1099511627776"},
  };
  EXPECT_EQ(m.GetValuesMap(), expected);

  MediaMetadata empty;
  const ValuesMap emptyMap = empty.GetValuesMap();
  EXPECT_EQ(emptyMap.at("Archive"), L"0");
  EXPECT_EQ(emptyMap.at("SongYear"), L"0");
  EXPECT_EQ(emptyMap.at("ModifyFT"), L"0");
  // An unset play time is written as the word NULL, unlike the other numbers, which give 0.
  EXPECT_EQ(emptyMap.at("NextPlayTime"), L"NULL");
  EXPECT_EQ(emptyMap.count("DbName"), 0u);
  EXPECT_EQ(emptyMap.size(), 14u);
}

TEST(MediaMetadata, CreationAndPropertyNameTable) {
  EXPECT_NE(CreateMediaMetadataObject(), nullptr);
  EXPECT_NE(CreateMediaMetadataObject(Doc(LR"({"FONO_INFO":{"FONO_STRING_INFO":{"Title":"t"}}})")),
            nullptr);
  // A document that is no object yields a null pointer instead of an exception. No document at
  // all, the null pointer below, is allowed and gives a record.
  EXPECT_EQ(CreateMediaMetadataObject(Doc(L"[]")), nullptr);
  EXPECT_EQ(CreateMediaMetadataObject(JSON::Value()), nullptr);
  EXPECT_NE(MediaMetadata::Create(nullptr), nullptr);
  const JSON::Value text = Doc(LR"("x")");
  EXPECT_EQ(MediaMetadata::Create(&text), nullptr);
  // Read nothing: the caller fills the record.
  EXPECT_EQ(CreateMediaMetadataObject(Doc(LR"({"FONO_INFO":{"FONO_STRING_INFO":{"Title":"t"}}})"))
                ->GetTitle(),
            L"");

  // A record keeps the library, and with it the name table, up.
  ASSERT_FALSE(impl::LibraryInitTerm::IsLibraryInitialised());
  MediaMetadata m;
  const std::wstring* names = m.GetPropNames();
  ASSERT_NE(names, nullptr);
  std::vector<std::wstring> listed;
  // The table has no count: an empty string ends it, and the loop relies on that.
  for (; !names->empty(); ++names) listed.push_back(*names);
  EXPECT_EQ(listed,
            (std::vector<std::wstring>{L"Album", L"Artist", L"Author", L"Category", L"Comment",
                                       L"DbName", L"Name", L"AlbumArtist", L"Title", L"Genre"}));
}

}  // namespace
}  // namespace media
