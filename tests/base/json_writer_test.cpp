/*
 * Checks the text that JSON values are written as: member order, number and literal forms, string
 * escapes and what remains in the output after a failure. Expected texts are spelled out for small
 * values and assembled from separately written parts for large ones. Writing appends to the
 * caller's string, so several tests start from a non-empty string to show that its content
 * survives.
 */
#include "base/json/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "base/json/json_parser.h"

namespace {

using JSON::Value;

TEST(JsonWriter, CompactTextInKeyOrder) {
  Value v;
  v[L"b"] = 1;
  v[L"a"][0] = true;
  v[L"a"][1] = JSON::Literal_Null;
  v[L"a"][2] = L"x\ny";
  EXPECT_EQ(v.GetString(), L"{\"a\":[true,null,\"x\\ny\"],\"b\":1}");

  // The members are added as e, d, c and written as c, d, e, with an empty array, an empty object
  // and an array within an array among them.
  Value nested;
  nested[L"e"] = JSON::Object();
  nested[L"d"].SetTypeArray();
  nested[L"c"][0][0] = false;
  EXPECT_EQ(nested.GetString(), L"{\"c\":[[false]],\"d\":[],\"e\":{}}");
}

template <class T>
Value Make(T scalar) {
  Value v;
  v = scalar;
  return v;
}

TEST(JsonWriter, Scalars) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    const wchar_t* text;
  };
  // Doubles with a whole value keep their decimal part and negative zero keeps its sign. NaN and
  // the infinities have no JSON form and are written as null.
  const Case cases[] = {
      {Make(std::numeric_limits<long long>::min()), L"-9223372036854775808"},
      {Make(0), L"0"},
      {Make(1.0), L"1.0"},
      {Make(-0.0), L"-0.0"},
      {Make(0.1), L"0.1"},
      {Make(1e21), L"1e21"},
      {Make(1.5e-10), L"1.5e-10"},
      {Make(kNaN), L"null"},
      {Make(kInf), L"null"},
      {Make(-kInf), L"null"},
      {Make(L""), L"\"\""},
      {Make(JSON::Literal_False), L"false"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.GetString(), c.text);
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::wstring text;
    std::wstring json;
  };
  // The slash is escaped too. Control characters without a short form become four uppercase hex
  // digits, while 0x7F and everything above it passes unchanged. The null character is built by
  // count because a literal would end at it.
  const Case cases[] = {
      {L"/", L"\"\\/\""},
      {L"\"\\", L"\"\\\"\\\\\""},
      {L"\b\t\n\f\r", L"\"\\b\\t\\n\\f\\r\""},
      {std::wstring(1, L'\0') + L"\x1B\x1F", L"\"\\u0000\\u001B\\u001F\""},
      {L"\x7F\u00E9\u0416", L"\"\x7F\u00E9\u0416\""},
      {L"\U0001F600", L"\"\U0001F600\""},
      {L"plain text", L"\"plain text\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JSON::PutJsonString(c.text), c.json);
    // The second form appends, so the text already in the string must stay in front of the quoted
    // result.
    std::wstring out = L"prefix";
    JSON::PutJsonString(out, c.text);
    EXPECT_EQ(out, L"prefix" + c.json);
  }
}

// Strings are scanned several characters at a time and short ones take a
// different road from long ones: an escaped character at any place, in
// values and keys alike, must come out the same.
TEST(JsonWriter, EscapeAtAnyPlace) {
  struct Escape {
    wchar_t c;
    std::wstring json;
  };
  const Escape escapes[] = {{L'"', L"\\\""}, {L'/', L"\\/"}, {L'\x1F', L"\\u001F"}};
  for (std::size_t length :
       {1u, 3u, 4u, 5u, 8u, 9u, 17u, 251u, 252u, 253u, 254u, 255u, 256u, 300u}) {
    for (std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, length / 2, length - 1}) {
      // Short lengths do not have all these places: with length 1 only place 0 is tested.
      if (at >= length) continue;
      for (const Escape& e : escapes) {
        std::wstring text(length, L'\u0416');
        text[at] = e.c;
        const std::wstring json = L"\"" + text.substr(0, at) + e.json + text.substr(at + 1) + L"\"";
        SCOPED_TRACE(testing::Message() << "length " << length << " at " << at);
        EXPECT_EQ(JSON::PutJsonString(text), json);
        Value v;
        // The empty key takes the first place, so the tested key is written after a comma. The
        // object called first below covers the key right after the opening brace.
        v[L""] = 1;  // sorts first
        v[text] = text;
        EXPECT_EQ(v.GetString(), L"{\"\":1," + json + L":" + json + L"}");
        Value first;
        first[text] = 2;
        EXPECT_EQ(first.GetString(), L"{" + json + L":2}");
      }
    }
  }
}

TEST(JsonWriter, UndefinedValueThrowsAfterWhatWasWritten) {
  Value v;
  v[0] = 1;
  // Writing index 2 grows the array to three items and leaves a gap at 1.
  v[2] = 3;  // item 1 stays undefined
  std::wstring out = L">";
  try {
    v.GetString(out);
    FAIL() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "JSON value undefined: cannot generate text representation");
  }
  // What was written before the undefined item stays in the caller's string, including the comma
  // before that item.
  EXPECT_EQ(out, L">[1,");
  EXPECT_THROW(Value().GetString(), JSON::Exception);
  Value badLiteral;
  badLiteral = JSON::Literal_None;
  EXPECT_THROW(badLiteral.GetString(), JSON::Exception);
}

TEST(JsonWriter, GetStringAppends) {
  Value v;
  v = 5;
  std::wstring out = L"x=";
  v.GetString(out);
  EXPECT_EQ(out, L"x=5");
}

// A long text is collected in pieces: whatever falls on a boundary between
// them, it must read as its parts written one by one.
TEST(JsonWriter, LongTextIsItsPartsInOrder) {
  // The fixed seed produces the same document on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  Value v;
  std::wstring expected = L"[";
  for (unsigned i = 0; i < 20000; ++i) {
    Value& item = v[i];
    switch (rng() % 4) {
      case 0: {
        std::wstring text(rng() % 700, L' ');
        for (std::size_t k = 0; k < text.size(); ++k)
          text[k] = static_cast<wchar_t>(0x410 + (k + i) % 64);
        // An empty text has no place to overwrite, and taking a remainder by its size would divide
        // by zero.
        for (int k = 0; k < 3 && !text.empty(); ++k)
          text[rng() % text.size()] = L"\"/\n\x01a"[rng() % 5];
        item = text;
        break;
      }
      case 1:
        // The product stays below about 4.3e15, well inside the signed 64-bit range.
        item = static_cast<long long>(rng()) * (rng() % 2 == 0 ? -1 : 1) * 1000003LL;
        break;
      case 2:
        item = static_cast<double>(rng()) / 7.0;
        break;
      default:
        item[L"k" + std::to_wstring(i)] = i % 3 == 0;
        break;
    }
    if (i != 0) expected += L',';
    // Each item is also written alone, and these short texts joined by commas are the reference
    // for the single long text.
    expected += item.GetString();
  }
  expected += L']';
  std::wstring out = L"head:";
  v.GetString(out);
  EXPECT_EQ(out, L"head:" + expected);
  EXPECT_EQ(v.GetString(), expected);

  // A failure after a long text keeps all of it.
  v[20001] = 1;  // item 20000 stays undefined
  out = L">";
  EXPECT_THROW(v.GetString(out), JSON::Exception);
  // The closing bracket is cut off the earlier text and a comma added, because writing stops at
  // item 20000 just after its separator.
  EXPECT_EQ(out, L">" + expected.substr(0, expected.size() - 1) + L",");
}

TEST(JsonWriter, NonFiniteNumbersKeepTheDocumentReadable) {
  Value v;
  v[L"metrics"][0] = std::numeric_limits<double>::quiet_NaN();
  v[L"metrics"][1] = -std::numeric_limits<double>::infinity();
  v[L"metrics"][2] = 2.5;
  const std::wstring text = v.GetString();
  EXPECT_EQ(text, L"{\"metrics\":[null,null,2.5]}");
  Value back;
  // Written as nan or inf the numbers would not be valid JSON. As null the document parses again.
  EXPECT_TRUE(Value::Parse(text, back));
}

}  // namespace
