/*
 * Checks a parser that cuts a byte stream into JSON messages, each ended by a zero byte, and
 * yields them one at a time. Most tests go through one helper, which hands the bytes over in
 * pieces and, after each piece, asks for values until none is left. What comes back is compared as
 * text, values and errors in separate lists, so their order relative to each other is not checked.
 * Parser state lives on between pieces, which is why many tests repeat the same data with
 * different cuts.
 */
#include "base/json/json_stream_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/json/network_encoder.h"
#include "base/text/text.h"
#include "support/test_environment.h"

namespace {

using JSON::StreamParser;
using JSON::Value;

// Gives a std::string to append to: a literal plus '\0' would be pointer arithmetic and add no
// zero byte.
std::string Bytes(const char* text) {
  return std::string(text, std::char_traits<char>::length(text));
}

// Hands data over in pieces of the given sizes (the last size repeats) and
// collects every message text and the failures reported.
struct Outcome {
  std::vector<std::wstring> values;
  std::vector<std::wstring> errors;
};

// The size list must not be empty, and a size of zero would never advance. With sizes {5} and 12
// bytes the pieces are 5, 5 and 2.
Outcome Feed(JSON::IStreamParser& parser, const std::string& data,
             std::vector<std::size_t> pieces) {
  Outcome outcome;
  std::size_t pos = 0;
  std::size_t piece = 0;
  while (pos < data.size()) {
    const std::size_t size =
        std::min(pieces[std::min(piece, pieces.size() - 1)], data.size() - pos);
    ++piece;
    EXPECT_TRUE(parser.SetUtf8Stream(data.data() + pos, static_cast<unsigned int>(size)).IsOk());
    pos += size;
    // One call can report a failure and still return the next good message, so the error is
    // recorded before the null check ends the loop.
    for (;;) {
      ErrInfo error;
      const Value* value = parser.GetValue(error);
      if (!error.IsOk()) outcome.errors.push_back(error.GetErrorStr());
      error.Silent();
      if (value == nullptr) break;
      outcome.values.push_back(value->GetString());
    }
  }
  return outcome;
}

class JsonStreamParserTest : public ::testing::Test {
 protected:
  // Declared before the parser, so it is set up first and torn down last.
  ScopedTestEnvironment env_;
  std::unique_ptr<JSON::IStreamParser> parser_ = JSON::Factory::CreateStreamParser(nullptr);
};

TEST_F(JsonStreamParserTest, SeveralMessagesInOneHandOver) {
  const std::string data = Bytes("{\"a\":1}") + '\0' + "[2,\"x\"]" + '\0' + "42" + '\0';
  const Outcome out = Feed(*parser_, data, {data.size()});
  EXPECT_EQ(out.values, (std::vector<std::wstring>{L"{\"a\":1}", L"[2,\"x\"]", L"42"}));
  EXPECT_TRUE(out.errors.empty());
}

TEST_F(JsonStreamParserTest, MessagesSplitAnywhere) {
  // Cyrillic text, so that pieces also end inside UTF-8 sequences.
  const std::string message =
      "{\"name\":\"\xD0\xA1\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F\",\"n\":[1,2.5,true]}";
  const std::string data = message + '\0' + message + '\0';
  // The keys come out in a different order than they went in, so the expected text is not the
  // input text.
  const std::wstring expected = L"{\"n\":[1,2.5,true],\"name\":\"Станция\"}";
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, message.size() + 1}) {
    auto parser = JSON::Factory::CreateStreamParser(nullptr);
    const Outcome out = Feed(*parser, data, {piece});
    EXPECT_EQ(out.values, (std::vector<std::wstring>{expected, expected})) << piece;
    EXPECT_TRUE(out.errors.empty());
  }
}

TEST_F(JsonStreamParserTest, BadMessagesAreSkipped) {
  struct Case {
    std::string bad;
    const char* why;
  };
  const Case cases[] = {
      {"{bad}", "syntax"},
      {"", "empty"},
      {" \r\n ", "whitespace only"},
      {"[1,", "incomplete"},
  };
  // All cases share one parser, so each also shows that it recovered from the bad message before.
  for (const Case& c : cases) {
    const std::string data = c.bad + '\0' + "{\"ok\":1}" + '\0';
    const Outcome out = Feed(*parser_, data, {data.size()});
    EXPECT_EQ(out.values, (std::vector<std::wstring>{L"{\"ok\":1}"})) << c.why;
    EXPECT_EQ(out.errors, (std::vector<std::wstring>{L"Parse error"})) << c.why;
  }
  // Only the first failure of one call is kept.
  const std::string data = Bytes("x") + '\0' + "y" + '\0' + "[3]" + '\0';
  // A single call skips both x and y and returns [3], leaving room for one error only.
  const Outcome out = Feed(*parser_, data, {data.size()});
  EXPECT_EQ(out.values, (std::vector<std::wstring>{L"[3]"}));
  EXPECT_EQ(out.errors.size(), 1U);
}

TEST_F(JsonStreamParserTest, TextAfterTheFirstValueIsIgnored) {
  const std::string data = Bytes("{} trailing") + '\0';
  EXPECT_EQ(Feed(*parser_, data, {data.size()}).values, (std::vector<std::wstring>{L"{}"}));
}

TEST_F(JsonStreamParserTest, OverlongMessageIsReportedAndSkipped) {
  parser_->SetMaxMessageSize(16);
  const std::string tooLong = "[\"" + std::string(40, 'x') + "\"]";
  const std::string fits = "[\"0123456789ab\"]";  // exactly 16 bytes
  const std::string data = tooLong + '\0' + fits + '\0' + tooLong + '\0';
  // Two errors are expected even when everything arrives at once: the good message between the
  // long ones ends the first call, so the second failure falls into a call of its own.
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, data.size()}) {
    auto parser = JSON::Factory::CreateStreamParser(nullptr);
    parser->SetMaxMessageSize(16);
    const Outcome out = Feed(*parser, data, {piece});
    EXPECT_EQ(out.values, (std::vector<std::wstring>{L"[\"0123456789ab\"]"})) << piece;
    EXPECT_EQ(out.errors, (std::vector<std::wstring>{L"Message too long", L"Message too long"}))
        << piece;
  }
}

// Without a setting a message may take 16 MiB and not a byte more.
TEST_F(JsonStreamParserTest, DefaultMessageSizeLimit) {
  constexpr std::size_t kLimit = 16u * 1024u * 1024u;
  // Trailing spaces fill the message to the limit and keep it valid JSON. The zero byte that ends
  // it does not count towards the size.
  const std::string fits = "1" + std::string(kLimit - 1, ' ');
  const std::string tooLong = "2" + std::string(kLimit, ' ');
  const std::string data = fits + '\0' + tooLong + '\0' + "3" + '\0';
  const Outcome out = Feed(*parser_, data, {1024u * 1024u});
  EXPECT_EQ(out.values, (std::vector<std::wstring>{L"1", L"3"}));
  EXPECT_EQ(out.errors, (std::vector<std::wstring>{L"Message too long"}));
}

TEST_F(JsonStreamParserTest, EncoderDecodesEachMessage) {
  // Reverses the bytes; refuses messages that start with '!'.
  struct Reverser : Network::INetworkEncoder {
    // Filled before the refusal below, so rejected messages are listed too.
    std::vector<std::string> seen;
    ErrInfo Decode(const std::string& in, std::string& out) override {
      ErrInfo err(__func__, __FILE__, __LINE__);
      seen.push_back(in);
      if (!in.empty() && in[0] == '!') return err.StrError("cannot decode");
      EXPECT_TRUE(out.empty());
      out.assign(in.rbegin(), in.rend());
      return err;
    }
  } encoder;
  // The parser gets a plain pointer, so the encoder is declared first and outlives it.
  StreamParser parser(&encoder);
  const std::string data = Bytes("}1:\"a\"{") + '\0' + "!junk" + '\0' + "]2[" + '\0';
  const Outcome out = Feed(parser, data, {data.size()});
  EXPECT_EQ(out.values, (std::vector<std::wstring>{L"{\"a\":1}", L"[2]"}));
  EXPECT_EQ(out.errors, (std::vector<std::wstring>{L"cannot decode"}));
  EXPECT_EQ(encoder.seen, (std::vector<std::string>{"}1:\"a\"{", "!junk", "]2["}));
}

TEST_F(JsonStreamParserTest, ProcessTextAndProcessCharacter) {
  StreamParser parser(nullptr);
  EXPECT_TRUE(parser.ProcessText(L"[1, \"\u0416\"]").IsOk());
  ErrInfo bad = parser.ProcessText(L"[1,");
  EXPECT_FALSE(bad.IsOk());
  EXPECT_EQ(bad.GetErrorStr(), L"Parse error");
  EXPECT_STREQ(bad.GetMethod(), "ProcessText");
  bad.Silent();

  StreamParser chars(nullptr);
  // The three calls build on each other: x is judged after an object that is already complete.
  EXPECT_EQ(chars.ProcessCharacter(L'{'), 0);
  EXPECT_EQ(chars.ProcessCharacter(L'}'), 2);
  EXPECT_EQ(chars.ProcessCharacter(L'x'), 1);
}

TEST_F(JsonStreamParserTest, RandomSplitsOfManyMessages) {
  // A fixed seed makes every run use the same messages and cuts.
  std::mt19937 rng(99);
  std::string data;
  std::vector<std::wstring> expected;
  for (int i = 0; i < 200; ++i) {
    Value v;
    v[L"id"] = i;
    v[L"text"] = std::wstring(static_cast<std::size_t>(rng() % 50), L'\u0416');
    v[L"list"][static_cast<unsigned>(rng() % 5)] = 1.5 * i;
    v[L"list"][0] = JSON::Literal_Null;
    for (unsigned k = 1; k < v[L"list"].ArraySize(); ++k) v[L"list"][k] = static_cast<int>(k);
    // The expected text is the value's own output, so parsing it and writing it again must
    // reproduce it exactly.
    expected.push_back(v.GetString());
    data += text::UTF16_UTF8(expected.back()) + '\0';
  }
  std::vector<std::size_t> pieces;
  for (int i = 0; i < 5000; ++i) pieces.push_back(1 + rng() % 300);
  const Outcome out = Feed(*parser_, data, pieces);
  EXPECT_EQ(out.values, expected);
  EXPECT_TRUE(out.errors.empty());
}

}  // namespace
