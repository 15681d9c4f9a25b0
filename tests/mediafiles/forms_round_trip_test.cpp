// Every record survives the round trip through each of its forms: its JSON
// text (read by this system's parser and by jq), and the database row made
// from its values map (by the in-memory loader, and by SQLite from rows
// the sqlite3 command line wrote). A form carries only its own fields: the
// comparisons are of what that form writes.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "fake_row_loader.h"
#include "random_records.h"
#include "sqlite_row_loader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace elements_test {
namespace {

using media::ValuesMap;

// One JSON form: a text a record wrote, and how a fresh record reads the
// parsed text and writes it again.
struct JsonForm {
  std::string kind;
  std::wstring text;
  std::function<std::wstring(const JSON::Value&)> readAndWrite;
};

std::vector<JsonForm> JsonForms(unsigned seed, unsigned numberBits, int rounds) {
  RandomRecords random(seed, numberBits);
  std::vector<JsonForm> forms;
  for (int i = 0; i < rounds; ++i) {
    forms.push_back({"metadata", MetadataJson(*random.Metadata()), [](const JSON::Value& v) {
                       media::MediaMetadata m;
                       EXPECT_TRUE(m.SetFromJson(v));
                       return MetadataJson(m);
                     }});
    forms.push_back({"rotation", JsonOf(*random.Rotation()), [](const JSON::Value& v) {
                       media::PhonoRotatorInfo info;
                       EXPECT_TRUE(info.SetFromJson(v));
                       return JsonOf(info);
                     }});
    forms.push_back({"zones", JsonOf(random.Zones()), [](const JSON::Value& v) {
                       media::MediaZoneInfo zones;
                       EXPECT_TRUE(zones.SetFromJson(v));
                       return JsonOf(zones);
                     }});
    forms.push_back({"attribute", JsonOf(random.Attribute()),
                     [](const JSON::Value& v) { return JsonOf(*media::CreateUserAttribute(v)); }});
    forms.push_back({"remote commands", RmtListJson(random.RmtList()), [](const JSON::Value& v) {
                       media::RmtList list;
                       EXPECT_TRUE(media::RmtListFromJson(v, list));
                       return RmtListJson(list);
                     }});
  }
  return forms;
}

TEST(FormsRoundTrip, JsonTextsReadBackToTheSameForm) {
  LibraryUser user;
  for (const JsonForm& form : JsonForms(11, 64, 150)) {
    JSON::Value parsed;
    ASSERT_TRUE(JSON::Value::Parse(Utf8(form.text), parsed)) << Utf8(form.text);
    EXPECT_EQ(form.readAndWrite(parsed), form.text) << form.kind;
  }
}

TEST(FormsRoundTrip, JqReadsEveryJsonForm) {
  if (!HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  LibraryUser user;
  // jq keeps numbers as doubles: integers up to 2^53 stay exact.
  const std::vector<JsonForm> forms = JsonForms(12, 53, 60);
  test_support::TempDir dir;
  std::string input;
  for (const JsonForm& form : forms) input += Utf8(form.text) + "\n";
  const std::string file = dir.Write("forms.json", input);
  const test_support::CommandResult jq = test_support::RunCommand("jq -c . < '" + file + "'");
  ASSERT_EQ(jq.status, 0);
  std::istringstream lines(jq.out);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line) && i < forms.size(); ++i) {
    JSON::Value parsed;
    ASSERT_TRUE(JSON::Value::Parse(line, parsed)) << line;
    EXPECT_EQ(Utf8(forms[i].readAndWrite(parsed)), Utf8(forms[i].text))
        << forms[i].kind << "\n  jq: " << line;
  }
  EXPECT_EQ(i, forms.size());
}

// A table of rows as a caller stores them: column -> UTF-8 text, or no
// value for a database NULL.
using Row = std::map<std::string, std::optional<std::string>>;
using Table = std::vector<Row>;

// A result over a table, positioned on its first row.
struct RowSource {
  std::shared_ptr<media::IDbMediaElemLoader> loader;
  std::function<bool()> next;
};
using OpenTable = std::function<RowSource(const std::string& name, const Table& table)>;

const std::set<std::string> kIntegerColumns = {
    "ModifyFT",   "Archive",        "SongYear",        "NextPlayTime", "Mood",
    "Energy",     "Tempo",          "Tempo_End",       "Texture",      "Texture_End",
    "attribs_id", "attrib_vals_id", "attrib_vals_type"};

// A values map as the row a caller stores: "NULL" is a database NULL where
// the map uses it for an unset value.
Row RowOf(const ValuesMap& map) {
  Row row;
  for (const auto& [column, text] : map) {
    const bool unset =
        text == media::kValuesMapNull && (column == "NextPlayTime" || column == "DayRestrictions");
    row[column] = unset ? std::nullopt : std::optional<std::string>(Utf8(text));
  }
  return row;
}

RowSource OpenInMemory(const std::string&, const Table& table) {
  std::vector<FakeRowLoader::Row> rows;
  for (const Row& row : table) {
    FakeRowLoader::Row& cells = rows.emplace_back();
    for (const auto& [column, value] : row) {
      if (!value)
        cells[column] = FakeRowLoader::Null{};
      else if (kIntegerColumns.count(column))
        cells[column] = static_cast<std::int64_t>(std::stoull(*value));
      else
        cells[column] = *value;
    }
  }
  auto loader = std::make_shared<FakeRowLoader>(std::move(rows));
  return {loader, [loader] { return loader->NextRow(); }};
}

// Item rows (metadata, rotation information and remote commands in one row,
// as an element's row carries them) and attribute rows (one per value),
// read back through `open`.
void CheckRowsReadBack(const OpenTable& open, unsigned numberBits) {
  LibraryUser user;
  RandomRecords random(21, numberBits);
  struct Item {
    ValuesMap metadata, rotation;
    std::string rmt;
  };
  std::vector<Item> items;
  Table itemRows;
  for (int i = 0; i < 40; ++i) {
    Item& item = items.emplace_back();
    item.metadata = random.MetadataFromRow()->GetValuesMap();
    item.rotation = random.Rotation()->GetValuesMap();
    // An element the text form cannot hold is left out of it (and said
    // so); what is written must come back.
    media::RmtListToString(random.RmtList(), item.rmt).Silent();
    Row row = RowOf(item.metadata);
    row.merge(RowOf(item.rotation));
    row["RmtList"] = item.rmt;
    itemRows.push_back(std::move(row));
  }
  RowSource rows = open("items", itemRows);
  for (const Item& item : items) {
    media::MediaMetadata metadata;
    metadata.SetFromDb(rows.loader);
    EXPECT_EQ(metadata.GetValuesMap(), item.metadata);
    media::PhonoRotatorInfo rotation;
    rotation.SetFromDb(rows.loader);
    EXPECT_EQ(rotation.GetValuesMap(), item.rotation);
    media::RmtList list;
    media::RmtListFromString(rows.loader->GetText("RmtList", ""), list);
    std::string back;
    EXPECT_TRUE(media::RmtListToString(list, back));
    EXPECT_EQ(back, item.rmt);
    rows.next();
  }

  std::vector<media::UserAttribute> attributes;
  Table attributeRows;
  for (int i = 0; i < 30; ++i) {
    media::UserAttribute attribute = random.Attribute();
    if (attribute.GetValues().empty()) attribute.AddValue(random.Text());
    for (const media::UserAttributeValuePtr& value : attribute.GetValues()) {
      attributeRows.push_back({
          {"attribs_id", std::to_string(attribute.GetId())},
          {"attribs_name", Utf8(attribute.GetName())},
          {"attrib_vals_id", std::to_string(value->GetId())},
          {"attrib_vals_name", Utf8(value->GetName())},
          {"attrib_vals_type", std::to_string(static_cast<unsigned>(value->GetType()))},
      });
    }
    attributes.push_back(std::move(attribute));
  }
  rows = open("attribs", attributeRows);
  for (const media::UserAttribute& attribute : attributes) {
    media::UserAttribute back;
    back.SetFromDb(rows.loader);
    for (std::size_t v = 1; v < attribute.GetValues().size(); ++v) {
      rows.next();
      back.AddValue(rows.loader);
    }
    rows.next();
    EXPECT_EQ(JsonOf(back), JsonOf(attribute));
    for (std::size_t v = 0; v < attribute.GetValues().size(); ++v)
      EXPECT_EQ(back.GetValues()[v]->GetType(), attribute.GetValues()[v]->GetType());
  }
}

TEST(FormsRoundTrip, RowsOfTheValuesMapsReadBack) { CheckRowsReadBack(OpenInMemory, 64); }

#if NODE_HAVE_SQLITE3

std::string SqlText(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Writes the table with the sqlite3 command line, then reads it back in
// insertion order.
class SqliteTables {
 public:
  RowSource Open(const std::string& name, const Table& table) {
    std::set<std::string> columns;
    for (const Row& row : table)
      for (const auto& cell : row) columns.insert(cell.first);
    std::string sql = "CREATE TABLE " + name + "(";
    for (const std::string& column : columns)
      sql += (column == *columns.begin() ? "" : ", ") + column +
             (kIntegerColumns.count(column) ? " INTEGER" : " TEXT");
    sql += ");\n";
    for (const Row& row : table) {
      std::string names, values;
      for (const auto& [column, value] : row) {
        names += (names.empty() ? "" : ", ") + column;
        values +=
            (values.empty() ? "" : ", ") + (!value                          ? std::string("NULL")
                                            : kIntegerColumns.count(column) ? *value
                                                                            : SqlText(*value));
      }
      sql += "INSERT INTO " + name + "(" + names + ") VALUES(" + values + ");\n";
    }
    const std::string script = dir_.Write(name + ".sql", sql);
    const test_support::CommandResult result =
        test_support::RunCommand("sqlite3 '" + Database() + "' < '" + script + "' 2>&1");
    EXPECT_EQ(result.status, 0) << result.out;
    std::string error;
    std::shared_ptr<SqliteRowLoader> loader =
        SqliteRowLoader::Open(Database(), "SELECT * FROM " + name + " ORDER BY rowid", error);
    EXPECT_NE(loader, nullptr) << error;
    if (loader == nullptr)
      return {std::make_shared<FakeRowLoader>(std::vector<FakeRowLoader::Row>{}),
              [] { return false; }};
    EXPECT_TRUE(loader->HasRow());
    return {loader, [loader] { return loader->NextRow(); }};
  }

 private:
  std::string Database() const { return dir_ / "rows.sqlite"; }

  test_support::TempDir dir_;
};

TEST(FormsRoundTrip, RowsWrittenBySqliteReadBack) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 command line is not installed";
  SqliteTables tables;
  // SQLite's integers are signed 64-bit: a time of 2^63 or more would be
  // stored as a floating-point number.
  CheckRowsReadBack(
      [&tables](const std::string& name, const Table& table) { return tables.Open(name, table); },
      63);
}

#else

TEST(FormsRoundTrip, RowsWrittenBySqliteReadBack) {
  GTEST_SKIP() << "built without the SQLite library";
}

#endif

}  // namespace
}  // namespace elements_test
