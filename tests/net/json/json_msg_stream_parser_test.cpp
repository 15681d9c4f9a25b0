#include "net/json/json_msg_stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "../net_test_util.h"
#include "base/json/json_value.h"
#include "base/text/text.h"
#include "support/heap_meter.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using Network::JsonMsgStreamParser;

struct Message {
  std::wstring text;  // the parsed value's compact form
  std::vector<char> attachment;
  bool operator==(Message const&) const = default;
};

struct Outcome {
  std::vector<Message> messages;
  std::vector<std::wstring> errors;
  std::size_t consumed = 0;
};

// Feeds the stream in pieces of the given sizes (cycled); every call's
// bytes are offered again from where the previous call stopped.
Outcome Feed(JsonMsgStreamParser& parser, std::string const& stream,
             std::vector<std::size_t> const& pieces) {
  Outcome out;
  std::size_t pos = 0;
  std::size_t turn = 0;
  while (pos < stream.size()) {
    std::size_t const size = std::min(pieces[turn++ % pieces.size()], stream.size() - pos);
    std::size_t offset = 0;
    while (offset < size) {
      ErrInfo error("test", __FILE__, __LINE__);
      JSON::Value const* value = nullptr;
      std::vector<char> attachment;
      unsigned const used =
          parser.ConsumeUtf8Stream(stream.data() + pos + offset,
                                   static_cast<unsigned>(size - offset), error, value, attachment);
      EXPECT_GT(used, 0u);
      if (used == 0) return out;
      offset += used;
      out.consumed += used;
      if (value != nullptr) out.messages.push_back({value->GetString(), attachment});
      if (!error.IsOk()) out.errors.push_back(error.GetErrorStr());
      error.Silent();
    }
    pos += size;
  }
  return out;
}

Outcome FeedWhole(std::string const& stream, JsonMsgStreamParser* parser = nullptr) {
  JsonMsgStreamParser own(nullptr);
  return Feed(parser != nullptr ? *parser : own, stream, {stream.size()});
}

std::string Frame(std::string const& text, std::string const& attachment = {}) {
  return text + std::string(1, '\0') + attachment;
}

TEST(JsonMsgStreamParserTest, PythonMadeStreamGivesTheSameMessagesInAnyPieces) {
  ScopedTestEnvironment env;
  test_support::TempDir dir;
  std::string const script =
      "import json,random,sys\n"
      "r=random.Random(5)\n"
      "out=open(sys.argv[1],'wb');exp=open(sys.argv[2],'w')\n"
      "for i in range(300):\n"
      "  "
      "m={'msg':'m%d'%i,'msg_id':i,'txt':'\\u00e9\\u4e2d\\\"'*r.randint(0,3),'n':[r.random(),None,"
      "True]}\n"
      "  att=bytes(r.randint(0,255) for _ in range(r.choice([0,0,1,7,300,5000])))\n"
      "  if att: m['att']=len(att)\n"
      "  elif i%7==0: m['att']=0\n"
      "  t=json.dumps(m,separators=(',',':'))\n"
      "  out.write(t.encode()+b'\\0'+att)\n"
      "  exp.write(t+'\\n'+att.hex()+'\\n')\n";
  std::string const streamFile = dir / "stream.bin";
  std::string const expectedFile = dir / "expected.txt";
  std::string const scriptFile = dir.Write("make.py", script);
  ASSERT_EQ(
      test_support::RunCommand("python3 " + scriptFile + " " + streamFile + " " + expectedFile)
          .status,
      0);
  std::string const stream = test_support::ReadAll(streamFile);
  std::string const expectedText = test_support::ReadAll(expectedFile);
  std::vector<Message> expected;
  std::size_t pos = 0;
  while (pos < expectedText.size()) {
    std::size_t const line = expectedText.find('\n', pos);
    std::size_t const hexEnd = expectedText.find('\n', line + 1);
    JSON::Value value;
    ASSERT_TRUE(JSON::Value::Parse(expectedText.substr(pos, line - pos), value));
    Message m{value.GetString(), {}};
    std::string const hex = expectedText.substr(line + 1, hexEnd - line - 1);
    for (std::size_t i = 0; i < hex.size(); i += 2)
      m.attachment.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    expected.push_back(std::move(m));
    pos = hexEnd + 1;
  }
  ASSERT_EQ(expected.size(), 300u);

  Outcome const whole = FeedWhole(stream);
  EXPECT_EQ(whole.messages, expected);
  EXPECT_TRUE(whole.errors.empty());
  EXPECT_EQ(whole.consumed, stream.size());

  JsonMsgStreamParser bytewise(nullptr);
  Outcome const single = Feed(bytewise, stream, {1});
  EXPECT_EQ(single.messages, expected);
  EXPECT_EQ(single.consumed, stream.size());

  std::mt19937 random(17);
  std::vector<std::size_t> pieces;
  for (int i = 0; i < 64; ++i) pieces.push_back(1 + random() % 3000);
  JsonMsgStreamParser chunked(nullptr);
  Outcome const random_ = Feed(chunked, stream, pieces);
  EXPECT_EQ(random_.messages, expected);
  EXPECT_EQ(random_.consumed, stream.size());
}

TEST(JsonMsgStreamParserTest, UnitsEndAtTheirLastByte) {
  ScopedTestEnvironment env;
  JsonMsgStreamParser parser(nullptr);
  std::string const two = Frame("{\"a\":1}") + Frame("{\"b\":2}");
  ErrInfo error;
  JSON::Value const* value = nullptr;
  std::vector<char> attachment;
  EXPECT_EQ(parser.ConsumeUtf8Stream(two.data(), 0, error, value, attachment), 0u);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(parser.ConsumeUtf8Stream(two.data(), static_cast<unsigned>(two.size()), error, value,
                                     attachment),
            8u);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetString(), L"{\"a\":1}");
  EXPECT_EQ(parser.ConsumeUtf8Stream(two.data() + 8, 8, error, value, attachment), 8u);
  EXPECT_EQ(value->GetString(), L"{\"b\":2}");

  // "att": 5 with 3 bytes now and 2 later.
  std::string const head = Frame("{\"att\":5}", "abc");
  value = nullptr;
  EXPECT_EQ(parser.ConsumeUtf8Stream(head.data(), static_cast<unsigned>(head.size()), error, value,
                                     attachment),
            head.size());
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(parser.ConsumeUtf8Stream("de{}", 4, error, value, attachment), 2u);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(attachment.begin(), attachment.end()), "abcde");
  EXPECT_TRUE(error.IsOk());
}

TEST(JsonMsgStreamParserTest, OnlyAPositiveIntegerAttCarriesAnAttachment) {
  ScopedTestEnvironment env;
  for (char const* text : {"{\"att\":0}", "{\"x\":1}", "{\"att\":\"5\"}", "{\"att\":5.0}", "[1]"}) {
    Outcome const out = FeedWhole(Frame(text, "zz"));
    ASSERT_GE(out.messages.size(), 1u) << text;
    EXPECT_TRUE(out.messages[0].attachment.empty()) << text;
  }
  Outcome const negative = FeedWhole(Frame("{\"att\":-3}") + Frame("{\"ok\":1}"));
  ASSERT_EQ(negative.messages.size(), 1u);
  EXPECT_EQ(negative.messages[0].text, L"{\"ok\":1}");
  EXPECT_EQ(negative.errors, std::vector<std::wstring>{L"Attachment size is less than 0"});

  // A text that does not parse drops only itself.
  Outcome const bad = FeedWhole(Frame("{\"a\":") + Frame("{\"b\":1}"));
  ASSERT_EQ(bad.messages.size(), 1u);
  EXPECT_EQ(bad.errors, std::vector<std::wstring>{L"Parse error"});
}

TEST(JsonMsgStreamParserTest, TextAndAttachmentLimitsBreakTheStreamWithBoundedMemory) {
  ScopedTestEnvironment env;
  {
    JsonMsgStreamParser parser(nullptr);
    parser.SetMaxTextSize(1000);
    std::string const endless(5000, ' ');
    ErrInfo error;
    JSON::Value const* value = nullptr;
    std::vector<char> attachment;
    EXPECT_EQ(parser.ConsumeUtf8Stream(endless.data(), 600, error, value, attachment), 600u);
    EXPECT_TRUE(error.IsOk());
    // The byte past the limit is the last one taken.
    EXPECT_EQ(parser.ConsumeUtf8Stream(endless.data(), 600, error, value, attachment), 401u);
    EXPECT_EQ(error.GetErrorStr(), L"JSON text longer than the limit of 1000 bytes");
    EXPECT_TRUE(parser.IsBroken());
    EXPECT_LT(parser.HeldBytes(), 4096u);
    error.Silent();
    // A broken stream takes everything with an error until Reset.
    ErrInfo again;
    std::string const next = Frame("{}");
    EXPECT_EQ(parser.ConsumeUtf8Stream(next.data(), 3, again, value, attachment), 3u);
    EXPECT_FALSE(again.IsOk());
    again.Silent();
    EXPECT_EQ(value, nullptr);
    parser.Reset();
    ErrInfo fine;
    EXPECT_EQ(parser.ConsumeUtf8Stream(next.data(), 3, fine, value, attachment), 3u);
    EXPECT_NE(value, nullptr);
  }
  {
    // The default attachment limit is 64 MiB; an announcement above it (or
    // beyond 32 bits) fails at once, before any byte of it is kept.
    for (char const* text : {"{\"att\":67108865}", "{\"att\":99999999999}"}) {
      JsonMsgStreamParser parser(nullptr);
      Outcome const out = FeedWhole(Frame(text, "abc"), &parser);
      EXPECT_TRUE(out.messages.empty()) << text;
      ASSERT_EQ(out.errors.size(), 2u) << text;  // the limit, then the bytes after it
      EXPECT_NE(out.errors[0].find(L"above the limit of 67108864 bytes"), std::wstring::npos);
      EXPECT_LT(parser.HeldBytes(), 4096u);
    }
    // Within the limit, only what arrived is held.
    JsonMsgStreamParser parser(nullptr);
    std::string const start = Frame("{\"att\":67108864}", std::string(1000, 'x'));
    Outcome const out = FeedWhole(start, &parser);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_TRUE(out.errors.empty());
    EXPECT_LT(parser.HeldBytes(), 64u * 1024u);
  }
}

// A text within the size limit whose tree would still cost many times its
// size (and the service thread's time) is refused as its bytes come, by the
// number of values; values inside strings do not count, and a text of
// many but not too many values parses.
TEST(JsonMsgStreamParserTest, ATextOfTooManyValuesIsRefusedBeforeItIsParsed) {
  ScopedTestEnvironment env;
  auto array = [](std::size_t items) {
    std::string text = "[1";
    for (std::size_t i = 1; i < items; ++i) text += ",1";
    return text + "]";
  };
  std::size_t const limit = JsonMsgStreamParser::kDefaultMaxTextValues;
  std::string const hostile = array(500 * 1024);  // just under 1 MiB
  ASSERT_LT(hostile.size(), JsonMsgStreamParser::kDefaultMaxTextSize);
  struct Case {
    std::string text;
    bool parses;
  };
  std::vector<Case> const cases = {
      {hostile, false},
      {array(limit - 1), true},
      {"[\"" + std::string(900 * 1024, ',') + "\"]", true},
  };
  for (Case const& c : cases) {
    JsonMsgStreamParser parser(nullptr);
    std::string const stream = Frame(c.text);
    ErrInfo error;
    JSON::Value const* value = nullptr;
    std::vector<char> attachment;
    std::size_t const heapBefore = net_test::HeapBytesInUse();
    auto const cpuBefore = net_test::ThreadCpuTime();
    (void)parser.ConsumeUtf8Stream(stream.data(), static_cast<unsigned>(stream.size()), error,
                                   value, attachment);
    auto const cpu = net_test::ThreadCpuTime() - cpuBefore;
    // The parser still holds the tree of a parsed text here.
    std::size_t const heap =
        net_test::HeapBytesInUse() - std::min(heapBefore, net_test::HeapBytesInUse());
    EXPECT_EQ(value != nullptr, c.parses) << c.text.substr(0, 20);
    if (!c.parses) {
      EXPECT_EQ(error.GetErrorStr(), L"JSON text of more than 131072 values");
      EXPECT_LT(heap, c.text.size()) << "bytes held after a refusal";
      EXPECT_LT(cpu, std::chrono::milliseconds(200));
    }
    error.Silent();
  }
}

// The memory a dense text costs while it is read and as a tree, against
// its size: whatever its form (numbers, strings, small containers,
// members), and whether it is read at once or character by character (a
// sign among the exponent digits of its last number makes the whole text
// go the slow way), a text within the link's limits costs at most 20 times
// its size, counted as the peak of the heap while its bytes arrive in
// pieces, it is parsed and its tree is held.
TEST(JsonMsgStreamParserTest, ADenseTextCostsAtMostTwentyTimesItsSize) {
  ScopedTestEnvironment env;
  if (!test_support::AllocationMeter::Available())
    GTEST_SKIP() << "this build cannot measure the heap";
  std::uint32_t const budget = JsonMsgStreamParser::kDefaultMaxTextValues;
  std::uint32_t const maxText = JsonMsgStreamParser::kDefaultMaxTextSize;
  // An array of items, as many as the limits let through: `values` is
  // what each item counts against the value limit, with its comma.
  auto array = [&](std::string const& item, std::uint32_t values, std::string const& last) {
    std::string text = "[";
    std::uint32_t counted = 1 + values;  // the array, and the last item
    while (counted + values <= budget && text.size() + item.size() + last.size() + 2 < maxText) {
      text += item;
      text += ',';
      counted += values;
    }
    return text + last + "]";
  };
  auto members = [&] {
    std::string text = "{";
    for (std::uint32_t i = 0; i + 2 < budget && text.size() + 16 < maxText; ++i) {
      char key[16];
      std::snprintf(key, sizeof(key), "\"%x\":0,", i);
      text += key;
    }
    return text + "\"\":0}";
  };
  struct Case {
    char const* name;
    std::string text;
  };
  std::vector<Case> const cases = {
      {"numbers", array("1", 1, "1")},
      {"numbers, read character by character", array("1", 1, "1e5-3")},
      {"empty strings", array("\"\"", 1, "\"\"")},
      {"short strings", array("\"a\"", 1, "\"a\"")},
      {"strings of four", array("\"abcd\"", 1, "\"abcd\"")},
      {"literals", array("null", 1, "true")},
      {"empty arrays", array("[]", 2, "[]")},
      {"arrays of one number", array("[0]", 2, "[0]")},
      {"arrays of one number, read character by character", array("[0]", 2, "[1e5-3]")},
      {"objects of one member", array("{\"a\":0}", 2, "{\"a\":0}")},
      {"members", members()},
  };
  std::string report;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    JsonMsgStreamParser parser(nullptr);
    std::string const stream = Frame(c.text);
    JSON::Value const* value = nullptr;
    std::vector<std::wstring> errors;
    test_support::AllocationMeter meter;
    meter.Start();
    // As a connection hands them over: 16 KiB at a time.
    for (std::size_t pos = 0; pos < stream.size();) {
      ErrInfo error;
      std::vector<char> attachment;
      unsigned const size =
          static_cast<unsigned>(std::min<std::size_t>(16384, stream.size() - pos));
      unsigned const used =
          parser.ConsumeUtf8Stream(stream.data() + pos, size, error, value, attachment);
      if (!error.IsOk()) errors.push_back(error.GetErrorStr());
      error.Silent();
      ASSERT_GT(used, 0u);
      pos += used;
    }
    meter.Stop();
    double const ratio =
        static_cast<double>(meter.PeakGrowth()) / static_cast<double>(c.text.size());
    char line[200];
    std::snprintf(line, sizeof(line), "%-52s %8zu bytes: %s, %.1f times its size\n", c.name,
                  c.text.size(), value != nullptr ? "parsed" : "refused", ratio);
    report += line;
    if (value == nullptr) {
      // Refused by the limits before any tree was built.
      EXPECT_FALSE(errors.empty());
      EXPECT_LT(meter.PeakGrowth(), 3 * c.text.size());
    } else {
      EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : text::UTF16_UTF8(errors[0]));
      EXPECT_LE(ratio, 20.0);
    }
  }
  std::cout << report;
}

}  // namespace
