// Every message the factory makes, read from its golden form mutated in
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
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "messages/factory/json_msg_factory.h"
#include "msg_test_util.h"
#include "net/sockets/packet.h"
#include "support/heap_meter.h"

namespace {

namespace fs = std::filesystem;
using Network::JsonMsg;
using Network::Velmora::_globalJsonMsgFactory;
using Network::Velmora::JsonMsgFactory;
using test_support::AllocationMeter;

struct Step {
  bool isKey;
  std::wstring key;
  unsigned long long index;
};
using Path = std::vector<Step>;

void CollectPaths(const JSON::Value& v, Path& path, std::vector<Path>& out) {
  out.push_back(path);
  if (v.Type() == JSON::ObjectType_Object) {
    v.EnumSubObjects([&](const std::wstring& key, const JSON::Value& member) {
      path.push_back({true, key, 0});
      CollectPaths(member, path, out);
      path.pop_back();
    });
  } else if (v.Type() == JSON::ObjectType_Array) {
    for (unsigned long long i = 0; i < v.ArraySize(); ++i) {
      path.push_back({false, L"", i});
      CollectPaths(v[i], path, out);
      path.pop_back();
    }
  }
}

JSON::Value& At(JSON::Value& root, const Path& path) {
  JSON::Value* v = &root;
  for (const Step& step : path)
    v = step.isKey ? &(*v)[std::wstring_view(step.key)] : &(*v)[step.index];
  return *v;
}

void Remove(JSON::Value& root, const Path& path) {
  JSON::Value& container = At(root, Path(path.begin(), path.end() - 1));
  if (path.back().isKey)
    container.Delete(std::wstring_view(path.back().key));
  else
    container.Delete(path.back().index);
}

JSON::Value Deep(std::size_t depth, bool objects) {
  JSON::Value root;
  JSON::Value* v = &root;
  for (std::size_t i = 0; i < depth; ++i) v = objects ? &(*v)[L"k"] : &(*v)[0u];
  *v = 1;
  return root;
}

// Values of every kind, integers at and beyond every width the readers use,
// fractions and non-finite numbers, texts that look like names, numbers and
// wire names, a long text, containers, and deep nesting.
std::vector<JSON::Value> Replacements() {
  std::vector<JSON::Value> all;
  auto add = [&all](auto value) {
    JSON::Value v;
    v = value;
    all.push_back(std::move(v));
  };
  all.emplace_back();
  add(JSON::Literal_Null);
  add(true);
  add(false);
  for (long long n :
       {0LL, 1LL, -1LL, 2LL, 3LL, 1024LL, 1025LL, 65535LL, 65536LL, 2147483647LL, 2147483648LL,
        -2147483648LL, -2147483649LL, 4294967295LL, 4294967296LL,
        std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()})
    add(n);
  for (double d : {0.0, -0.0, 0.5, -1.5, 48000.0, 4294967296.0, 1e300, -1e300, 1e-320,
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    add(d);
  for (const wchar_t* text :
       {L"", L"B", L"QN24", L"None", L"Direct", L"CompressedPCM", L"OPUS", L"G726", L"MP3",
        L"Qn24MicBoardSpecific", L"-1", L"4294967296", L"Пульт"})
    add(std::wstring(text));
  add(std::wstring(1 << 16, L'x'));
  all.push_back(JSON::Object());
  JSON::Value empty;
  empty.SetTypeArray();
  all.push_back(empty);
  JSON::Value mixed;
  mixed[0u] = 1;
  mixed[1u] = std::wstring(L"QN26M");
  mixed[2u] = JSON::Object();
  mixed[3u] = -5;
  all.push_back(mixed);
  JSON::Value numbers;
  numbers.SetArraySize(10000, JSON::ObjectType_Undefined);
  for (unsigned i = 0; i < 10000; ++i) numbers[i] = i;
  all.push_back(numbers);
  all.push_back(Deep(5000, false));
  all.push_back(Deep(5000, true));
  return all;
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

// One reading into a new message from the factory, the heap it takes
// measured by `meter`; every message is destroyed, also after a throw. A
// message read writes a form that reads again into a new message (which may
// refuse it, as a login refuses a channel count it wrote itself from a
// negative number, but never throws).
Outcome ReadOnce(std::wstring_view name, const JSON::Value& in, AllocationMeter& meter,
                 std::string& detail) {
  std::unique_ptr<JsonMsg> msg(_globalJsonMsgFactory.CreateJsonMsg(std::wstring(name)));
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
    std::unique_ptr<JsonMsg> again(_globalJsonMsgFactory.CreateJsonMsg(std::wstring(name)));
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

TEST(MessageMutation, EveryReaderEndsInAMessageARefusalOrJsonException) {
  std::vector<JSON::Value> replacements = Replacements();
  AllocationMeter meter;
  std::size_t readings = 0;
  std::size_t worstGrowth = 0;
  std::size_t outcomes[4] = {};
  for (std::wstring_view name : JsonMsgFactory::MadeNames()) {
    SCOPED_TRACE(messages_test::Narrow(std::wstring(name)));
    const JSON::Value sample = Sample(name);
    std::vector<Path> paths;
    Path path;
    CollectPaths(sample, path, paths);
    auto check = [&](const JSON::Value& mutant, const std::string& what) {
      std::string detail;
      const Outcome outcome = ReadOnce(name, mutant, meter, detail);
      ++readings;
      ++outcomes[static_cast<int>(outcome)];
      worstGrowth = std::max(worstGrowth, meter.PeakGrowth());
      EXPECT_LE(meter.PeakGrowth(), kMemoryBound) << what;
      EXPECT_NE(outcome, Outcome::Other) << what << ": " << detail;
    };
    for (const Path& place : paths) {
      const std::string where = "place of depth " + std::to_string(place.size()) +
                                (place.empty() || !place.back().isKey
                                     ? std::string()
                                     : " key " + messages_test::Narrow(place.back().key));
      if (!place.empty()) {
        JSON::Value mutant = sample;
        Remove(mutant, place);
        check(mutant, "removed at " + where);
      }
      for (std::size_t r = 0; r < replacements.size(); ++r) {
        // Moved in and back out, so that the large replacements are not
        // copied for every place.
        JSON::Value mutant = sample;
        At(mutant, place) = std::move(replacements[r]);
        check(mutant, "replacement " + std::to_string(r) + " at " + where);
        replacements[r] = std::move(At(mutant, place));
      }
    }
  }
  EXPECT_GT(readings, 20000u);
  // The loop reaches every ending: messages read, refused and thrown.
  EXPECT_GT(outcomes[static_cast<int>(Outcome::Read)], 0u);
  EXPECT_GT(outcomes[static_cast<int>(Outcome::Refused)], 0u);
  EXPECT_GT(outcomes[static_cast<int>(Outcome::Thrown)], 0u);
  if (!AllocationMeter::Available())
    std::printf("[ INFO     ] no allocation hooks in this build: memory not measured\n");
  else
    std::printf("[ INFO     ] %zu readings, largest heap growth %zu bytes\n", readings,
                worstGrowth);
}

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
    std::vector<Path> paths;
    Path path;
    CollectPaths(sample, path, paths);
    for (const Path& place : paths) {
      JSON::Value mutant = sample;
      if (At(mutant, place).Type() != JSON::ObjectType_String) continue;
      At(mutant, place) = marker + L"x";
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
