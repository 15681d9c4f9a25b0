/*
 * Reads JSON text in pieces of any size with a state machine: `_step` points to the member
 * function for the next character, which takes what it can and returns where it stopped. What it
 * recognizes goes to a receiver through `_Notify`; the builder below is one, keeping children in
 * scratch lists until their container closes. A whole text meant for a builder is offered to
 * `TreeReader` first, and the steps run if that declines. An error sticks until `Reset`. The
 * `Value` functions at the end join a parser to a builder kept per thread.
 */
#include "base/json/json_parser.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>

#include "base/fs/whole_file.h"
#include "base/json/json_number.h"
#include "base/json/json_scan.h"
#include "base/json/json_tree_reader.h"
#include "base/text/text.h"

namespace JSON {

namespace {

using namespace detail;  // the character helpers shared with the other readers

bool IsSpace(wchar_t c) noexcept { return c == L' ' || c == L'\n' || c == L'\r' || c == L'\t'; }

// A character a string can take over as it stands: not a quotation mark,
// backslash or control character, not a surrogate, not above U+10FFFF.
bool IsPlainStringChar(std::uint32_t c) noexcept {
  return c < 0xD800 ? (c >= 0x20 && c != '"' && c != '\\') : (c > 0xDFFF && c <= kMaxCodePoint);
}

// The subtraction is unsigned, so a character below '0' wraps to a huge number and the single test
// against 9 in the callers tells digits from everything else: '5' gives 5, '/' gives 4294967295.
std::uint32_t DecimalDigit(wchar_t c) noexcept { return static_cast<std::uint32_t>(c) - '0'; }

// Stops at the maximum instead of wrapping. The same helper counts the values in a container,
// where a wrap to 0 would make the container look empty and let a closing bracket follow a comma.
void CountDigit(std::uint32_t& count) noexcept {
  if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
}

// Indexed directly by the error code in `ParseErrorText`, so the order of the entries is part of
// the contract: a new code needs its text at the matching position.
constexpr const char* kParseErrorTexts[] = {
    "no error",
    "value expected",
    "invalid end stream chars",
    "mismatch or unclosed square brackets",
    "comma or right square bracket expected",
    "mismatch or unclosed curly braces",
    "key string expected",
    "colon separator expected",
    "comma or right curly brace expected",
    "invalid character in string",
    "invalid escape sequence in string",
    "number digit expected",
    "integer digits overflow",
    "fractional digits overflow",
    "exponent digits overflow",
    "wrong number syntax",
    "invalid comma character",
    "wrong literal character",
    "misplaced extra brace or bracket",
    "unclosed string",
    "unclosed/missing brace or bracket",
    "nesting too deep",
};

}  // namespace

// The range check comes before the table access, so a negative code or one past the last text
// gives the fallback instead of reading outside the array.
const char* ParseErrorText(ParseError_t code) noexcept {
  constexpr auto count = static_cast<int>(sizeof(kParseErrorTexts) / sizeof(kParseErrorTexts[0]));
  return code >= 0 && code < count ? kParseErrorTexts[code] : "unidentified parser error";
}

// Fallback for a receiver that takes only single characters: a run is split up and each character
// goes through `KeyStringChar`, in order.
void IParserCallback::KeyStringChars(const wchar_t* chars, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) KeyStringChar(static_cast<std::uint32_t>(chars[i]));
}

void IParserCallback::ValueStringChars(const wchar_t* chars, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) ValueStringChar(static_cast<std::uint32_t>(chars[i]));
}

// Fallback for a receiver without an unsigned number type. The parser sends values above
// `max64val` here, so the cast changes them: 18446744073709551615 arrives as -1. A receiver that
// needs the true value overrides this.
void IParserCallback::ValueNumberUInt(unsigned long long value) {
  ValueNumberInt(static_cast<long long>(value));
}

// clang-format off
const std::uint8_t Parser::_CharClassTable[128] = {
  // U+0000 .. U+000F: end, controls, tab, line feed, controls, carriage return, controls
   0,  1,  1,  1,  1,  1,  1,  1,  1,  2,  3,  1,  1,  4,  1,  1,
  // U+0010 .. U+001F: controls
   1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
  // space ! " # $ % & ' ( ) * + , - . /
   5, 23,  6, 23, 23, 23, 23, 23, 23, 23, 23, 12, 10, 13, 11,  8,
  // 0 1 2 3 4 5 6 7 8 9 : ; < = > ?
  18, 19, 19, 19, 19, 19, 19, 19, 19, 19,  7, 23, 23, 23, 23, 23,
  // @ A B C D E F G H I J K L M N O
  23, 20, 20, 20, 20, 20, 20, 22, 22, 22, 22, 22, 22, 22, 22, 22,
  // P Q R S T U V W X Y Z [ \ ] ^ _
  22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 14,  9, 15, 23, 23,
  // ` a b c d e f g h i j k l m n o
  23, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 22,
  // p q r s t u v w x y z { | } ~ DEL
  22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 16, 23, 17, 23, 23,
};
// clang-format on

Parser::Parser(IParserCallback* callback) : _callback(nullptr), _builder(nullptr) {
  SetCallback(callback);
  // The state is set directly rather than through `Reset`, so constructing a parser sends the
  // receiver no `Reset` event.
  _ResetState();
}

void Parser::SetCallback(IParserCallback* callback) {
  _callback = callback;
  // Null for any other kind of receiver and for no receiver at all; `_ReadWhole` then leaves the
  // text to the steps.
  _builder = dynamic_cast<ParsingBuilder*>(callback);
}

// Sets the parser's own fields without telling the receiver. Starting at the byte order mark step
// is also what `_ReadWhole` takes as proof that no character has been read yet.
void Parser::_ResetState() noexcept {
  _step = &Parser::ParseStep_ExpectBomChar;
  _counter = 0;
  _depth = 0;
  _mantissa = 0;
  _fraction = 0;
  _exponent = 0;
  _fractionDigits = 0;
  _fractionTail.Clear();
  _exponentDigits = 0;
  _negative = false;
  _negativeExponent = false;
  _escapeValue = 0;
  _highSurrogate = 0;
  _inKey = false;
  _error = false;
  _final = false;
  _lastError = ParseError_None;
}

// The parser is back at its start before the receiver hears of it, so a receiver that throws does
// not leave half-reset parser state behind.
void Parser::Reset() {
  _ResetState();
  _Notify([&](auto& cb) { cb.Reset(); });
}

// Feeds one character as a text of length one. The result says that no error has occurred so far,
// not that the value is complete. After completion the final step still runs here, so a stray
// character after the value is reported.
bool Parser::Parse(unsigned int ch) {
  if (_error) return false;
  const auto c = static_cast<wchar_t>(ch);
  const wchar_t* p = &c;
  // A step may hand the character on to the next step without taking it.
  while (p == &c && !_error) p = (this->*_step)(p, &c + 1);
  return !_error;
}

// The end is the character U+0000 put through the current step. It completes a number such as
// `12`, which has no closing character of its own, and makes an open string or container an error.
bool Parser::ParseEndStream() { return Parse(0u); }

// A U+0000 inside the text ends it. The cut is made here, so the pointer overload gets a length
// that holds no zero.
bool Parser::Parse(const std::wstring& text, bool endStream) {
  const wchar_t* nul = std::wmemchr(text.data(), L'\0', text.size());
  return Parse(text.data(),
               nul != nullptr ? static_cast<std::size_t>(nul - text.data()) : text.size(),
               endStream);
}

// A whole text read for a builder goes to TreeReader first; only what it
// gives up on is read character by character, which reports the exact error
// and leaves the partial tree.
template <class Text>
bool Parser::_ReadWhole(Text text) {
  // The fast path needs a fresh parser and a builder whose root is still undefined. With anything
  // already read, the tree reader would start in the middle of a value.
  if (_builder == nullptr || _step != &Parser::ParseStep_ExpectBomChar || _error) return false;
  Value* root = _builder->_UntouchedRoot();
  if (root == nullptr || !TreeReader::Read(text, *root)) return false;
  // Puts the parser where the steps would have left it after a complete value, so later calls
  // behave the same whichever path was taken.
  _step = &Parser::ParseStep_FinalState;
  _final = true;
  return true;
}

// Reads one piece; state carries over, so a value may be split anywhere between calls. With
// `endStream` set the result is true only for a complete value; without it, true means no error
// yet. A `std::exception` thrown by the receiver becomes false.
bool Parser::Parse(const wchar_t* text, std::size_t length, bool endStream) {
  try {
    if (_error) return false;
    if (endStream && _ReadWhole(std::wstring_view(text, length))) return true;
    _Run(text, text + length);
    if (_error) return false;
    // `_Run` stops once the outermost value is complete. For `[1]` the closing bracket does that;
    // for a bare `12` nothing has, so the end character on the next line must finish the number.
    if (_final || !endStream) return true;
    return ParseEndStream() && _final;
  } catch (const std::exception&) {
    return false;
  }
}

// Widens the text in pieces so that no second full-size copy is needed, and passes them on with
// `endStream` false. The end is signalled once, by an empty last piece, since a number may
// otherwise seem to end at a cut.
bool Parser::ParseUtf8(std::string_view utf8, bool endStream) {
  if (endStream && _ReadWhole(utf8)) return true;
  // Pieces end just after an ASCII byte: no UTF-8 sequence, well-formed or
  // not, runs across such a cut, so the pieces widen to exactly the text
  // the whole would give.
  constexpr std::size_t kPiece = 240;
  auto isAscii = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]) < 0x80; };
  const wchar_t none = L'\0';
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t cut = std::min(pos + kPiece, utf8.size());
    // With 239 ASCII bytes followed by a three-byte character, the first cut at 240 would split
    // that character. The search goes back to 239, and the next piece starts with the whole
    // character.
    if (cut < utf8.size()) {
      std::size_t back = cut;
      while (back > pos && !isAscii(back - 1)) --back;
      // If the piece has no ASCII byte at all, going back would give an empty piece and no
      // progress. The cut then moves forward to just after the next ASCII byte or to the end, so a
      // piece can be longer than `kPiece`.
      if (back > pos) {
        cut = back;
      } else {
        while (cut < utf8.size() && !isAscii(cut - 1)) ++cut;
      }
    }
    const std::wstring wide = text::UTF8_UTF16(utf8.substr(pos, cut - pos));
    pos = cut;
    const wchar_t* nul = std::wmemchr(wide.data(), L'\0', wide.size());
    if (nul != nullptr) {
      // The text ends at its first U+0000.
      if (!Parse(wide.data(), static_cast<std::size_t>(nul - wide.data()), false)) return false;
      return Parse(&none, 0, endStream);
    }
    if (!Parse(wide.data(), wide.size(), false)) return false;
    // The value is complete, so the rest of the bytes is neither widened nor read.
    if (_final) return true;
  }
  return Parse(&none, 0, endStream);
}

// Needs `p < end` before each step because steps read `*p` without a check of their own. Stopping
// at `_final` means that the text after a complete value stays unread.
const wchar_t* Parser::_Run(const wchar_t* p, const wchar_t* end) {
  while (p < end && !_error && !_final) p = (this->*_step)(p, end);
  return p;
}

// ---------------------------------------------------------------------------
// Shared actions

void Parser::Parser_SetNotifySyntaxError(ParseError_t code) {
  // The flag is set before the receiver is told, because a builder answers with an exception. The
  // parser then already refuses more input when that exception leaves this function.
  _error = true;
  _lastError = code;
  _Notify([&](auto& cb) { cb.SyntaxError(code); });
}

// Called when a value is complete. It counts the value in its container and chooses the separator
// step, or finishes at depth 0. Strings, literals and closing brackets call it before their event,
// so the state is settled even if the receiver throws.
void Parser::Parser_HandleEndValue() {
  if (_depth == 0) {
    _step = &Parser::ParseStep_FinalState;
    _final = true;
    return;
  }
  ParserNestingState& top = _nesting[_depth - 1];
  CountDigit(top.count);
  _step = top.type == Nesting_Object ? &Parser::ParseStep_ObjectExpectValueSeparator
                                     : &Parser::ParseStep_ArrayExpectValueSeparator;
}

// Pushes a level with a count of 0. At the depth limit it reports an error instead of writing past
// the stack, so callers test `_error` before they set a step or send a begin event.
void Parser::Parser_HandleBeginNesting(ParserNestingType type) {
  if (_depth == kMaxNestingDepth) {
    Parser_SetNotifySyntaxError(ParseError_NestingTooDeep);
    return;
  }
  _nesting[_depth++] = ParserNestingState{type, 0};
}

// Closes the innermost container if the bracket fits it. `1]` finds no open container and gives
// `ParseError_ExtraBrace`; `[1}` finds an array on top and gives
// `ParseError_SquareBracketsMismatch`. The error names the container that is open, not the bracket
// that was read.
void Parser::Parser_HandleEndNesting(ParserNestingType type) {
  if (_depth == 0) {
    Parser_SetNotifySyntaxError(ParseError_ExtraBrace);
    return;
  }
  const ParserNestingType top = _nesting[_depth - 1].type;
  if (top != type) {
    Parser_SetNotifySyntaxError(top == Nesting_Object ? ParseError_CurlyBracesMismatch
                                                      : ParseError_SquareBracketsMismatch);
    return;
  }
  // The level goes first, so that the container just closed is counted as a value of the one
  // around it.
  --_depth;
  Parser_HandleEndValue();
  _Notify([type](auto& cb) {
    if (type == Nesting_Object)
      cb.ObjectEnd();
    else
      cb.ArrayEnd();
  });
}

void Parser::_Deliver(std::uint32_t ch) {
  _Notify([this, ch](auto& cb) {
    if (_inKey)
      cb.KeyStringChar(ch);
    else
      cb.ValueStringChar(ch);
  });
}

// Takes characters that passed `IsPlainStringChar`, which is why the builder appends a run without
// checking it. The pointers lead into the caller's text and are good only during the call.
void Parser::_DeliverRun(const wchar_t* begin, const wchar_t* end) {
  const auto count = static_cast<std::size_t>(end - begin);
  _Notify([this, begin, count](auto& cb) {
    if (_inKey)
      cb.KeyStringChars(begin, count);
    else
      cb.ValueStringChars(begin, count);
  });
}

// ---------------------------------------------------------------------------
// Structure

const wchar_t* Parser::ParseStep_ExpectBomChar(const wchar_t* p, const wchar_t*) {
  // The step is changed even if the mark is absent. The character is then given back and read
  // again as the start of the value.
  _step = &Parser::ParseStep_ExpectValue;
  return static_cast<std::uint32_t>(*p) == 0xFEFF ? p + 1 : p;
}

const wchar_t* Parser::ParseStep_ExpectValue(const wchar_t* p, const wchar_t* end) {
  return _ValueStart(p, end, false);
}

const wchar_t* Parser::ParseStep_ArrayExpectValue(const wchar_t* p, const wchar_t* end) {
  return _ValueStart(p, end, true);
}

// Chooses the step for a value from its first character, which must exist. If only whitespace is
// left, it returns with `_step` as it was, so callers set the step for resuming before they come
// here.
const wchar_t* Parser::_ValueStart(const wchar_t* p, const wchar_t* end, bool inArray) {
  while (IsSpace(*p))
    if (++p == end) return p;
  const wchar_t c = *p;
  switch (_Class(c)) {
    case Class_Quote:
      _inKey = false;
      _step = &Parser::ParseStep_StringNextChar;
      _Notify([&](auto& cb) { cb.ValueStringBegin(); });
      return ParseStep_StringNextChar(p + 1, end);
    case Class_Minus:
      _NumberStart(true);
      _step = &Parser::ParseStep_NumberExpectIntDigit;
      return p + 1;
    case Class_Zero:
      // A leading zero goes past the step for more integer digits, so in `01` the `1` is no valid
      // follower and gives `ParseError_NumberSyntax`.
      _NumberStart(false);
      _step = &Parser::ParseStep_NumberExpectDot;
      return p + 1;
    case Class_Digit:
      _NumberStart(false);
      _mantissa = DecimalDigit(c);
      _step = &Parser::ParseStep_NumberRemIntDigits;
      return ParseStep_NumberRemIntDigits(p + 1, end);
    case Class_LeftBracket:
      Parser_HandleBeginNesting(Nesting_Array);
      if (_error) return p + 1;
      _step = &Parser::ParseStep_ArrayExpectValue;
      _Notify([&](auto& cb) { cb.ArrayBegin(); });
      return p + 1;
    case Class_LeftBrace:
      Parser_HandleBeginNesting(Nesting_Object);
      if (_error) return p + 1;
      _step = &Parser::ParseStep_ObjectExpectKey;
      _Notify([&](auto& cb) { cb.ObjectBegin(); });
      return p + 1;
    case Class_RightBracket:
      // The array step also runs after a comma, and the count tells the two cases apart: `[]` has
      // 0 and closes, while `[1,]` has 1 and falls through to the error.
      if (inArray && _nesting[_depth - 1].count == 0) {
        Parser_HandleEndNesting(Nesting_Array);
        return p + 1;
      }
      break;
    default:
      if (c == L'n' || c == L't' || c == L'f') {
        // The first letter is already matched, so comparison goes on at index 1.
        _counter = 1;
        _step = c == L'n'   ? &Parser::ParseStep_Literal_null
                : c == L't' ? &Parser::ParseStep_Literal_true
                            : &Parser::ParseStep_Literal_false;
        return p + 1;
      }
      break;
  }
  Parser_SetNotifySyntaxError(ParseError_ValueExpected);
  return p + 1;
}

const wchar_t* Parser::ParseStep_ObjectExpectKey(const wchar_t* p, const wchar_t* end) {
  while (IsSpace(*p))
    if (++p == end) return p;
  if (*p == L'"') {
    // Tells the shared string steps to send what follows as key characters; it is cleared again at
    // the closing quotation mark.
    _inKey = true;
    _step = &Parser::ParseStep_StringNextChar;
    _Notify([&](auto& cb) { cb.KeyStringBegin(); });
    return ParseStep_StringNextChar(p + 1, end);
  }
  // As in arrays, the count keeps `{}` valid and refuses `{"a":1,}`, where the brace comes after a
  // comma.
  if (*p == L'}' && _nesting[_depth - 1].count == 0)
    Parser_HandleEndNesting(Nesting_Object);
  else
    Parser_SetNotifySyntaxError(ParseError_KeyStringExpected);
  return p + 1;
}

const wchar_t* Parser::ParseStep_ObjectExpectKeySeparator(const wchar_t* p, const wchar_t* end) {
  while (IsSpace(*p))
    if (++p == end) return p;
  if (*p != L':') {
    Parser_SetNotifySyntaxError(ParseError_ColonExpected);
    return p + 1;
  }
  // Set before looking further, so that a text ending right after the colon resumes at the value.
  // The test against `end` keeps `_ValueStart` from reading past the piece.
  _step = &Parser::ParseStep_ExpectValue;
  return ++p == end ? p : _ValueStart(p, end, false);
}

const wchar_t* Parser::ParseStep_ObjectExpectValueSeparator(const wchar_t* p, const wchar_t* end) {
  while (IsSpace(*p))
    if (++p == end) return p;
  if (*p == L',') {
    // The step is stored even when the key is read in this same call: if the piece ends after the
    // comma or in whitespace, the next piece starts there.
    _step = &Parser::ParseStep_ObjectExpectKey;
    _Notify([&](auto& cb) { cb.ObjectNext(); });
    return ++p == end ? p : ParseStep_ObjectExpectKey(p, end);
  }
  if (*p == L'}')
    Parser_HandleEndNesting(Nesting_Object);
  else
    Parser_SetNotifySyntaxError(ParseError_CommaOrRightBraceExpected);
  return p + 1;
}

const wchar_t* Parser::ParseStep_ArrayExpectValueSeparator(const wchar_t* p, const wchar_t* end) {
  while (IsSpace(*p))
    if (++p == end) return p;
  if (*p == L',') {
    _step = &Parser::ParseStep_ArrayExpectValue;
    _Notify([&](auto& cb) { cb.ArrayNext(); });
    return ++p == end ? p : _ValueStart(p, end, true);
  }
  if (*p == L']')
    Parser_HandleEndNesting(Nesting_Array);
  else
    Parser_SetNotifySyntaxError(ParseError_CommaOrRightBracketExpected);
  return p + 1;
}

// Runs when characters are fed singly after a complete value. U+0000 is allowed besides whitespace
// so that `ParseEndStream` succeeds on a finished parser.
const wchar_t* Parser::ParseStep_FinalState(const wchar_t* p, const wchar_t* end) {
  for (; p < end; ++p) {
    if (!IsSpace(*p) && *p != L'\0') {
      Parser_SetNotifySyntaxError(ParseError_InvalidEndStreamChars);
      return p + 1;
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// Strings

const wchar_t* Parser::ParseStep_StringNextChar(const wchar_t* p, const wchar_t* end) {
  const wchar_t* run = p;
  while (p < end) {
    // The scan may stop at a character that is plain after all, so the loop below it checks
    // exactly and goes on until a character really needs handling.
    p = detail::FindStringStop(p, end);
    while (p < end && IsPlainStringChar(static_cast<std::uint32_t>(*p))) ++p;
    if (p == end) break;
    const auto c = static_cast<std::uint32_t>(*p);
    // The plain characters go out before the special one is handled, which keeps the order of the
    // text: in `ab\n` the receiver gets `ab` before the line feed.
    if (p != run) _DeliverRun(run, p);
    if (c == '"') {
      if (_inKey) {
        _inKey = false;
        _step = &Parser::ParseStep_ObjectExpectKeySeparator;
        _Notify([&](auto& cb) { cb.KeyStringEnd(); });
        // Straight on to the member's value (a value string goes no further).
        return ++p == end ? p : ParseStep_ObjectExpectKeySeparator(p, end);
      }
      Parser_HandleEndValue();
      _Notify([&](auto& cb) { cb.ValueStringEnd(); });
      return p + 1;
    }
    if (c == '\\') {
      _escapeValue = 0;
      _step = &Parser::ParseStep_StringEscapeChar;
      return p + 1;
    }
    if (c < 0x20) {
      // U+0000 is how the end of the text arrives, so here it means that the closing quotation
      // mark is missing.
      Parser_SetNotifySyntaxError(c == 0 ? ParseError_UnclosedString
                                         : ParseError_InvalidStringChar);
      return p + 1;
    }
    // A raw surrogate is no character; anything above U+10FFFF is refused
    // by the receiver.
    _Deliver(IsSurrogate(c) ? kReplacementChar : c);
    run = ++p;
  }
  if (p != run) _DeliverRun(run, p);
  return p;
}

const wchar_t* Parser::ParseStep_StringEscapeChar(const wchar_t* p, const wchar_t*) {
  std::uint32_t ch;
  switch (*p) {
    case L'"':
    case L'/':
    case L'\\':
      ch = static_cast<std::uint32_t>(*p);
      break;
    case L'b':
      ch = 0x08;
      break;
    case L'f':
      ch = 0x0C;
      break;
    case L'n':
      ch = 0x0A;
      break;
    case L'r':
      ch = 0x0D;
      break;
    case L't':
      ch = 0x09;
      break;
    case L'u':
      _escapeValue = 0;
      _counter = 0;
      _step = &Parser::ParseStep_StringEscapeDigits;
      return p + 1;
    default:
      Parser_SetNotifySyntaxError(ParseError_InvalidEscape);
      return p + 1;
  }
  // The step is set before the delivery, so a throwing receiver does not leave the parser waiting
  // for an escape character.
  _step = &Parser::ParseStep_StringNextChar;
  _Deliver(ch);
  return p + 1;
}

const wchar_t* Parser::ParseStep_StringEscapeDigits(const wchar_t* p, const wchar_t* end) {
  for (; p < end; ++p) {
    const wchar_t c = *p;
    std::uint32_t digit;
    if (c >= L'0' && c <= L'9')
      digit = static_cast<std::uint32_t>(c - L'0');
    else if (c >= L'A' && c <= L'F')
      digit = static_cast<std::uint32_t>(c - L'A' + 10);
    else if (c >= L'a' && c <= L'f')
      digit = static_cast<std::uint32_t>(c - L'a' + 10);
    else {
      Parser_SetNotifySyntaxError(ParseError_InvalidEscape);
      return p + 1;
    }
    _escapeValue = _escapeValue * 16 + digit;
    if (++_counter == 4) {
      _CompleteEscape();
      return p + 1;
    }
  }
  return p;
}

// A \u escape pair of a high and a low surrogate is one character; a
// surrogate without its partner becomes U+FFFD.
void Parser::_CompleteEscape() {
  const std::uint32_t value = _escapeValue;
  if (_highSurrogate != 0) {
    // The pending half is cleared before anything is sent, so it is used once. For D83D and DE00
    // the sum below is 0x10000 + 0xF400 + 0x200, which is U+1F600.
    const std::uint32_t high = _highSurrogate;
    _highSurrogate = 0;
    if (IsLowSurrogate(value)) {
      _step = &Parser::ParseStep_StringNextChar;
      _Deliver(0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00));
      return;
    }
    _Deliver(kReplacementChar);
  }
  if (IsHighSurrogate(value)) {
    _highSurrogate = value;
    _step = &Parser::ParseStep_StringLowSurrogateBackslash;
    return;
  }
  _step = &Parser::ParseStep_StringNextChar;
  _Deliver(IsLowSurrogate(value) ? kReplacementChar : value);
}

const wchar_t* Parser::ParseStep_StringLowSurrogateBackslash(const wchar_t* p, const wchar_t*) {
  if (*p == L'\\') {
    _step = &Parser::ParseStep_StringLowSurrogateU;
    return p + 1;
  }
  // Something other than an escape follows the high half. The half is replaced and the character
  // given back, since it may be plain text or the closing quotation mark.
  _highSurrogate = 0;
  _step = &Parser::ParseStep_StringNextChar;
  _Deliver(kReplacementChar);
  return p;
}

const wchar_t* Parser::ParseStep_StringLowSurrogateU(const wchar_t* p, const wchar_t*) {
  if (*p == L'u') {
    _escapeValue = 0;
    _counter = 0;
    _step = &Parser::ParseStep_StringEscapeDigits;
    return p + 1;
  }
  _highSurrogate = 0;
  _step = &Parser::ParseStep_StringEscapeChar;
  _Deliver(kReplacementChar);
  return p;
}

// ---------------------------------------------------------------------------
// Literals

const wchar_t* Parser::_Literal(const wchar_t* p, const wchar_t* end, const char* letters,
                                LiteralValue_t literal) {
  for (; p < end; ++p) {
    // The comparison is exact, so `True` or `nulL` is refused. `_counter` keeps the position if
    // the literal is split between pieces.
    if (static_cast<std::uint32_t>(*p) != static_cast<unsigned char>(letters[_counter])) {
      Parser_SetNotifySyntaxError(ParseError_LiteralChar);
      return p + 1;
    }
    if (letters[++_counter] == '\0') {
      Parser_HandleEndValue();
      _Notify([&](auto& cb) { cb.ValueLiteral(literal); });
      return p + 1;
    }
  }
  return p;
}

const wchar_t* Parser::ParseStep_Literal_true(const wchar_t* p, const wchar_t* end) {
  return _Literal(p, end, "true", Literal_True);
}

const wchar_t* Parser::ParseStep_Literal_false(const wchar_t* p, const wchar_t* end) {
  return _Literal(p, end, "false", Literal_False);
}

const wchar_t* Parser::ParseStep_Literal_null(const wchar_t* p, const wchar_t* end) {
  return _Literal(p, end, "null", Literal_Null);
}

// ---------------------------------------------------------------------------
// Numbers

void Parser::_NumberStart(bool negative) {
  _mantissa = 0;
  _fraction = 0;
  _exponent = 0;
  _fractionDigits = 0;
  _fractionTail.Clear();
  _exponentDigits = 0;
  _negative = negative;
  _negativeExponent = false;
}

// After a minus sign a digit must come. A zero again rules out further integer digits, so `-01` is
// refused like `01`.
const wchar_t* Parser::ParseStep_NumberExpectIntDigit(const wchar_t* p, const wchar_t* end) {
  const std::uint32_t digit = DecimalDigit(*p);
  if (digit == 0) {
    _step = &Parser::ParseStep_NumberExpectDot;
    return p + 1;
  }
  if (digit <= 9) {
    _mantissa = digit;
    _step = &Parser::ParseStep_NumberRemIntDigits;
    return ParseStep_NumberRemIntDigits(p + 1, end);
  }
  Parser_SetNotifySyntaxError(ParseError_DigitExpected);
  return p + 1;
}

const wchar_t* Parser::ParseStep_NumberExpectDot(const wchar_t* p, const wchar_t* end) {
  if (*p == L'.') {
    _step = &Parser::ParseStep_NumberFracDigits;
    return ParseStep_NumberFracDigits(p + 1, end);
  }
  if (*p == L'e' || *p == L'E') {
    _step = &Parser::ParseStep_NumberExpoDigits;
    return p + 1;
  }
  return _NumberEnd(p);
}

const wchar_t* Parser::ParseStep_NumberRemIntDigits(const wchar_t* p, const wchar_t* end) {
  // The limit depends on the sign: 18446744073709551615 is accepted, while a negative number ends
  // at -9223372036854775808. The integer part must fit even if a fraction or exponent follows; it
  // is not turned into a double to make room.
  p = _Digits(p, end, _mantissa, _negative ? max64val + 1 : kMaxUnsignedMantissa, nullptr,
              ParseError_IntegerOverflow);
  if (_error) return p + 1;
  if (p == end) return p;
  return ParseStep_NumberExpectDot(p, end);
}

const wchar_t* Parser::ParseStep_NumberFracDigits(const wchar_t* p, const wchar_t* end) {
  // A fraction may have any number of digits: those past the accumulator go
  // to the tail, and so does every one after the first of them.
  for (; p < end; ++p) {
    const std::uint32_t digit = DecimalDigit(*p);
    if (digit > 9) break;
    // The test of the tail keeps the digits in order. After one digit did not fit, a smaller one
    // could still fit the accumulator and would land in front of it.
    if (_fractionTail.count != 0 || !AddDigit(_fraction, digit, max64val)) _fractionTail.Add(digit);
    // Counts the digits of the tail and leading zeros too. `0.05` leaves 5 in the accumulator, and
    // the count of 2 places it as 5 hundredths.
    CountDigit(_fractionDigits);
  }
  if (p == end) return p;
  if (_fractionDigits == 0) {
    Parser_SetNotifySyntaxError(ParseError_DigitExpected);
    return p + 1;
  }
  if (*p == L'e' || *p == L'E') {
    _step = &Parser::ParseStep_NumberExpoDigits;
    return p + 1;
  }
  return _NumberEnd(p);
}

const wchar_t* Parser::ParseStep_NumberExpoDigits(const wchar_t* p, const wchar_t* end) {
  for (;;) {
    // In `1e-5` the first pass stops at the sign without a digit, the sign sets the flag, and the
    // second pass reads the 5. The digit count, not the exponent's value, shows that digits came:
    // `1e0` is complete, `1e-` is not.
    p = _Digits(p, end, _exponent, max64val, &_exponentDigits, ParseError_ExponentOverflow);
    if (_error) return p + 1;
    if (p == end) return p;
    // Signs count wherever they stand among the exponent digits.
    if (*p != L'+' && *p != L'-') break;
    if (*p++ == L'-') _negativeExponent = true;
  }
  if (_exponentDigits == 0) {
    Parser_SetNotifySyntaxError(ParseError_DigitExpected);
    return p + 1;
  }
  return _NumberEnd(p);
}

// Adds the digits from p on to value (counting them in count when given)
// and returns the first other character; on an overflow the error is
// reported and the offending digit returned.
const wchar_t* Parser::_Digits(const wchar_t* p, const wchar_t* end, unsigned long long& value,
                               unsigned long long limit, std::uint32_t* count,
                               ParseError_t overflow) {
  for (; p < end; ++p) {
    const std::uint32_t digit = DecimalDigit(*p);
    if (digit > 9) break;
    // On overflow the accumulator keeps its old value. The position stays on the digit, and
    // callers look at `_error` before they compare it with `end`.
    if (!AddDigit(value, digit, limit)) {
      Parser_SetNotifySyntaxError(overflow);
      break;
    }
    if (count != nullptr) CountDigit(*count);
  }
  return p;
}

// A character after a number that is no part of it: the number ends there,
// or the syntax is wrong.
const wchar_t* Parser::_NumberEnd(const wchar_t* p) {
  if (const wchar_t* next = _NumberTerminator(p, _Class(*p))) return next;
  Parser_SetNotifySyntaxError(ParseError_NumberSyntax);
  return p + 1;
}

// What may follow a complete number: the end, whitespace, a comma or a
// closing bracket. Null when cls is none of them.
const wchar_t* Parser::_NumberTerminator(const wchar_t* p, CharacterClass cls) {
  switch (cls) {
    case Class_End:
      Parser_HandleEndValue();
      Parser_HandleCompletedNumber();
      // For `[12` the number is still sent, and then the open array is reported.
      if (_depth != 0) Parser_SetNotifySyntaxError(ParseError_UnclosedBrace);
      return p + 1;
    case Class_Tab:
    case Class_LineFeed:
    case Class_CarriageReturn:
    case Class_Space:
      Parser_HandleEndValue();
      Parser_HandleCompletedNumber();
      return p + 1;
    case Class_Comma:
      Parser_HandleNextValueOrObject();
      return p + 1;
    case Class_RightBracket:
    case Class_RightBrace:
      // The bracket cases count the value themselves, as `Parser_HandleEndValue` would also choose
      // a separator step for a container that is about to close.
      if (_depth != 0) CountDigit(_nesting[_depth - 1].count);
      Parser_HandleCompletedNumber();
      Parser_HandleEndNesting(cls == Class_RightBracket ? Nesting_Array : Nesting_Object);
      return p + 1;
    default:
      return nullptr;
  }
}

// Handles a comma right after a number, in place of the separator steps. At depth 0, as in `1,`,
// the number is sent first and the comma is then an error.
void Parser::Parser_HandleNextValueOrObject() {
  if (_depth != 0) CountDigit(_nesting[_depth - 1].count);
  Parser_HandleCompletedNumber();
  if (_depth == 0) {
    Parser_SetNotifySyntaxError(ParseError_InvalidComma);
    return;
  }
  if (_nesting[_depth - 1].type == Nesting_Object) {
    _step = &Parser::ParseStep_ObjectExpectKey;
    _Notify([&](auto& cb) { cb.ObjectNext(); });
  } else {
    _step = &Parser::ParseStep_ArrayExpectValue;
    _Notify([&](auto& cb) { cb.ArrayNext(); });
  }
}

// Chooses the number's type by how it was written: without fraction and exponent digits it is an
// integer, so `100` is sent as an integer and `1e2` as a double. Without a receiver the conversion
// is left out.
void Parser::Parser_HandleCompletedNumber() {
  if (_callback == nullptr) return;
  if (_fractionDigits == 0 && _exponentDigits == 0) {
    if (!_negative && _mantissa > max64val) {
      const unsigned long long value = _mantissa;
      _Notify([value](auto& cb) { cb.ValueNumberUInt(value); });
      return;
    }
    // The negation is done unsigned because 9223372036854775808 has no signed counterpart; 0 minus
    // it is the same bit pattern, which the cast turns into the smallest signed integer.
    const auto value = static_cast<long long>(_negative ? 0 - _mantissa : _mantissa);
    _Notify([value](auto& cb) { cb.ValueNumberInt(value); });
  } else {
    const double value = detail::DecimalToDouble(detail::DecimalNumber{
        _mantissa, _fraction, _exponent, _fractionDigits, _negative, _negativeExponent,
        _fractionTail.count != 0 ? &_fractionTail : nullptr});
    _Notify([value](auto& cb) { cb.ValueNumberDbl(value); });
  }
}

// If memory for the parser runs out, the result is an empty pointer and no exception, so the
// caller has to test it.
std::unique_ptr<IParser> CreateParser(IParserCallback* callback) {
  return std::unique_ptr<IParser>(new (std::nothrow) Parser(callback));
}

// ---------------------------------------------------------------------------
// Builder

ParsingBuilder::ParsingBuilder(Value* root)
    : _root(root), _current{Place::Root, 0}, _depth(0), _inKey(false) {
  // The root belongs to the caller and must outlive its use here, since closing containers writes
  // into it. A null root is allowed; a value sent to such a builder fails in `_Unassigned`.
  if (_root != nullptr) _root->Clear();
}

ParsingBuilder::~ParsingBuilder() { _CloseOpenContainers(); }

// Open containers are closed first, while `_root` is still the old one, so their content ends up
// in the old tree. Only then is the new root taken and cleared.
void ParsingBuilder::Reset(Value* root) {
  _CloseOpenContainers();
  _root = root;
  Reset();
}

// Drops unfinished containers without moving them into the tree, as the root is cleared as well.
void ParsingBuilder::Reset() {
  // Scratch lists grown by one huge text are not kept.
  _depth = 0;
  _memberScratch.Clear();
  _itemScratch.Clear();
  _inKey = false;
  if (_root != nullptr) _root->Clear();
  _current = Slot{Place::Root, 0};
}

// Turns a slot into an address. Slots hold an index instead of a pointer, which stays right when a
// scratch list grows; the address should not be kept across an append. `Place::None` gives null,
// meaning that no value may come now.
Value* ParsingBuilder::_Resolve(Slot slot) noexcept {
  switch (slot.place) {
    case Place::Root:
      return _root;
    case Place::Member:
      return &_memberScratch[slot.index].value;
    case Place::Item:
      return &_itemScratch[slot.index];
    default:
      return nullptr;
  }
}

// Gives the root to the fast path only while nothing has been started or stored, as the tree
// reader writes to it without going through this builder.
Value* ParsingBuilder::_UntouchedRoot() noexcept {
  const bool untouched = _root != nullptr && _depth == 0 && !_inKey &&
                         _current.place == Place::Root && _root->_kind == ObjectType_Undefined &&
                         _memberScratch.empty() && _itemScratch.empty();
  return untouched ? _root : nullptr;
}

// Moves the children of the innermost open container from the scratch list
// into the container, in key order for an object.
void ParsingBuilder::_Close() {
  // The level is removed before anything can throw. If taking the children fails,
  // `_CloseOpenContainers` still gets one level further with each round and ends.
  const ParsingBuilderStateStruct top = _stack[--_depth];
  if (top.kind == ObjectType_Array) {
    // For `[[1]]` the outer array has item 0 and the inner one starts at index 1. Taking
    // everything from 1 on removes the 1 and leaves item 0, the target, in place.
    Value::Items items = _itemScratch.TakeFrom(top.start);
    Value& target = *_Resolve(top.container);
    target.SetType(ObjectType_Array);
    target._u.a = items;
  } else {
    Value::Members members = _memberScratch.TakeFrom(top.start);
    Value::_SettleMembers(members);
    Value& target = *_Resolve(top.container);
    target.SetType(ObjectType_Object);
    target._u.o = members;
  }
  // The slot now holds a finished container, so a second value for it is refused by `_Unassigned`.
  _current = top.container;
}

// A builder that stops early still leaves the containers it opened, with
// the members and items completed so far, in the tree.
void ParsingBuilder::_CloseOpenContainers() noexcept {
  while (_depth != 0) {
    const ParsingBuilderStateStruct& top = _stack[_depth - 1];
    if (top.kind == ObjectType_Object) {
      if (_memberScratch.size() > top.start &&
          _memberScratch.back().value._kind == ObjectType_Undefined)
        _memberScratch.pop_back();
    } else if (_itemScratch.size() > top.start &&
               _itemScratch.back()._kind == ObjectType_Undefined) {
      _itemScratch.pop_back();
    }
    try {
      _Close();
    } catch (...) {
      // No memory to move the children over: they are dropped.
    }
  }
  _memberScratch.Clear();
  _itemScratch.Clear();
  _inKey = false;
  // With no current slot, values are refused until the next `Reset`.
  _current = Slot{Place::None, 0};
}

// Does not return, and callers count on that when they use a pointer right after testing it. The
// tree is put together before the throw, so whoever catches the exception finds the partial result
// in the root.
void ParsingBuilder::_Fail(const char* text) {
  _CloseOpenContainers();
  throw Exception(text);
}

// Gives the slot for the next value. It fails when no value is due, as before a key, and when the
// slot is already filled; both protect against events in the wrong order.
Value& ParsingBuilder::_Unassigned() {
  Value* value = _Resolve(_current);
  if (value == nullptr || value->_kind != ObjectType_Undefined) _Fail("value already assigned");
  return *value;
}

void ParsingBuilder::_Top(ObjectType_t kind, const char* emptyText) {
  if (_depth == 0) _Fail(emptyText);
  if (_stack[_depth - 1].kind != kind) _Fail("internal error");
}

// Opens a container without creating it in the tree yet. It notes the slot that waits for it and
// the size of its scratch list, which is where its children begin. `_Close` needs both.
void ParsingBuilder::_Begin(ObjectType_t kind) {
  _Unassigned();
  if (_depth == kMaxNestingDepth) _Fail("internal error");
  const auto start = static_cast<std::uint32_t>(kind == ObjectType_Array ? _itemScratch.size()
                                                                         : _memberScratch.size());
  _stack[_depth++] = ParsingBuilderStateStruct{kind, _current, start};
  _current = Slot{Place::None, 0};
}

// Single characters pass through here. A surrogate is replaced, while a value above the Unicode
// range ends the build with an exception.
std::uint32_t ParsingBuilder::_CheckedChar(unsigned int ch) {
  if (ch > kMaxCodePoint) _Fail("illegal UTF-32 character");
  return IsSurrogate(ch) ? kReplacementChar : ch;
}

// The exception goes up through the parser step that found the error.
void ParsingBuilder::SyntaxError(ParseError_t code) { _Fail(ParseErrorText(code)); }

void ParsingBuilder::ObjectBegin() { _Begin(ObjectType_Object); }

void ParsingBuilder::ObjectNext() {
  _Top(ObjectType_Object, "stack must not be empty within object");
  _current = Slot{Place::None, 0};
}

void ParsingBuilder::ArrayBegin() {
  _Begin(ObjectType_Array);
  // An undefined item is appended at once as the place for the first value. `ArrayNext` does the
  // same after each comma, so a value never has to append itself.
  _itemScratch.emplace_back();
  _current = Slot{Place::Item, static_cast<std::uint32_t>(_itemScratch.size() - 1)};
}

void ParsingBuilder::ArrayNext() {
  _Top(ObjectType_Array, "stack must not be empty within array");
  _itemScratch.emplace_back();
  _current = Slot{Place::Item, static_cast<std::uint32_t>(_itemScratch.size() - 1)};
}

void ParsingBuilder::ObjectEnd() {
  if (_depth == 0) _Fail("stack exhausted");
  _Close();
}

void ParsingBuilder::ArrayEnd() {
  if (_depth == 0) _Fail("stack exhausted");
  // "[" leaves one undefined item for a value that never came.
  const ParsingBuilderStateStruct& top = _stack[_depth - 1];
  // For `[]` the size is exactly one above the start and the item is undefined, so it is removed
  // and the array comes out empty.
  if (top.kind == ObjectType_Array && _itemScratch.size() == top.start + 1u &&
      _itemScratch.back()._kind == ObjectType_Undefined)
    _itemScratch.pop_back();
  _Close();
}

// The key is read straight into a new member at the end of the scratch list;
// the member only counts once its value is complete.
void ParsingBuilder::KeyStringBegin() {
  _Top(ObjectType_Object, "stack must not be empty within object");
  _memberScratch.emplace_back();
  _inKey = true;
  // There is no slot for a value until `KeyStringEnd`, so a value sent in the middle of a key is
  // refused.
  _current = Slot{Place::None, 0};
}

std::wstring& ParsingBuilder::_Key() {
  if (!_inKey) _Fail("internal error");
  // A key's characters go to the last member. That is the right one because no value, and so no
  // nested member, can come before the key ends.
  return _memberScratch.back().key;
}

void ParsingBuilder::KeyStringChar(unsigned int ch) {
  // Each character is stored as one `wchar_t`, which relies on that type being wide enough for a
  // full code point.
  _Key().push_back(static_cast<wchar_t>(_CheckedChar(ch)));
}

void ParsingBuilder::KeyStringChars(const wchar_t* chars, std::size_t count) {
  _Key().append(chars, count);
}

void ParsingBuilder::KeyStringEnd() {
  _Top(ObjectType_Object, "stack must not be empty within object");
  // Called for its check alone: it fails if no key was begun.
  _Key();
  _inKey = false;
  _current = Slot{Place::Member, static_cast<std::uint32_t>(_memberScratch.size() - 1)};
}

// Setting the type makes the slot count as filled, so `""` needs no characters to become a string.
// It also means that a string broken off by an error stays in the partial tree.
void ParsingBuilder::ValueStringBegin() { _Unassigned().SetType(ObjectType_String); }

void ParsingBuilder::ValueStringChar(unsigned int ch) {
  const std::uint32_t c = _CheckedChar(ch);
  Value* value = _Resolve(_current);
  if (value == nullptr || value->_kind != ObjectType_String) _Fail("internal error");
  value->_MutStr().push_back(static_cast<wchar_t>(c));
}

void ParsingBuilder::ValueStringChars(const wchar_t* chars, std::size_t count) {
  // The slot is looked up for each run, and its type must be the string type set at the beginning;
  // this catches characters sent without a begin event.
  Value* value = _Resolve(_current);
  if (value == nullptr || value->_kind != ObjectType_String) _Fail("internal error");
  value->_MutStr().append(chars, count);
}

// This and the three number events store through the checked slot, so a value out of turn throws
// before anything is changed.
void ParsingBuilder::ValueLiteral(LiteralValue_t literal) { _Unassigned() = literal; }
void ParsingBuilder::ValueNumberInt(long long value) { _Unassigned() = value; }
void ParsingBuilder::ValueNumberUInt(unsigned long long value) { _Unassigned() = value; }
void ParsingBuilder::ValueNumberDbl(double value) { _Unassigned() = value; }

// ---------------------------------------------------------------------------
// Value entry points

namespace {

// One builder per parsing thread keeps its scratch lists from text to text
// (made on first use, so that other threads carry no more than a pointer).
template <class Feed>
bool ParseInto(Value& out, Feed feed) {
  thread_local std::unique_ptr<ParsingBuilder> ownBuilder;
  if (ownBuilder == nullptr) ownBuilder = std::make_unique<ParsingBuilder>(nullptr);
  ParsingBuilder& builder = *ownBuilder;
  // Runs on return and on an exception alike. The builder outlives this call, so without it the
  // builder would keep a pointer to `out` after the caller has destroyed it.
  struct Detach {
    ParsingBuilder& builder;
    ~Detach() { builder.Reset(nullptr); }  // leaves what was built in out
  } detach{builder};
  // Clears `out`, so earlier content is gone even if the text turns out to be wrong.
  builder.Reset(&out);
  Parser parser(&builder);
  return feed(parser);
}

}  // namespace

// On false, `out` holds what was built before the error, not its former value.
bool Value::Parse(const std::wstring& text, Value& out) {
  return ParseInto(out, [&text](Parser& parser) { return parser.Parse(text, true); });
}

bool Value::Parse(const std::string& utf8, Value& out) {
  return ParseInto(out, [&utf8](Parser& parser) { return parser.ParseUtf8(utf8, true); });
}

bool Value::ParseFile(const std::wstring& path, Value& out) {
  std::wstring text;
  // A failed read reports itself to the debug log when released.
  if (!fs::ReadStringFromFile(path.c_str(), text).IsOk()) return false;
  // Leaving here or at the failed read does not touch `out`, unlike a failed parse, which has
  // already cleared it.
  if (text.empty()) return false;
  if (text.front() == L'\uFEFF') text.erase(0, 1);
  return Parse(text, out);
}

}  // namespace JSON
