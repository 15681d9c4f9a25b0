// Every message of the catalogue, read from its golden form mutated in
// every place (members removed, values of every other kind, numbers beyond
// every range, deep nesting, long texts, invalid UTF-8 in texts), ends in a
// message, a failed Deserialize or JSON::Exception, never in another
// exception, and keeps the heap it uses bounded. A message read from
// anything writes a form that reads again.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "catalogue_classes.h"
#include "messages/factory/json_msg_factory.h"
#include "msg_test_util.h"
#include "net/sockets/packet.h"
#include "support/heap_meter.h"
#include "support/json_mutation.h"

namespace {

namespace fs = std::filesystem;
using Network::JsonMsg;
using Network::Velmora::_globalJsonMsgFactory;
using Network::Velmora::JsonMsgFactory;
using test_support::AllocationMeter;

using test_support::AllJsonPaths;
using test_support::JsonAt;
using test_support::JsonPath;

// Values of every kind, with texts that look like the catalogue's names:
// device types, registration modes, codec types, board configurations.
std::vector<JSON::Value> Replacements() {
  return test_support::JsonReplacements({L"B", L"QN24", L"None", L"Direct", L"CompressedPCM",
                                         L"OPUS", L"G726", L"MP3", L"Qn24MicBoardSpecific",
                                         L"Пульт"});
}

// The golden written form of a message (data/golden), the start of its
// mutations.
JSON::Value Sample(std::wstring_view name) {
  const fs::path file =
      fs::path(NODE_TEST_DATA_DIR) / "golden" / (text::UTF16_UTF8(std::wstring(name)) + ".json");
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JSON::Value value;
  EXPECT_TRUE(JSON::Value::Parse(text, value)) << file;
  return value;
}

enum class Outcome { Read, Refused, Thrown, Other };

// One reading into a new message of the name, the heap it takes
// measured by `meter`; every message is destroyed, also after a throw. A
// message read writes a form that reads again into a new message (which may
// refuse it, as a login refuses a channel count it wrote itself from a
// negative number, but never throws).
Outcome ReadOnce(std::wstring_view name, const JSON::Value& in, AllocationMeter& meter,
                 std::string& detail) {
  std::unique_ptr<JsonMsg> msg = messages_test::MakeCatalogueMessage(name);
  try {
    meter.Start();
    ErrInfo read = msg->Deserialize(in);
    meter.Stop();
    read.Silent();
    if (!read.IsOk()) return Outcome::Refused;
  } catch (const JSON::Exception& e) {
    meter.Stop();
    detail = e.what();
    return Outcome::Thrown;
  } catch (const std::exception& e) {
    meter.Stop();
    detail = e.what();
    return Outcome::Other;
  }
  JSON::Value written;
  try {
    ErrInfo write = msg->Serialize(written);
    std::unique_ptr<JsonMsg> again = messages_test::MakeCatalogueMessage(name);
    ErrInfo reread = again->Deserialize(written);
    reread.Silent();
    if (write.IsOk()) return Outcome::Read;
  } catch (const std::exception& e) {
    detail = e.what();
  }
  detail = "written form does not read again (" + detail +
           "): " + messages_test::Narrow(written.GetString()).substr(0, 2000);
  return Outcome::Other;
}

// What one reading may add to the heap: the message built from the largest
// replacement (ten thousand list elements), far below what a list sized by
// a received number would take.
constexpr std::size_t kMemoryBound = 32u << 20;

// The catalogue is mutated in slices, every slice-th name from the
// slice's own, so that a test run spreads the loop over its processes.
constexpr int kSlices = 4;

class MessageMutationSlice : public ::testing::TestWithParam<int> {};

TEST_P(MessageMutationSlice, EveryReaderEndsInAMessageARefusalOrJsonException) {
  std::vector<JSON::Value> replacements = Replacements();
  AllocationMeter meter;
  std::size_t readings = 0;
  std::size_t worstGrowth = 0;
  std::size_t outcomes[4] = {};
  const std::vector<std::wstring_view> names = messages_test::CatalogueNames();
  for (std::size_t n = static_cast<std::size_t>(GetParam()); n < names.size(); n += kSlices) {
    const std::wstring_view name = names[n];
    SCOPED_TRACE(messages_test::Narrow(std::wstring(name)));
    const JSON::Value sample = Sample(name);
    auto check = [&](const JSON::Value& mutant, const std::string& what) {
      std::string detail;
      const Outcome outcome = ReadOnce(name, mutant, meter, detail);
      ++readings;
      ++outcomes[static_cast<int>(outcome)];
      worstGrowth = std::max(worstGrowth, meter.PeakGrowth());
      EXPECT_LE(meter.PeakGrowth(), kMemoryBound) << what;
      EXPECT_NE(outcome, Outcome::Other) << what << ": " << detail;
    };
    test_support::ForEachJsonMutation(sample, replacements, check);
  }
  EXPECT_GT(readings, 10000u);
  // Each slice reaches every ending: messages read, refused and thrown.
  EXPECT_GT(outcomes[static_cast<int>(Outcome::Read)], 0u);
  EXPECT_GT(outcomes[static_cast<int>(Outcome::Refused)], 0u);
  EXPECT_GT(outcomes[static_cast<int>(Outcome::Thrown)], 0u);
  if (!AllocationMeter::Available())
    std::printf("[ INFO     ] no allocation hooks in this build: memory not measured\n");
  else
    std::printf(
        "[ INFO     ] %zu readings (%zu read, %zu refused, %zu thrown), largest heap "
        "growth %zu bytes\n",
        readings, outcomes[0], outcomes[1], outcomes[2], worstGrowth);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, MessageMutationSlice, ::testing::Range(0, kSlices));

// Texts arrive as UTF-8: a text member holding bytes that are no UTF-8 still
// ends in a message or none, through the JSON layer's own road.
TEST(MessageMutation, InvalidUtf8InAnyTextEndsInAMessageOrNone) {
  const std::vector<std::string> invalid = {
      "\xC3\x28",              // a lead byte without its continuation
      "\x80",                  // a lone continuation byte
      "\xE2\x82",              // cut short
      "\xED\xA0\x80",          // an encoded surrogate
      "\xF8\x88\x80\x80\x80",  // five bytes
      "\xC0\xAF",              // an overlong '/'
      "\xF4\x90\x80\x80",      // beyond U+10FFFF
      "\xFF\xFE",
  };
  const std::wstring marker = L"\x01mark\x01";
  std::size_t made = 0;
  std::size_t tried = 0;
  for (std::wstring_view name : JsonMsgFactory::MadeNames()) {
    SCOPED_TRACE(messages_test::Narrow(std::wstring(name)));
    const JSON::Value sample = Sample(name);
    const std::vector<JsonPath> paths = AllJsonPaths(sample);
    for (const JsonPath& place : paths) {
      JSON::Value mutant = sample;
      if (JsonAt(mutant, place).Type() != JSON::ObjectType_String) continue;
      JsonAt(mutant, place) = marker + L"x";
      const std::string utf8 = text::UTF16_UTF8(mutant.GetString());
      const std::string escapedMarker = "\\u0001mark\\u0001";
      const std::size_t at = utf8.find(escapedMarker);
      ASSERT_NE(at, std::string::npos);
      for (const std::string& bytes : invalid) {
        std::string unit = utf8;
        unit.replace(at, escapedMarker.size(), bytes);
        unit.push_back('\0');
        Network::Packet packet;
        packet.SetBufSize(static_cast<std::uint32_t>(unit.size()));
        packet.SetDataSize(static_cast<std::uint32_t>(unit.size()));
        std::copy(unit.begin(), unit.end(), packet.GetDataPtr());
        std::unique_ptr<JsonMsg> msg(JsonMsg::Create(packet, &_globalJsonMsgFactory, nullptr));
        ++tried;
        if (msg == nullptr) continue;
        ++made;
        JSON::Value written;
        EXPECT_TRUE(msg->Serialize(written).IsOk());
        std::wstring text;
        EXPECT_TRUE(msg->ToString(text).IsOk());
      }
    }
  }
  EXPECT_GT(tried, 500u);
  EXPECT_GT(made, 0u);
}

}  // namespace
