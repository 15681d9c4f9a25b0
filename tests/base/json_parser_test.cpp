/*
 * Checks the JSON parser and the builder that turns its reports into a Value tree. The same text
 * goes in by several routes: whole, as wide text or UTF-8, and one character at a time, and the
 * routes must agree on acceptance, error code and resulting tree. FeedPerChar provides the slow
 * reference route and BulkError the route without a builder. Other tests compare numbers bit by
 * bit with strtod, or drive the callback interface directly. Random tests use fixed seeds, so a
 * failing round comes back on the next run.
 */
#include "base/json/json_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/json/json_writer.h"
#include "base/text/text.h"
#include "support/test_environment.h"

namespace {

using JSON::Parser;
using JSON::ParsingBuilder;
using JSON::Value;

// Feeds text one character at a time like a byte-stream reader would, up to
// the first error or complete value, then the end of the text.
struct PerCharResult {
  // True only when the parser reached a complete value and the builder threw nothing.
  bool ok = false;
  JSON::ParseError_t error = JSON::ParseError_None;
  // Message of the exception the builder threw, empty if there was none.
  std::string thrown;
  std::wstring tree;
};

// A refused text can leave a value without a type inside the tree, and GetString throws on that.
// Mapping the exception to a fixed text lets two such trees still be compared.
std::wstring TreeText(const Value& root) {
  try {
    return root.GetString();
  } catch (const JSON::Exception&) {
    return L"<undefined inside>";
  }
}

PerCharResult FeedPerChar(const std::wstring& text, bool stopAtFinal = true) {
  PerCharResult r;
  Value root;
  {
    // The block ends the lives of parser and builder before the tree is turned into text.
    ParsingBuilder builder(&root);
    Parser parser(&builder);
    try {
      for (wchar_t c : text) {
        // With a builder attached a syntax error normally arrives as an exception; the false
        // return covers refusals that don't throw.
        if (!parser.Parse(static_cast<unsigned int>(c))) break;
        if (stopAtFinal && parser.IsFinalState()) break;
      }
      // A top-level number such as 12 is not final after its last digit, since another digit could
      // follow. Only the end of the stream completes it, and the same call reports unclosed
      // strings and brackets.
      if (!parser.IsError() && !parser.IsFinalState()) parser.ParseEndStream();
      // In the mode that feeds on after a complete value, the end is announced as well, so both
      // modes finish the stream.
      if (!stopAtFinal && !parser.IsError()) parser.ParseEndStream();
    } catch (const JSON::Exception& e) {
      r.thrown = e.what();
    }
    r.ok = parser.IsFinalState() && r.thrown.empty();
    r.error = parser.GetLastError();
  }
  r.tree = TreeText(root);
  return r;
}

// Without a callback nothing can throw, so the code is read straight from the parser. The second
// argument says that the text ends here, which makes unfinished texts fail too.
JSON::ParseError_t BulkError(const std::wstring& text) {
  Parser parser(nullptr);
  EXPECT_FALSE(parser.Parse(text, true)) << std::string(text.begin(), text.end());
  return parser.GetLastError();
}

TEST(JsonParser, EveryErrorCodeAndText) {
  struct Case {
    std::wstring text;
    JSON::ParseError_t code;
    const char* message;
    bool perCharOnly;  // reachable only when characters after a complete value are fed
  };
  // A few pairs show where codes part. After a number a wrong closer is a mismatch, as in [1},
  // while after a literal, as in [true}, a comma or bracket is expected. One byte-order mark may
  // lead the text and a second is refused. The 513 brackets are one more than the nesting limit.
  const Case cases[] = {
      {L"", JSON::ParseError_ValueExpected, "value expected", false},
      {L" \t\r\n", JSON::ParseError_ValueExpected, "value expected", false},
      {L"[1,]", JSON::ParseError_ValueExpected, "value expected", false},
      {L"\uFEFF\uFEFF1", JSON::ParseError_ValueExpected, "value expected", false},
      {L"[] ]", JSON::ParseError_InvalidEndStreamChars, "invalid end stream chars", true},
      {L"{}\uFEFF", JSON::ParseError_InvalidEndStreamChars, "invalid end stream chars", true},
      {L"[1}", JSON::ParseError_SquareBracketsMismatch, "mismatch or unclosed square brackets",
       false},
      {L"[true", JSON::ParseError_CommaOrRightBracketExpected,
       "comma or right square bracket expected", false},
      {L"[true}", JSON::ParseError_CommaOrRightBracketExpected,
       "comma or right square bracket expected", false},
      {L"{\"a\":1]", JSON::ParseError_CurlyBracesMismatch, "mismatch or unclosed curly braces",
       false},
      {L"{\"a\":1,}", JSON::ParseError_KeyStringExpected, "key string expected", false},
      {L"{1:2}", JSON::ParseError_KeyStringExpected, "key string expected", false},
      {L"{\"a\" 1}", JSON::ParseError_ColonExpected, "colon separator expected", false},
      {L"{\"a\":true]", JSON::ParseError_CommaOrRightBraceExpected,
       "comma or right curly brace expected", false},
      {L"\"a\tb\"", JSON::ParseError_InvalidStringChar, "invalid character in string", false},
      {L"\"a\nb\"", JSON::ParseError_InvalidStringChar, "invalid character in string", false},
      {L"\"\\x\"", JSON::ParseError_InvalidEscape, "invalid escape sequence in string", false},
      {L"\"\\u12G4\"", JSON::ParseError_InvalidEscape, "invalid escape sequence in string", false},
      {L"-x", JSON::ParseError_DigitExpected, "number digit expected", false},
      {L"1.", JSON::ParseError_DigitExpected, "number digit expected", false},
      {L"1e", JSON::ParseError_DigitExpected, "number digit expected", false},
      {L"1.e5", JSON::ParseError_DigitExpected, "number digit expected", false},
      {L"18446744073709551616", JSON::ParseError_IntegerOverflow, "integer digits overflow", false},
      {L"-9223372036854775809", JSON::ParseError_IntegerOverflow, "integer digits overflow", false},
      {L"1e9223372036854775808", JSON::ParseError_ExponentOverflow, "exponent digits overflow",
       false},
      {L"01", JSON::ParseError_NumberSyntax, "wrong number syntax", false},
      {L"1x", JSON::ParseError_NumberSyntax, "wrong number syntax", false},
      {L"[1.5x]", JSON::ParseError_NumberSyntax, "wrong number syntax", false},
      {L"1e5x", JSON::ParseError_NumberSyntax, "wrong number syntax", false},
      {L"1,", JSON::ParseError_InvalidComma, "invalid comma character", false},
      {L"nulx", JSON::ParseError_LiteralChar, "wrong literal character", false},
      {L"tru", JSON::ParseError_LiteralChar, "wrong literal character", false},
      {L"1]", JSON::ParseError_ExtraBrace, "misplaced extra brace or bracket", false},
      {L"\"abc", JSON::ParseError_UnclosedString, "unclosed string", false},
      {L"[1", JSON::ParseError_UnclosedBrace, "unclosed/missing brace or bracket", false},
      {L"{\"a\":[{\"b\":2", JSON::ParseError_UnclosedBrace, "unclosed/missing brace or bracket",
       false},
      {std::wstring(513, L'['), JSON::ParseError_NestingTooDeep, "nesting too deep", false},
  };
  for (const Case& c : cases) {
    // Narrowing each character is good enough for a failure message; characters outside ASCII
    // don't survive it.
    const std::string shown(c.text.begin(), c.text.end());
    // Rows marked perCharOnly must keep feeding after the value is complete, because their error
    // lies in what follows it.
    const PerCharResult r = FeedPerChar(c.text, !c.perCharOnly);
    EXPECT_EQ(r.error, c.code) << shown;
    EXPECT_EQ(r.thrown, c.message) << shown;
    EXPECT_STREQ(JSON::ParseErrorText(c.code), c.message);
    // A whole-text parse stops at the first complete value, so [] followed by ] would be accepted
    // there and has no error to compare.
    if (!c.perCharOnly) {
      EXPECT_EQ(BulkError(c.text), c.code) << shown;
    }
  }
  // A fraction has no digit limit (see LongFractionsAreCorrectlyRounded);
  // the code keeps its text.
  EXPECT_STREQ(JSON::ParseErrorText(JSON::ParseError_FractionOverflow),
               "fractional digits overflow");
  EXPECT_STREQ(JSON::ParseErrorText(JSON::ParseError_None), "no error");
  // 99 lies outside the known codes and must still give a text.
  EXPECT_STREQ(JSON::ParseErrorText(static_cast<JSON::ParseError_t>(99)),
               "unidentified parser error");
}

// The parser never drives the builder into these; another caller of the
// callback interface can, and each misuse throws its own text and leaves
// the builder usable after a reset.
TEST(JsonParser, BuilderMisuseThrowsItsText) {
  struct Case {
    const char* what;
    std::function<void(ParsingBuilder&)> calls;
    const char* text;
  };
  // Rows group by the builder's state: a place that already holds a value, an empty stack, or an
  // open container of the wrong kind. An empty stack gets its own message, while a wrong kind
  // gives the internal error.
  const Case cases[] = {
      {"second root value",
       [](ParsingBuilder& b) {
         b.ValueNumberInt(1);
         b.ValueLiteral(JSON::Literal_True);
       },
       "value already assigned"},
      {"object over a string",
       [](ParsingBuilder& b) {
         // Beginning the string already claims the root, so the object finds its place taken
         // before any character arrives.
         b.ValueStringBegin();
         b.ObjectBegin();
       },
       "value already assigned"},
      {"two values for one item",
       [](ParsingBuilder& b) {
         // Without ArrayNext between them both numbers aim at the same item.
         b.ArrayBegin();
         b.ValueNumberDbl(1.5);
         b.ValueNumberInt(2);
       },
       "value already assigned"},
      {"object end without begin", [](ParsingBuilder& b) { b.ObjectEnd(); }, "stack exhausted"},
      {"array end after the root closed",
       [](ParsingBuilder& b) {
         // The first ArrayEnd closes the root and empties the stack, so the second has nothing to
         // close.
         b.ArrayBegin();
         b.ArrayEnd();
         b.ArrayEnd();
       },
       "stack exhausted"},
      {"object next at the top", [](ParsingBuilder& b) { b.ObjectNext(); },
       "stack must not be empty within object"},
      {"key at the top", [](ParsingBuilder& b) { b.KeyStringBegin(); },
       "stack must not be empty within object"},
      {"key end at the top", [](ParsingBuilder& b) { b.KeyStringEnd(); },
       "stack must not be empty within object"},
      {"array next at the top", [](ParsingBuilder& b) { b.ArrayNext(); },
       "stack must not be empty within array"},
      {"object next in an array",
       [](ParsingBuilder& b) {
         b.ArrayBegin();
         b.ObjectNext();
       },
       "internal error"},
      {"array next in an object",
       [](ParsingBuilder& b) {
         b.ObjectBegin();
         b.ArrayNext();
       },
       "internal error"},
      {"key character without a key",
       [](ParsingBuilder& b) {
         b.ObjectBegin();
         b.KeyStringChar(L'k');
       },
       "internal error"},
      {"string character without a string", [](ParsingBuilder& b) { b.ValueStringChar(L'x'); },
       "internal error"},
      {"character above U+10FFFF",
       [](ParsingBuilder& b) {
         b.ValueStringBegin();
         b.ValueStringChar(0x110000);
       },
       "illegal UTF-32 character"},
      {"syntax error", [](ParsingBuilder& b) { b.SyntaxError(JSON::ParseError_ColonExpected); },
       "colon separator expected"},
  };
  for (const Case& c : cases) {
    Value root;
    ParsingBuilder builder(&root);
    std::string thrown;
    try {
      c.calls(builder);
    } catch (const JSON::Exception& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, c.text) << c.what;
    // The misuse may have left open containers and a half-built root. Reset has to clear both, or
    // the following document would fail with "value already assigned".
    builder.Reset();
    Parser parser(&builder);
    // Goes character by character through the same builder, and an exception here would fail the
    // test, so a clean pass shows that no state was left over.
    for (wchar_t ch : std::wstring(L"{\"a\":[1]}"))
      EXPECT_TRUE(parser.Parse(static_cast<unsigned int>(ch))) << c.what;
    EXPECT_TRUE(parser.IsFinalState()) << c.what;
    EXPECT_EQ(root.GetString(), L"{\"a\":[1]}") << c.what;
  }
}

TEST(JsonParser, ErrorIsReportedOnceAndSticks) {
  Parser parser(nullptr);
  EXPECT_FALSE(parser.Parse(std::wstring(L"[1,]"), false));
  EXPECT_TRUE(parser.IsError());
  // The character would be fine in a fresh parser, but after an error each call returns false and
  // the first code stays until Reset.
  EXPECT_FALSE(parser.Parse(L'1'));
  EXPECT_FALSE(parser.ParseEndStream());
  EXPECT_EQ(parser.GetLastError(), JSON::ParseError_ValueExpected);
  parser.Reset();
  EXPECT_FALSE(parser.IsError());
  EXPECT_TRUE(parser.Parse(std::wstring(L"[1]"), true));
}

TEST(JsonParser, Nesting) {
  Value v;
  // Exactly 512 levels are accepted; one more is refused, as the error table shows.
  EXPECT_TRUE(Value::Parse(std::wstring(512, L'[') + std::wstring(512, L']'), v));
  std::wstring objects;
  // Objects count toward the same limit as arrays: 512 nested members pass and are written back
  // unchanged.
  for (int i = 0; i < 512; ++i) objects += L"{\"k\":";
  objects += L"1" + std::wstring(512, L'}');
  EXPECT_TRUE(Value::Parse(objects, v));
  EXPECT_EQ(v.GetString(), objects);

  // A million nested brackets: refused at the limit, nothing deeper is built.
  const std::wstring hostile(1000000, L'[');
  EXPECT_FALSE(Value::Parse(hostile, v));
  EXPECT_EQ(BulkError(hostile), JSON::ParseError_NestingTooDeep);
  std::wstring mixed;
  // Each repetition opens two levels, so 256 repetitions reach 512 and the next brace is refused.
  // Objects and arrays share one depth count.
  for (int i = 0; i < 500000; ++i) mixed += L"{\"a\":[";
  EXPECT_FALSE(Value::Parse(mixed, v));
}

TEST(JsonParser, StructureAndTextBoundaries) {
  Value v;
  EXPECT_TRUE(Value::Parse(std::wstring(L"\uFEFF{\"a\":1}"), v));
  EXPECT_EQ(v.GetString(), L"{\"a\":1}");
  EXPECT_TRUE(Value::Parse(std::wstring(L" \r\n\t[ 1 , { \"k\" : \"v\" } , [ ] , { } ] \n"), v));
  EXPECT_EQ(v.GetString(), L"[1,{\"k\":\"v\"},[],{}]");
  // Nothing after a complete value is looked at.
  EXPECT_TRUE(Value::Parse(std::wstring(L"{}x"), v));
  EXPECT_EQ(v.GetString(), L"{}");
  // The text ends at its first U+0000.
  EXPECT_TRUE(Value::Parse(std::wstring(L"12\0xyz", 6), v));
  EXPECT_EQ(v.GetString(), L"12");

  // A top-level number needs the end of the text to be complete.
  Value root;
  ParsingBuilder builder(&root);
  Parser parser(&builder);
  // Passing false leaves the text open, so 12 might still grow into 123. Nothing is handed to the
  // builder yet, and the root stays undefined until the end is announced.
  EXPECT_TRUE(parser.Parse(std::wstring(L"12"), false));
  EXPECT_FALSE(parser.IsFinalState());
  EXPECT_EQ(root.Type(), JSON::ObjectType_Undefined);
  EXPECT_TRUE(parser.ParseEndStream());
  EXPECT_TRUE(parser.IsFinalState());
  EXPECT_EQ(root.GetString(), L"12");
  // Whitespace after a complete value is fine, anything else is not.
  EXPECT_TRUE(parser.Parse(L' '));
  EXPECT_THROW(parser.Parse(L'x'), JSON::Exception);  // the builder turns the error into its text
  EXPECT_EQ(parser.GetLastError(), JSON::ParseError_InvalidEndStreamChars);

  // Reset also resets the builder and its root.
  parser.Reset();
  // The root belongs to the test, yet resetting the parser passes through the builder and empties
  // it, which makes room for the next document.
  EXPECT_EQ(root.Type(), JSON::ObjectType_Undefined);
  EXPECT_TRUE(parser.Parse(std::wstring(L"[true,false,null]"), true));
  EXPECT_EQ(root.GetString(), L"[true,false,null]");
}

// Doubles are the correctly rounded value of their decimal text.
TEST(JsonParser, NumbersAreExact) {
  struct Case {
    const wchar_t* text;
    JSON::ObjectType_t kind;
    double value;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles: it rounds to the even ...992, and
  // one more digit far to the right lifts it to ...994. A sign among the exponent digits is
  // accepted and applies to the whole exponent, so 1e5-3 is 1e-53. A fraction or an exponent makes
  // a Double, so -0 is an Int and -0.0 a negative zero.
  const Case cases[] = {
      {L"0.3", JSON::ObjectType_Double, 0.3},
      {L"0.1", JSON::ObjectType_Double, 0.1},
      {L"123.456", JSON::ObjectType_Double, 123.456},
      {L"0.0001", JSON::ObjectType_Double, 0.0001},
      {L"1.0", JSON::ObjectType_Double, 1.0},
      {L"1e0", JSON::ObjectType_Double, 1.0},
      {L"1E2", JSON::ObjectType_Double, 100.0},
      {L"1e+5", JSON::ObjectType_Double, 100000.0},
      {L"1e5-3", JSON::ObjectType_Double, 1e-53},
      {L"-0.0", JSON::ObjectType_Double, -0.0},
      {L"-2.5e-3", JSON::ObjectType_Double, -0.0025},
      {L"0.30000000000000004", JSON::ObjectType_Double, 0.30000000000000004},
      {L"1.7976931348623157e308", JSON::ObjectType_Double, 1.7976931348623157e308},
      {L"5e-324", JSON::ObjectType_Double, 5e-324},
      {L"2.2250738585072011e-308", JSON::ObjectType_Double, 2.2250738585072011e-308},
      {L"9007199254740993.0", JSON::ObjectType_Double, 9007199254740992.0},
      {L"9007199254740993.000000000000000001", JSON::ObjectType_Double, 9007199254740994.0},
      {L"0.000000000000000000000000000001", JSON::ObjectType_Double, 1e-30},
      {L"1e400", JSON::ObjectType_Double, std::numeric_limits<double>::infinity()},
      {L"-1e400", JSON::ObjectType_Double, -std::numeric_limits<double>::infinity()},
      {L"1e-400", JSON::ObjectType_Double, 0.0},
      {L"1e9223372036854775807", JSON::ObjectType_Double, std::numeric_limits<double>::infinity()},
      {L"0.1e-9223372036854775807", JSON::ObjectType_Double, 0.0},
      {L"0.0000001e9223372036854775807", JSON::ObjectType_Double,
       std::numeric_limits<double>::infinity()},
      {L"0", JSON::ObjectType_Int, 0},
      {L"-0", JSON::ObjectType_Int, 0},
      {L"1", JSON::ObjectType_Int, 1},
      {L"-9223372036854775808", JSON::ObjectType_Int, 0},
  };
  for (const Case& c : cases) {
    Value v;
    const std::string shown(c.text, c.text + std::wcslen(c.text));
    ASSERT_TRUE(Value::Parse(std::wstring(c.text), v)) << shown;
    EXPECT_EQ(v.Type(), c.kind) << shown;
    // For integers only the kind is checked here and the value column is ignored; the smallest
    // integer is read separately below.
    if (c.kind != JSON::ObjectType_Double) continue;
    const double got = static_cast<double>(v);
    // A byte comparison notices a lost sign on -0.0.
    EXPECT_EQ(std::memcmp(&got, &c.value, sizeof got), 0) << shown << " read as " << got;
  }
  Value v;
  ASSERT_TRUE(Value::Parse(std::wstring(L"-9223372036854775808"), v));
  EXPECT_EQ(static_cast<long long>(v), std::numeric_limits<long long>::min());
}

// An unsigned 64-bit field takes its whole range from a text and back: a
// number from 2^63 up reads as that unsigned number (at once and character
// by character), is written back as it was read, and is refused by every
// signed read that cannot hold it; 2^64 and more stays an overflow.
TEST(JsonParser, IntegersTakeTheWholeUnsigned64BitRange) {
  // Bits is the expected unsigned reading. For -1 that is 2^64 - 1, so two texts can share the
  // same bits and only fitsSigned tells them apart: 9223372036854775808 and its negative both give
  // 2^63.
  struct Case {
    const wchar_t* text;
    unsigned long long bits;
    bool fitsSigned;  // as a long long
  };
  const Case cases[] = {
      {L"9223372036854775807", 9223372036854775807ULL, true},
      {L"9223372036854775808", 9223372036854775808ULL, false},
      {L"13835058055282163712", 0xC000000000000000ULL, false},
      {L"18446744073709551615", 18446744073709551615ULL, false},
      {L"-9223372036854775808", 9223372036854775808ULL, true},
      {L"-1", 18446744073709551615ULL, true},
  };
  for (const Case& c : cases) {
    const std::string shown(c.text, c.text + std::wcslen(c.text));
    Value v;
    ASSERT_TRUE(Value::Parse(L"{\"gpo\":" + std::wstring(c.text) + L"}", v)) << shown;
    const PerCharResult single = FeedPerChar(L"{\"gpo\":" + std::wstring(c.text) + L"}");
    ASSERT_TRUE(single.ok) << shown;
    EXPECT_EQ(single.tree, v.GetString()) << shown;
    EXPECT_EQ(v.GetString(), L"{\"gpo\":" + std::wstring(c.text) + L"}") << shown;
    const Value& gpo = v[L"gpo"];
    EXPECT_EQ(gpo.Type(), JSON::ObjectType_Int) << shown;
    EXPECT_EQ(static_cast<unsigned long long>(gpo), c.bits) << shown;
    EXPECT_EQ(v.TryGet<unsigned long long>(L"gpo", 7), c.bits) << shown;
    // TryGet returns its default when the number does not fit, and no row holds 7, so getting 7
    // back means a refusal.
    EXPECT_EQ(v.TryGet<long long>(L"gpo", 7) != 7, c.fitsSigned) << shown;
    if (c.fitsSigned) {
      EXPECT_EQ(static_cast<long long>(gpo), static_cast<long long>(c.bits)) << shown;
    } else {
      EXPECT_THROW((void)static_cast<long long>(gpo), JSON::Exception) << shown;
      EXPECT_EQ(v.TryGet<int>(L"gpo", 7), 7) << shown;
      EXPECT_THROW((void)static_cast<int>(gpo), JSON::Exception) << shown;
      EXPECT_THROW((void)static_cast<unsigned int>(gpo), JSON::Exception) << shown;
      // The conversion must use the unsigned value; taken as signed, 2^64 - 1 would turn into
      // -1.0.
      EXPECT_EQ(static_cast<double>(gpo), static_cast<double>(c.bits)) << shown;
    }
    // Assigned as the number it is, it is written the same way.
    Value assigned;
    // The type assigned decides how the number is written, so a negative text has to be stored as
    // signed. The same bits stored unsigned would print -1 as 18446744073709551615.
    if (c.text[0] == L'-')
      assigned[L"gpo"] = static_cast<long long>(c.bits);
    else
      assigned[L"gpo"] = c.bits;
    EXPECT_EQ(assigned.GetString(), v.GetString()) << shown;
    // A copy must carry over whether the number is unsigned, or large values would print as
    // negative.
    Value copy = assigned;
    EXPECT_EQ(copy.GetString(), v.GetString()) << shown;
  }
  // The first and last lie one step outside the range, above 2^64 - 1 and below -2^63.
  for (const wchar_t* text :
       {L"18446744073709551616", L"99999999999999999999", L"-9223372036854775809"}) {
    const std::string shown(text, text + std::wcslen(text));
    Value v;
    EXPECT_FALSE(Value::Parse(std::wstring(text), v)) << shown;
    EXPECT_EQ(BulkError(text), JSON::ParseError_IntegerOverflow) << shown;
    EXPECT_EQ(FeedPerChar(text).error, JSON::ParseError_IntegerOverflow) << shown;
  }
  // A value that was unsigned takes a signed number again as one.
  Value v;
  // The order matters: the unsigned number comes first, so that a leftover unsigned flag would
  // show in the text of -1.
  v = 18446744073709551615ULL;
  v = -1LL;
  EXPECT_EQ(v.GetString(), L"-1");
  EXPECT_EQ(static_cast<long long>(v), -1);
}

// Random decimal texts against the C library's correctly rounded reading.
TEST(JsonParser, RandomNumbersMatchStrtod) {
  std::mt19937_64 rng(12345);
  // With leadingNonZero a first digit of 0 becomes 1, because JSON allows no leading zeros.
  auto digits = [&](int count, bool leadingNonZero) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      const int d = static_cast<int>(rng() % 10);
      s += static_cast<char>('0' + ((i == 0 && leadingNonZero && d == 0) ? 1 : d));
    }
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text = (rng() % 2) ? "-" : "";
    // At most 18 digits, so the integer part stays within 64 bits and each generated text must be
    // accepted.
    const int intDigits = static_cast<int>(rng() % 19);
    text += intDigits == 0 ? "0" : digits(intDigits, true);
    // Now and then more fraction digits than 64 bits hold.
    const int fracDigits = static_cast<int>(rng() % (i % 8 == 0 ? 60 : 19));
    // A zero integer part always gets a fraction. A bare -0 would read as the integer 0, while
    // strtod gives -0.0, and the byte comparison would fail.
    if (fracDigits != 0 || intDigits == 0) text += "." + digits(std::max(fracDigits, 1), false);
    // Exponents up to 329 either way pass both ends of the double range, so infinities, subnormals
    // and zeros are compared too.
    if (rng() % 3 == 0)
      text += "e" + std::string((rng() % 2) ? "-" : "+") + std::to_string(rng() % 330);
    if (i % 1000 == 0) {
      // Doubles as our writer prints them.
      const double d =
          std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 2000) - 1100);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      text = buf;
      // %.17g prints a whole number without a point; adding .0 makes it read as a Double.
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
    }
    Value v;
    ASSERT_TRUE(Value::Parse(text, v)) << text;
    const double expected = std::strtod(text.c_str(), nullptr);
    // Digits without point or exponent are read as an Int and go through long long, so both kinds
    // end as a double for the comparison.
    const double got = v.Type() == JSON::ObjectType_Int
                           ? static_cast<double>(static_cast<long long>(v))
                           : static_cast<double>(v);
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " read as " << got;
  }
}

// The decimal digits of 5^n.
std::string PowerOfFive(int n) {
  std::string digits = "1";  // least significant first, as values 0-9
  // Replaces the character '1' by the value 1, since the loop calculates with digit values and
  // characters are made only at the end.
  digits[0] = 1;
  for (int i = 0; i < n; ++i) {
    int carry = 0;
    // Long multiplication by 5, lowest digit first. The carry never exceeds 4, as 9 * 5 + 4 = 49,
    // so one extra digit is enough. From 25, stored as 5 2, the steps give 25 and then 12, storing
    // 5 2 1, which reversed reads 125.
    for (char& d : digits) {
      const int v = d * 5 + carry;
      d = static_cast<char>(v % 10);
      carry = v / 10;
    }
    if (carry != 0) digits.push_back(static_cast<char>(carry));
  }
  std::string text(digits.rbegin(), digits.rend());
  for (char& c : text) c = static_cast<char>('0' + c);
  return text;
}

// Fractions with more digits than 64 bits hold are valid JSON: they read as
// the correctly rounded double, also where digits far beyond the first
// twenty decide the rounding; integers beyond 64 bits stay an error.
TEST(JsonParser, LongFractionsAreCorrectlyRounded) {
  // 2^-1075, half the smallest subnormal: 1075 fraction digits.
  const std::string five = PowerOfFive(1075);
  // 2^-1075 equals 5^1075 / 10^1075, so the digits of 5^1075 are padded with zeros to 1075 places.
  // Being an exact tie, it rounds to the even neighbour, zero; any further nonzero digit tips it
  // to the smallest subnormal.
  const std::string halfTiny = "0." + std::string(1075 - five.size(), '0') + five;
  // 1 + 2^-53, halfway between 1 and the next double.
  const std::string halfAboveOne = "1.00000000000000011102230246251565404236316680908203125";
  // Most rows sit on or next to a tie, some with 900 zeros before the deciding digit. A reader
  // that stops after a fixed number of digits would round those down.
  const std::string texts[] = {
      "0.12345678901234567890",
      "3.14159265358979323846",
      "-0.12345678901234567890123e5",
      "0.000000000000000000001234567890123456789012345678901234567890e-3",
      "123456789.123456789012345678901234567890",
      "9007199254740993.0000000000000000000000000000001",
      "9007199254740993." + std::string(900, '0'),
      "9007199254740993." + std::string(900, '0') + "1",
      halfAboveOne,
      halfAboveOne + std::string(900, '0') + "1",
      halfTiny,
      halfTiny + "1",
      halfTiny + std::string(900, '0') + "1",
      "-" + halfTiny + std::string(900, '0') + "1e1",
      "0." + std::string(2000, '9'),
      "1." + std::string(2000, '3') + "e-310",
  };
  for (const std::string& text : texts) {
    const std::string shown = text.size() > 60 ? text.substr(0, 60) + "..." : text;
    const double expected = std::strtod(text.c_str(), nullptr);
    // Alone, the number ends with the text; in brackets, it ends at the next character. Both
    // endings must give the same double.
    for (const std::string& whole : {text, "[" + text + "]"}) {
      Value v;
      ASSERT_TRUE(Value::Parse(whole, v)) << shown;
      const double got = static_cast<double>(whole[0] == '[' ? v[0] : v);
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << shown << " read as " << got;
      // Fed one character at a time, the digits arrive in many pieces.
      const PerCharResult r = FeedPerChar(std::wstring(whole.begin(), whole.end()));
      ASSERT_TRUE(r.ok) << shown;
      Value number;
      // The per-character result is available only as text, so the expected double goes through
      // the same writer before comparing.
      number = expected;
      const std::wstring one = number.GetString();
      EXPECT_EQ(r.tree, whole[0] == '[' ? L"[" + one + L"]" : one) << shown;
    }
  }
  // Only fraction digits may run on without limit; an integer part of 21 digits is refused even
  // with a fraction after it.
  EXPECT_EQ(BulkError(L"123456789012345678901.5"), JSON::ParseError_IntegerOverflow);
}

TEST(JsonParser, StringsAndEscapes) {
  struct Case {
    std::wstring json;
    std::wstring text;
  };
  const Case cases[] = {
      {L"\"\\\"\\/\\\\\"", L"\"/\\"},
      {L"\"\\b\\f\\n\\r\\t\"", L"\b\f\n\r\t"},
      {L"\"\\u0041\\u00e9\\u0416\"", L"A\u00E9\u0416"},
      {L"\"\\u0000\"", std::wstring(1, L'\0')},
      {L"\"Привет, мир\"", L"Привет, мир"},
      {L"\"\U0001F600\"", L"\U0001F600"},
      // Surrogate escapes: a pair is one character, a lone one U+FFFD.
      {L"\"\\uD83D\\uDE00\"", L"\U0001F600"},
      {L"\"\\ud83d\\ude00x\"", L"\U0001F600x"},
      {L"\"\\uD83D\"", L"\uFFFD"},
      {L"\"\\uDE00\"", L"\uFFFD"},
      {L"\"\\uD83Dx\"", L"\uFFFDx"},
      {L"\"\\uD83D\\n\"", L"\uFFFD\n"},
      {L"\"\\uD83D\\u0041\"", L"\uFFFDA"},
      {L"\"\\uD83D\\uD83D\\uDE00\"", L"\uFFFD\U0001F600"},
      {L"\"\\uDE00\\uD83D\"", L"\uFFFD\uFFFD"},
      {std::wstring(L"\"a") + static_cast<wchar_t>(0xD800) + L"b\"", L"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    const std::string shown(c.json.begin(), c.json.end());
    Value v;
    ASSERT_TRUE(Value::Parse(c.json, v)) << shown;
    EXPECT_EQ(static_cast<const std::wstring&>(v), c.text) << shown;
    // The same in a key, fed in one piece and character by character.
    const std::wstring object = L"{" + c.json + L":1}";
    ASSERT_TRUE(Value::Parse(object, v)) << shown;
    // The key is looked up by its decoded text, so escapes in keys must be resolved just as in
    // values.
    EXPECT_NE(v.Find(c.text), nullptr) << shown;
    EXPECT_EQ(FeedPerChar(object).tree, v.GetString()) << shown;
  }
  Value v;
  // The whole-text call answers false, while the character route lets the builder's exception
  // through, so its message can be checked.
  EXPECT_FALSE(Value::Parse(std::wstring(L"\"") + static_cast<wchar_t>(0x110000) + L"\"", v));
  EXPECT_EQ(FeedPerChar(std::wstring(L"[\"") + static_cast<wchar_t>(0x110000) + L"\"]").thrown,
            "illegal UTF-32 character");
}

TEST(JsonParser, Utf8Input) {
  Value v;
  EXPECT_TRUE(Value::Parse(std::string("{\"\xD0\x98\xD0\xBC\xD1\x8F\":\"\xF0\x9F\x98\x80\"}"), v));
  EXPECT_EQ(static_cast<const std::wstring&>(v[L"Имя"]), L"\U0001F600");
  // The three leading bytes are the UTF-8 byte-order mark and must not count as content.
  EXPECT_TRUE(Value::Parse(std::string("\xEF\xBB\xBF[1]"), v));
  EXPECT_EQ(v.GetString(), L"[1]");
  EXPECT_FALSE(Value::Parse(std::string(""), v));
}

// UTF-8 text is widened piece by piece; the result must be that of the
// whole text widened at once, malformed sequences included.
TEST(JsonParser, Utf8PiecesReadLikeTheWholeText) {
  std::mt19937 rng(3);
  // Several atoms are incomplete or malformed UTF-8. Whether such bytes go wrong depends on the
  // atom that follows, so random joins produce many kinds of damage. The null needs a sized
  // string, since a plain literal would be empty.
  const std::string atoms[] = {"{\"",
                               "\":",
                               "[",
                               "]",
                               "}",
                               ",",
                               "\"",
                               "1",
                               "-2.5e3",
                               "true",
                               " ",
                               "\\u0416",
                               "\xD0\x96",
                               "\xF0\x9F\x98\x80",
                               "\xE2\x82",
                               "\xC0\xAF",
                               "\xED\xA0\xBD",
                               "\xED\xA0\xBD\xED\xB8\x80",
                               "\x80",
                               "\xFF",
                               "\xEF\xBB\xBF",
                               std::string(1, '\0'),
                               "\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"",
                               "abc"};
  for (int i = 0; i < 4000; ++i) {
    std::string utf8;
    // Valid documents with long non-ASCII runs, and random soup.
    if (i % 2 == 0) {
      utf8 = "{\"k\":[\"";
      // Mixing characters of two and three bytes shifts the offsets from round to round, so a
      // character can straddle the end of a piece in many ways.
      for (int n = static_cast<int>(rng() % 300); n > 0; --n)
        utf8 += (rng() % 9 == 0) ? "\xE2\x82\xAC" : "\xD0\x96";
      utf8 += "\",1],\"z\":\"";
      utf8 += atoms[rng() % (sizeof(atoms) / sizeof(atoms[0]))];
      utf8 += "\"}";
    } else {
      for (int n = static_cast<int>(rng() % 200); n > 0; --n)
        utf8 += atoms[rng() % (sizeof(atoms) / sizeof(atoms[0]))];
    }
    Value pieces;
    Value whole;
    const bool okPieces = Value::Parse(utf8, pieces);
    // Widening the whole text at once gives the reference, since no character can be split there.
    const bool okWhole = Value::Parse(text::UTF8_UTF16(utf8), whole);
    ASSERT_EQ(okPieces, okWhole) << i;
    // Trees are compared only for accepted texts here; ExpectReadLikePerCharacter compares them
    // for refused texts as well.
    if (okWhole) {
      ASSERT_EQ(pieces.GetString(), whole.GetString()) << i;
    }
  }
}

// A whole text is read straight into the tree where it can be; the result,
// refusals and partial trees included, must be what feeding the widened
// text one character at a time gives.
void ExpectReadLikePerCharacter(const std::string& utf8, const std::string& shown) {
  const std::wstring wide = text::UTF8_UTF16(utf8);
  // This result is the reference for both whole-text calls below, in success and in the tree left
  // behind.
  const PerCharResult single = FeedPerChar(wide);
  Value fromUtf8;
  ASSERT_EQ(Value::Parse(utf8, fromUtf8), single.ok) << shown;
  ASSERT_EQ(TreeText(fromUtf8), single.tree) << shown;
  Value fromWide;
  ASSERT_EQ(Value::Parse(wide, fromWide), single.ok) << shown;
  ASSERT_EQ(TreeText(fromWide), single.tree) << shown;
}

TEST(JsonParser, WholeTextsReadLikePerCharacter) {
  const std::string deep(512, '[');
  // Texts with a null are built with an explicit length, otherwise they would end at it. In the
  // last rows 512 levels must pass, while 513 must be refused with the same partial tree on both
  // routes.
  const std::string cases[] = {
      "{\"b\":1,\"a\":[true,false,null,\"x\"],\"c\":{},\"d\":[]}",
      "  \n[ 1 , {\"k\" : \"v\" } ]\t",
      "{\"z\":1,\"a\":2,\"z\":3}",
      // Numbers, with signs among the exponent digits.
      "[1E+2,-0,-0.0,0.1e-2,1e5-3,1e+-5,9223372036854775807,-9223372036854775808]",
      "1e5-3",
      "12",
      "12 x",
      "9223372036854775808",
      "[0.000000000000000000000000000001,0.1234567890123456789]",
      "01",
      "-",
      "[1.]",
      "1.5e",
      "[1,]",
      "{\"a\":1,}",
      "[1}",
      "{\"a\":1]",
      // What follows a complete value; U+0000 ends the text.
      "truex",
      "[truex]",
      "\"a\"x",
      "{}x",
      std::string("12\0x", 4),
      std::string("[1]\0", 4),
      std::string("\0", 1),
      std::string("[1\0]", 4),
      // UTF-8: cut off, malformed, encoded surrogates, byte-order marks.
      "12\xD0",
      "\"\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      "\"\xED\xA0\xBD\xED\xB8\x80\"",
      "\"\xED\xA0\xBD\"",
      "\"\xC0\xAF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE2\x82\"",
      "[\"\xE2\x82",
      "\xEF\xBB\xBF{}",
      " \xEF\xBB\xBF{}",
      "[\"\xEF\xBB\xBF\"]",
      // Escapes and surrogate escapes.
      "\"\\uD83D\\uDE00\"",
      "\"\\uD83D\"",
      "\"\\uDE00\\uD83D\"",
      "\"\\uD83D\\n\"",
      "\"\\uD83D\\u0041\"",
      "\"\\uD83D\\uD83D\\uDE00\"",
      "\"\\uD83D\\x\"",
      "\"\\uD83D\\",
      "\"\\u00e9\\/\\b\\f\\r\\t\\\\\"",
      "\"\\u12G4\"",
      "[\"\t\"]",
      "\"abc",
      // Nesting up to the limit and beyond.
      deep + std::string(512, ']'),
      "[" + deep + std::string(513, ']'),
  };
  // The nesting rows are over a thousand characters long, so messages show only the first 80.
  for (const std::string& c : cases) ExpectReadLikePerCharacter(c, c.substr(0, 80));
}

TEST(JsonParser, WholeUtf8TextsReadLikePerCharacter) {
  std::mt19937 rng(11);
  const std::string atoms[] = {"{\"",
                               "\":",
                               "[",
                               "]",
                               "}",
                               ",",
                               "\"",
                               "1",
                               "-2.5e3",
                               "e-",
                               "true",
                               " ",
                               "\\u0416",
                               "\\uD83D",
                               "\\uDE00",
                               "\xD0\x96",
                               "\xF0\x9F\x98\x80",
                               "\xE2\x82",
                               "\xC0\xAF",
                               "\xED\xA0\xBD",
                               "\x80",
                               "\xEF\xBB\xBF",
                               std::string(1, '\0'),
                               "ab",
                               "\\n"};
  const std::string seed =
      "{\"name\":\"\xD0\xA1\xD1\x82\",\"id\":42,\"g\":-3.5e-2,\"t\":[\"a\",\"b\\u0416\"],\"n\":"
      "null}";
  for (int i = 0; i < 3000; ++i) {
    std::string utf8 = seed;
    // Up to three edits. Zero is possible too, which keeps some rounds on the intact document.
    for (int e = static_cast<int>(rng() % 4); e > 0; --e) {
      // The position may equal the length, which is valid for an insert at the end; the erase and
      // overwrite branches skip that position.
      const std::size_t pos = rng() % (utf8.size() + 1);
      switch (rng() % 3) {
        case 0:
          utf8.insert(pos, atoms[rng() % (sizeof(atoms) / sizeof(atoms[0]))]);
          break;
        case 1:
          // Removes one to three bytes, which may cut a Cyrillic letter of two bytes in half.
          if (pos < utf8.size()) utf8.erase(pos, 1 + rng() % 3);
          break;
        default:
          // Any byte value can land here, including a null, which ends the text early.
          if (pos < utf8.size()) utf8[pos] = static_cast<char>(rng());
          break;
      }
    }
    ExpectReadLikePerCharacter(utf8, std::to_string(i));
  }
}

// The tree a text gives, also when the text is refused: what was complete
// before the failure stays, in key order, and members and items still
// waiting for their value are left out.
TEST(JsonParser, ResultingTrees) {
  struct Case {
    const wchar_t* text;
    bool ok;
    const wchar_t* tree;
  };
  // In the third repeated-key row z and a come twice: the first values 1 and 2 stay, 3 and 4 are
  // dropped, and the members are written in key order a, m, z. A refused text keeps its open
  // containers, so [1,[2, gives [1,[2]], but tru is no finished literal and its member k
  // disappears. An unclosed string keeps the characters read so far.
  const Case cases[] = {
      {L"[true,false,null]", true, L"[true,false,null]"},
      // Of a repeated key the first member stays.
      {L"{\"a\":1,\"a\":2}", true, L"{\"a\":1}"},
      {L"{\"a\":{\"x\":1},\"b\":0,\"a\":[1,{\"y\":2}]}", true, L"{\"a\":{\"x\":1},\"b\":0}"},
      {L"{\"z\":1,\"a\":2,\"z\":3,\"a\":4,\"m\":5}", true, L"{\"a\":2,\"m\":5,\"z\":1}"},
      // The builder's former placeholder name is an ordinary key.
      {L"{\"temporary_key\":1,\"b\":2}", true, L"{\"b\":2,\"temporary_key\":1}"},
      {L"{\"b\":2,\"temporary_key\":{\"temporary_key\":3}}", true,
       L"{\"b\":2,\"temporary_key\":{\"temporary_key\":3}}"},
      // Refused texts.
      {L"{\"b\":1,\"a\":[1,{\"z\":1,\"y\":2", false, L"{\"a\":[1,{\"y\":2,\"z\":1}],\"b\":1}"},
      {L"{\"b\":1,\"a\":", false, L"{\"b\":1}"},
      {L"{\"b\":1,\"a", false, L"{\"b\":1}"},
      {L"[1,[2,", false, L"[1,[2]]"},
      {L"[1,{\"k\":tru", false, L"[1,{}]"},
      {L"{\"s\":\"unterminated", false, L"{\"s\":\"unterminated\"}"},
  };
  for (const Case& c : cases) {
    Value v;
    const std::string shown(c.text, c.text + std::wcslen(c.text));
    // Refusal does not clear the output, so a caller that gets false may still find a partial tree
    // in v.
    EXPECT_EQ(Value::Parse(std::wstring(c.text), v), c.ok) << shown;
    EXPECT_EQ(v.GetString(), c.tree) << shown;
    // The builder fed one character at a time builds the same.
    const PerCharResult single = FeedPerChar(c.text);
    EXPECT_EQ(single.ok, c.ok) << shown;
    EXPECT_EQ(single.tree, c.tree) << shown;
  }
}

TEST(JsonParser, ParseFile) {
  ScopedTestEnvironment env;
  const std::string dir = ::testing::TempDir();
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    const wchar_t* tree;  // what out holds afterwards
  };
  // Two byte-order marks pass in a file, although the same text given directly to the parser is
  // refused. An empty file leaves the output as it was, whereas a broken document replaces it with
  // the part that was read.
  const Case cases[] = {
      {"plain.json", "{\"a\":[1,\"\xD0\x96\"]}", true, L"{\"a\":[1,\"\u0416\"]}"},
      {"bom.json", "\xEF\xBB\xBF[true]", true, L"[true]"},
      {"two_boms.json", "\xEF\xBB\xBF\xEF\xBB\xBF[false]", true, L"[false]"},
      {"empty.json", "", false, L"\"untouched\""},
      {"broken.json", "{\"a\":", false, L"{}"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "json_parse_file_" + c.name;
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, before ParseFile opens the path.
    std::ofstream(path, std::ios::binary) << c.bytes;
    Value v;
    // A known earlier value shows whether ParseFile touched its output at all.
    v = L"untouched";
    EXPECT_EQ(Value::ParseFile(text::UTF8_UTF16(path), v), c.ok) << c.name;
    EXPECT_EQ(v.GetString(), c.tree) << c.name;
    std::remove(path.c_str());
  }
  // Refused contents are reported only by the return value; the log stays empty until a file can't
  // be read.
  EXPECT_TRUE(env.Log().Texts().empty());

  // A file that cannot be read says so in the debug log.
  Value v;
  const std::wstring missing = text::UTF8_UTF16(dir) + L"json_parse_file_missing.json";
  EXPECT_FALSE(Value::ParseFile(missing, v));
  const std::vector<std::wstring> log = env.Log().Texts();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_NE(log[0].find(L"json_parse_file_missing.json"), std::wstring::npos)
      << text::UTF16_UTF8(log[0]);
}

// Reports reach the callback in document order.
TEST(JsonParser, CallbackSequence) {
  // Writes each callback as a short mark into one string, so a single comparison checks both the
  // kind and the order of the reports. Characters are added without spaces, which makes a string
  // read as one run between its angle brackets.
  struct Recorder : JSON::IParserCallback {
    std::wstring log;
    void Reset() override { log += L"R "; }
    void SyntaxError(JSON::ParseError_t code) override {
      // Error codes and literals are logged by their numeric enum value, so reordering those enums
      // would change the expected texts.
      log += L"E" + std::to_wstring(code) + L" ";
    }
    void ObjectBegin() override { log += L"{ "; }
    void ObjectNext() override { log += L"on "; }
    void ObjectEnd() override { log += L"} "; }
    void ArrayBegin() override { log += L"[ "; }
    void ArrayNext() override { log += L"an "; }
    void ArrayEnd() override { log += L"] "; }
    void KeyStringBegin() override { log += L"k<"; }
    void KeyStringChar(unsigned int c) override { log += static_cast<wchar_t>(c); }
    void KeyStringEnd() override { log += L"> "; }
    void ValueStringBegin() override { log += L"s<"; }
    void ValueStringChar(unsigned int c) override { log += static_cast<wchar_t>(c); }
    void ValueStringEnd() override { log += L"> "; }
    void ValueLiteral(JSON::LiteralValue_t l) override { log += L"L" + std::to_wstring(l) + L" "; }
    void ValueNumberInt(long long n) override { log += L"I" + std::to_wstring(n) + L" "; }
    void ValueNumberDbl(double d) override { log += L"D" + std::to_wstring(d) + L" "; }
  } recorder;
  auto parser = JSON::CreateParser(&recorder);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->GetCallback(), &recorder);
  for (wchar_t c : std::wstring(L"[1,{\"ab\":\"c\\n\",\"d\":2.5},true]"))
    parser->Parse(static_cast<unsigned int>(c));
  EXPECT_TRUE(parser->IsFinalState());
  // The marks on and an stand for the commas between members and items. The escape \n arrives as
  // one decoded character, and the final true is reported as L3.
  EXPECT_EQ(recorder.log, L"[ I1 an { k<ab> s<c\n> on k<d> D2.500000 } an L3 ] ");
  parser->Reset();
  // Cleared after the parser's Reset, because that also resets the callback and logs an R.
  recorder.log.clear();
  for (wchar_t c : std::wstring(L"[1}")) parser->Parse(static_cast<unsigned int>(c));
  // The number ends only when the brace arrives, so I1 is reported before the error. The recorder
  // doesn't throw, so the parser carries on to return false normally.
  EXPECT_EQ(recorder.log, L"[ I1 E3 ");
}

// The whole-text path takes runs of characters at once; feeding the same text
// one character at a time must give the same result.
TEST(JsonParser, BulkAndPerCharacterFeedingAgree) {
  const std::wstring seeds[] = {
      L"{\"name\":\"Станция "
      L"1\",\"id\":42,\"gain\":-3.5e-2,\"on\":true,\"tags\":[\"a\",\"b\\u0416\\/\"],\"n\":null}",
      L"[0,-0,1.25,1e5,-7E-3,[[],{}],{\"k\":{\"k\":[1,2,3]}},\"\\uD83D\\uDE00\",\"\\\\\\\"\"]",
      L"  {\"a\" : [ 1 , 2 ] , \"b\" : { } }  ",
  };
  std::mt19937 rng(7);
  // Mostly characters with a meaning in JSON, so an edit tends to change the structure and not
  // just a letter in a string. The index below leaves out the closing null.
  const wchar_t noise[] = L"{}[]\",:\\ 0123456789.eE+-tfnulrsaxu\uFEFF\u0416";
  for (const std::wstring& seed : seeds) {
    for (int i = 0; i < 3000; ++i) {
      std::wstring text = seed;
      const int edits = static_cast<int>(rng() % 4);
      // Erasing can empty the text, and a remainder by zero length is undefined, hence the check
      // before each edit.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t pos = rng() % text.size();
        const wchar_t c = noise[rng() % (sizeof(noise) / sizeof(noise[0]) - 1)];
        switch (rng() % 3) {
          case 0:
            text[pos] = c;
            break;
          case 1:
            text.insert(pos, 1, c);
            break;
          default:
            text.erase(pos, 1);
            break;
        }
      }
      // One round in four is cut at a random point, possibly to nothing, to reach the errors for
      // unfinished texts.
      if (rng() % 4 == 0) text.resize(rng() % (text.size() + 1));
      Value bulk;
      bool ok = false;
      JSON::ParseError_t error;
      {
        ParsingBuilder builder(&bulk);
        Parser parser(&builder);
        // No try is needed: the whole-text call reports a refusal by returning false even with a
        // builder attached, unlike the character route.
        ok = parser.Parse(text, true);
        error = parser.GetLastError();
      }
      const PerCharResult single = FeedPerChar(text);
      const std::string shown(text.begin(), text.end());
      ASSERT_EQ(ok, single.ok) << shown;
      // The error codes must match too, not only success, so both routes have to stop for the same
      // reason.
      ASSERT_EQ(error, single.error) << shown;
      std::wstring tree;
      try {
        tree = bulk.GetString();
      } catch (const JSON::Exception&) {
        // Must be the same text that TreeText returns, since the other tree was made by it.
        tree = L"<undefined inside>";
      }
      ASSERT_EQ(tree, single.tree) << shown;
    }
  }
}

}  // namespace
