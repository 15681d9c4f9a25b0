// Every record's written form reads back to the same record, and is JSON
// that an independent reader (python's json module) accepts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "intercom/abonent/abonent_info.h"
#include "intercom/matrix/commutator_records.h"
#include "intercom/settings/filter_data.h"
#include "intercom/sip/sip_records.h"
#include "record_catalog.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using intercom_test::RecordCatalog;
using intercom_test::RecordKind;

// The written form, as text and parsed back from that text.
std::wstring Text(const JSON::Value& v) { return v.GetString(); }

// Compares texts, not records, so the record types need no equality operator. It also means that a
// change in member order or number format between the two writes counts as a failure.
TEST(RecordJson, EveryRecordRoundTripsThroughItsText) {
  for (const RecordKind& kind : RecordCatalog()) {
    SCOPED_TRACE(kind.name);
    const std::wstring written = Text(kind.sample());
    JSON::Value parsed;
    // A failed parse ends the whole test, since the checks below need the parsed value. The trace
    // above names the record at fault.
    ASSERT_TRUE(JSON::Value::Parse(written, parsed));
    EXPECT_EQ(Text(kind.readAndWrite(parsed, false)), written);
    // The sample differs from a new record, so the read really took it.
    EXPECT_NE(Text(kind.readAndWrite(kind.leastInput, false)), written);
  }
}

// Texts that stress a JSON writer: quotes, backslashes, control characters,
// Cyrillic, a character outside the basic plane and the characters around
// the surrogate range.
std::wstring TrickyText() {
  // Characters given by number are appended one at a time, because a hex escape inside a literal
  // would swallow hex digits that follow it. 0x1F600 and 0x10FFFF need a 32-bit wchar_t, as on
  // Linux.
  std::wstring text = L"q\"b\\s/ \b\f\n\r\t";
  text += static_cast<wchar_t>(0x01);
  text += static_cast<wchar_t>(0x1F);
  text += static_cast<wchar_t>(0x7F);
  text += L"Страница ";
  text += static_cast<wchar_t>(0x1F600);
  text += static_cast<wchar_t>(0xD7FF);
  text += static_cast<wchar_t>(0xE000);
  text += static_cast<wchar_t>(0xFFFD);
  text += static_cast<wchar_t>(0x10FFFF);
  return text;
}

// Python's json module accepts NaN and Infinity by default; the parse_constant hook turns them
// into errors. The tricky text arrives as hex, so the comparison does not depend on the JSON
// writer being tested. sys.exit with a message gives status 1, and on success the script prints
// the number of files read.
constexpr char kPythonCheck[] = R"PY(
import glob, json, os, sys
folder = sys.argv[1]
def no_constants(name):
    raise ValueError("not JSON: " + name)
def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)
tricky = bytes.fromhex(open(os.path.join(folder, "tricky.hex")).read()).decode("utf-8")
count = 0
for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
    with open(path, "rb") as f:
        value = json.loads(f.read().decode("utf-8"), parse_constant=no_constants)
    if not isinstance(value, (dict, list)):
        sys.exit("not an object or array: " + path)
    if os.path.basename(path).startswith("tricky-") and tricky not in set(strings(value)):
        sys.exit("tricky text lost: " + path)
    count += 1
print(count)
)PY";

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The bytes are taken as unsigned, or values above 127 could give a negative index. The byte
  // 0xD0 gives 13 and 0, written "d0".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

TEST(RecordJson, PythonReadsEveryWrittenForm) {
  test_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  int files = 0;
  // Counts what it saves; the total is compared with the number the script prints.
  auto save = [&](const std::string& name, const JSON::Value& v) {
    dir.Write(name + ".json", text::UTF16_UTF8(v.GetString()));
    ++files;
  };
  for (const RecordKind& kind : RecordCatalog()) {
    save("sample-" + kind.name, kind.sample());
    save("new-" + kind.name, kind.readAndWrite(kind.leastInput, false));
  }

  // Texts in every text member that can carry one, and floats that are no
  // JSON numbers.
  const std::wstring tricky = TrickyText();
  // Not saved through the lambda: this file does not end in .json, so the script's count leaves it
  // out.
  dir.Write("tricky.hex", Hex(text::UTF16_UTF8(tricky)));
  VelmoraCommon::IntercomAbonentInfo info;
  info.Ref.Id = tricky;
  info.Name = tricky;
  JSON::Value v;
  info.GetToJson(v);
  save("tricky-IntercomAbonentInfo", v);
  VelmoraCommon::SipAbonentStatus status(tricky);
  status.ErrorStr = tricky;
  // The value is reused, so members of the previous record must go before the next one is written.
  v.Clear();
  status.GetToJson(v);
  save("tricky-SipAbonentStatus", v);

  // JSON has no number for NaN or the infinities. The other three are finite extremes: the
  // smallest subnormal, the largest float and negative zero.
  const float strange[] = {
      std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::max(),       -0.0f};
  int index = 0;
  for (float f : strange) {
    VelmoraCommon::FilterData filter;
    filter.Rate = f;
    filter.Quality = f;
    v.Clear();
    filter.GetToJson(v);
    save("float-FilterData-" + std::to_string(index), v);
    VelmoraCommon::CommutatorTapState tap{VelmoraCommon::IntercomConnectionState::Tap, f};
    v.Clear();
    tap.ToJson(v);
    // The index advances here, after both files of one float, so the pair shares a number.
    save("float-CommutatorTapState-" + std::to_string(index++), v);
  }

  dir.Write("check.py", kPythonCheck);
  // Standard error is merged into the output, so a Python traceback appears in the failure
  // message.
  const auto result = test_support::RunCommand("/usr/bin/python3 '" + (dir / "check.py") + "' '" +
                                               dir.path() + "' 2>&1");
  EXPECT_EQ(result.status, 0) << result.out;
  // The exact count guards against a script that succeeds after finding fewer files than were
  // saved.
  EXPECT_EQ(result.out, std::to_string(files) + "\n");
}

}  // namespace
