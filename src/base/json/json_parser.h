#pragma once
// JSON text reader: a table-driven state machine fed one wide character at a
// time (or a whole text at once), reporting what it recognises through
// IParserCallback; ParsingBuilder turns those reports into a JSON::Value.
// Nesting is tracked on a bounded explicit stack, never by recursion.
//
// Thread contract: owner thread (one parser and its builder per thread at a time).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/json_scratch.h"
#include "base/json/json_value.h"

namespace Parse {

class IGenericCharParser {
 public:
  virtual ~IGenericCharParser() = default;
  virtual void Reset() = 0;
  virtual bool Parse(unsigned int ch) = 0;
  virtual bool ParseEndStream() = 0;
  virtual bool IsError() const = 0;
  virtual bool IsFinalState() const = 0;
};

}  // namespace Parse

namespace JSON {

enum ParseError_t : std::int32_t {
  ParseError_None = 0,
  ParseError_ValueExpected = 1,
  ParseError_InvalidEndStreamChars = 2,
  ParseError_SquareBracketsMismatch = 3,
  ParseError_CommaOrRightBracketExpected = 4,
  ParseError_CurlyBracesMismatch = 5,
  ParseError_KeyStringExpected = 6,
  ParseError_ColonExpected = 7,
  ParseError_CommaOrRightBraceExpected = 8,
  ParseError_InvalidStringChar = 9,
  ParseError_InvalidEscape = 10,
  ParseError_DigitExpected = 11,
  ParseError_IntegerOverflow = 12,
  ParseError_FractionOverflow = 13,
  ParseError_ExponentOverflow = 14,
  ParseError_NumberSyntax = 15,
  ParseError_InvalidComma = 16,
  ParseError_LiteralChar = 17,
  ParseError_ExtraBrace = 18,
  ParseError_UnclosedString = 19,
  ParseError_UnclosedBrace = 20,
  ParseError_NestingTooDeep = 21,
};

// The text of a parse error ("unidentified parser error" for unknown codes).
const char* ParseErrorText(ParseError_t code) noexcept;

// Bounds of the number accumulators.
inline constexpr unsigned long long max64val = 9223372036854775807ULL;
inline constexpr unsigned long long max64val_divby10 = 922337203685477580ULL;

// Deepest nesting of arrays and objects a text may have.
inline constexpr unsigned kMaxNestingDepth = 512;

namespace detail {

// The fraction digits of a number that follow those its 64-bit accumulator
// holds. The first ones are kept as text; of the rest only whether one was
// not zero is kept. That decides a correctly rounded double: no more than the
// first 768 significant digits and the fact of a non-zero rest ever can.
struct FractionTail {
  static constexpr std::uint32_t kKept = 800;

  void Clear() noexcept {
    count = 0;
    nonZeroDropped = false;
  }
  void Add(std::uint32_t digit) noexcept {
    if (count < kKept)
      digits[count] = static_cast<char>('0' + digit);
    else if (digit != 0)
      nonZeroDropped = true;
    if (count != UINT32_MAX) ++count;
  }
  std::uint32_t Kept() const noexcept { return count < kKept ? count : kKept; }

  char digits[kKept];
  std::uint32_t count = 0;  // digits after the accumulator's, kept or not
  bool nonZeroDropped = false;
};

}  // namespace detail

class IParserCallback {
 public:
  virtual ~IParserCallback() = default;
  virtual void Reset() = 0;
  virtual void SyntaxError(ParseError_t code) = 0;
  virtual void ObjectBegin() = 0;
  virtual void ObjectNext() = 0;
  virtual void ObjectEnd() = 0;
  virtual void ArrayBegin() = 0;
  virtual void ArrayNext() = 0;
  virtual void ArrayEnd() = 0;
  virtual void KeyStringBegin() = 0;
  virtual void KeyStringChar(unsigned int ch) = 0;
  virtual void KeyStringEnd() = 0;
  virtual void ValueStringBegin() = 0;
  virtual void ValueStringChar(unsigned int ch) = 0;
  virtual void ValueStringEnd() = 0;
  virtual void ValueLiteral(LiteralValue_t literal) = 0;
  virtual void ValueNumberInt(long long value) = 0;
  // An integer from 2^63 up; by default handed on bit for bit.
  virtual void ValueNumberUInt(unsigned long long value);
  virtual void ValueNumberDbl(double value) = 0;
  // A run of plain characters of a key or string value (no surrogates, none
  // above U+10FFFF). By default they are handed on one at a time.
  virtual void KeyStringChars(const wchar_t* chars, std::size_t count);
  virtual void ValueStringChars(const wchar_t* chars, std::size_t count);
};

class IParser : public Parse::IGenericCharParser {
 public:
  virtual void SetCallback(IParserCallback* callback) = 0;
  virtual IParserCallback* GetCallback() const = 0;
  virtual ParseError_t GetLastError() const = 0;
};

class Parser : public IParser {
 public:
  enum CharacterClass : std::uint8_t {
    Class_End = 0,
    Class_Control = 1,
    Class_Tab = 2,
    Class_LineFeed = 3,
    Class_CarriageReturn = 4,
    Class_Space = 5,
    Class_Quote = 6,
    Class_Colon = 7,
    Class_Solidus = 8,
    Class_Backslash = 9,
    Class_Comma = 10,
    Class_FullStop = 11,
    Class_Plus = 12,
    Class_Minus = 13,
    Class_LeftBracket = 14,
    Class_RightBracket = 15,
    Class_LeftBrace = 16,
    Class_RightBrace = 17,
    Class_Zero = 18,
    Class_Digit = 19,
    Class_HexUpper = 20,
    Class_HexLower = 21,
    Class_Letter = 22,
    Class_Other = 23,
    Class_NonAscii = 24,
  };
  enum ParserNestingType : std::uint8_t { Nesting_Object = 1, Nesting_Array = 2 };
  struct ParserNestingState {
    ParserNestingType type;
    std::uint32_t count;  // values completed so far, saturating
  };

  static const std::uint8_t _CharClassTable[128];

  explicit Parser(IParserCallback* callback);

  void Reset() override;
  bool Parse(unsigned int ch) override;
  bool ParseEndStream() override;
  bool IsError() const override { return _error; }
  bool IsFinalState() const override { return _final && !_error; }
  void SetCallback(IParserCallback* callback) override;
  IParserCallback* GetCallback() const override { return _callback; }
  ParseError_t GetLastError() const override { return _lastError; }

  // Feeds the text up to its first U+0000. False at the first error; true as
  // soon as a complete value has been read (the rest is not looked at). When
  // the text runs out first: true, or with endStream the end of the text is
  // fed and the result tells whether the value was complete. Exceptions
  // thrown by the callback give false.
  bool Parse(const std::wstring& text, bool endStream);
  // The same over exactly length characters (a U+0000 among them is fed as
  // the end of the text).
  bool Parse(const wchar_t* text, std::size_t length, bool endStream);
  // The same for UTF-8 text, read as text::UTF8_UTF16 widens it; the text is
  // widened in small pieces instead of as a whole.
  bool ParseUtf8(std::string_view utf8, bool endStream);

 private:
  using Step = const wchar_t* (Parser::*)(const wchar_t* p, const wchar_t* end);

  static CharacterClass _Class(wchar_t ch) noexcept {
    const auto u = static_cast<std::uint32_t>(ch);
    return u < 128 ? static_cast<CharacterClass>(_CharClassTable[u]) : Class_NonAscii;
  }

  void _ResetState() noexcept;
  template <class Text>
  bool _ReadWhole(Text text);
  const wchar_t* _Run(const wchar_t* p, const wchar_t* end);

  const wchar_t* ParseStep_ExpectBomChar(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_ExpectValue(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_ArrayExpectValue(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_ObjectExpectKey(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_ObjectExpectKeySeparator(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_ObjectExpectValueSeparator(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_ArrayExpectValueSeparator(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_StringNextChar(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_StringEscapeChar(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_StringEscapeDigits(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_StringLowSurrogateBackslash(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_StringLowSurrogateU(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_Literal_true(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_Literal_false(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_Literal_null(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_NumberExpectIntDigit(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_NumberExpectDot(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_NumberRemIntDigits(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_NumberFracDigits(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_NumberExpoDigits(const wchar_t* p, const wchar_t* end);
  const wchar_t* ParseStep_FinalState(const wchar_t* p, const wchar_t* end);

  const wchar_t* _ValueStart(const wchar_t* p, const wchar_t* end, bool inArray);
  const wchar_t* _Literal(const wchar_t* p, const wchar_t* end, const char* letters,
                          LiteralValue_t literal);
  const wchar_t* _NumberTerminator(const wchar_t* p, CharacterClass cls);
  const wchar_t* _NumberEnd(const wchar_t* p);
  const wchar_t* _Digits(const wchar_t* p, const wchar_t* end, unsigned long long& value,
                         unsigned long long limit, std::uint32_t* count, ParseError_t overflow);
  void _NumberStart(bool negative);
  void _Deliver(std::uint32_t ch);
  void _DeliverRun(const wchar_t* begin, const wchar_t* end);
  void _CompleteEscape();
  void Parser_HandleEndValue();
  void Parser_HandleBeginNesting(ParserNestingType type);
  void Parser_HandleEndNesting(ParserNestingType type);
  void Parser_HandleCompletedNumber();
  void Parser_HandleNextValueOrObject();
  void Parser_SetNotifySyntaxError(ParseError_t code);

  // Reports go to the callback; straight to the builder (no virtual call)
  // when the callback is one.
  template <class F>
  void _Notify(F&& report) {
    if (_builder != nullptr)
      report(*_builder);
    else if (_callback != nullptr)
      report(*_callback);
  }

  IParserCallback* _callback;
  ParsingBuilder* _builder;
  Step _step;
  std::uint32_t _counter;
  std::uint32_t _depth;
  ParserNestingState _nesting[kMaxNestingDepth];
  unsigned long long _mantissa;
  unsigned long long _fraction;
  unsigned long long _exponent;
  std::uint32_t _fractionDigits;
  detail::FractionTail _fractionTail;  // fraction digits past the accumulator
  std::uint32_t _exponentDigits;
  bool _negative;
  bool _negativeExponent;
  std::uint32_t _escapeValue;
  std::uint32_t _highSurrogate;  // a \u escape of a high surrogate waiting for its pair, or 0
  bool _inKey;
  bool _error;
  bool _final;
  ParseError_t _lastError;
};

// A new parser owned by the caller, or null when it cannot be allocated.
std::unique_ptr<IParser> CreateParser(IParserCallback* callback);

class ParsingBuilder final : public IParserCallback {
 public:
  explicit ParsingBuilder(Value* root);
  ~ParsingBuilder() override;
  ParsingBuilder(const ParsingBuilder&) = delete;
  ParsingBuilder& operator=(const ParsingBuilder&) = delete;

  void Reset(Value* root);

  void Reset() override;
  void SyntaxError(ParseError_t code) override;
  void ObjectBegin() override;
  void ObjectNext() override;
  void ObjectEnd() override;
  void ArrayBegin() override;
  void ArrayNext() override;
  void ArrayEnd() override;
  void KeyStringBegin() override;
  void KeyStringChar(unsigned int ch) override;
  void KeyStringEnd() override;
  void ValueStringBegin() override;
  void ValueStringChar(unsigned int ch) override;
  void ValueStringEnd() override {}
  void ValueLiteral(LiteralValue_t literal) override;
  void ValueNumberInt(long long value) override;
  void ValueNumberUInt(unsigned long long value) override;
  void ValueNumberDbl(double value) override;
  void KeyStringChars(const wchar_t* chars, std::size_t count) override;
  void ValueStringChars(const wchar_t* chars, std::size_t count) override;

 private:
  friend class Parser;

  // Where a value being built lives: the root, or a slot of one of the two
  // scratch lists that hold the children of the open containers until they
  // close (then they move, once, into a container of the exact size).
  enum class Place : std::uint8_t { None, Root, Member, Item };
  struct Slot {
    Place place;
    std::uint32_t index;
  };
  struct ParsingBuilderStateStruct {
    ObjectType_t kind;    // object or array
    Slot container;       // where the container itself will be stored
    std::uint32_t start;  // its first child in the scratch list
  };

  Value* _Resolve(Slot slot) noexcept;
  // The root when nothing has been reported since the last reset and the
  // root is still undefined; otherwise null.
  Value* _UntouchedRoot() noexcept;
  Value& _Unassigned();
  void _Top(ObjectType_t kind, const char* emptyText);
  void _Begin(ObjectType_t kind);
  void _Close();
  void _CloseOpenContainers() noexcept;
  std::uint32_t _CheckedChar(unsigned int ch);
  std::wstring& _Key();
  [[noreturn]] void _Fail(const char* text);

  Value* _root;
  Slot _current;
  std::uint32_t _depth;
  ParsingBuilderStateStruct _stack[kMaxNestingDepth];
  bool _inKey;  // the last scratch member is getting its key
  detail::ChildScratch<Value::Member> _memberScratch;
  detail::ChildScratch<Value> _itemScratch;
};

}  // namespace JSON
