#include "base/json/json_tree_reader.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "base/json/json_number.h"
#include "base/json/json_parser.h"
#include "base/json/json_scan.h"
#include "base/json/json_scratch.h"

namespace JSON {

namespace {

using namespace detail;  // the character helpers shared with the other readers

bool IsSpace(std::uint32_t c) noexcept {
  constexpr std::uint64_t kSpaces =
      (1ULL << ' ') | (1ULL << '\t') | (1ULL << '\n') | (1ULL << '\r');
  return c <= ' ' && ((kSpaces >> c) & 1) != 0;
}

std::uint32_t HexDigit(std::uint32_t c) noexcept {
  if (c - '0' < 10) return c - '0';
  if (c - 'A' < 6) return c - 'A' + 10;
  if (c - 'a' < 6) return c - 'a' + 10;
  return 16;
}

// The code of one unit of text: a byte of UTF-8 or a wide character (whose
// sign, where wchar_t has one, is ignored).
std::uint32_t Code(unsigned char c) noexcept { return c; }
std::uint32_t Code(wchar_t c) noexcept { return static_cast<std::uint32_t>(c); }

void Append(std::wstring& text, const unsigned char* first, const unsigned char* last) {
  const std::size_t size = text.size();
  text.resize(size + static_cast<std::size_t>(last - first));
  for (wchar_t* o = text.data() + size; first != last; ++first, ++o)
    *o = static_cast<wchar_t>(*first);
}

void Append(std::wstring& text, const wchar_t* first, const wchar_t* last) {
  text.append(first, static_cast<std::size_t>(last - first));
}

// What a reader keeps from text to text on its thread: the children of the
// open containers until they close (then they move, once, into a container
// of the exact size), the text of a string being decoded and the open
// containers themselves.
struct Scratch {
  enum class Place : std::uint8_t { Root, Item, Member };
  struct Slot {
    Place place;
    std::uint32_t index;
  };
  struct Frame {
    ObjectType_t kind;
    Slot container;       // where the container itself will be stored
    std::uint32_t start;  // its first child in the scratch list
  };

  ChildScratch<Value> items;
  ChildScratch<Value::Member> members;
  std::wstring text;
  Frame frames[kMaxNestingDepth];

  // Empties the lists after a text; lists grown by one huge text are not
  // kept.
  void Release() noexcept {
    constexpr std::size_t kKept = 4096;
    items.Clear();
    members.Clear();
    if (text.capacity() > kKept) std::wstring().swap(text);
  }
};

}  // namespace

template <class Unit>
class TreeReader::Reader {
 public:
  Reader(const Unit* begin, const Unit* end, Scratch& scratch, Value& root)
      : _p(begin), _end(end), _s(scratch), _root(root) {}

  bool Run();

 private:
  using Place = Scratch::Place;
  using Slot = Scratch::Slot;

  Value& _At(Slot slot) noexcept {
    switch (slot.place) {
      case Place::Item:
        return _s.items[slot.index];
      case Place::Member:
        return _s.members[slot.index].value;
      default:
        return _root;
    }
  }
  void _SkipSpace() noexcept {
    while (_p != _end && IsSpace(Code(*_p))) ++_p;
  }
  bool _Next(std::uint32_t c) noexcept { return _p != _end && Code(*_p) == c; }

  enum class Got : std::uint8_t { Nothing, Scalar, Number, Container };
  Got _Value(Slot slot);
  bool _Child(bool object, Slot& slot);
  bool _Open(ObjectType_t kind, Slot slot);
  void _Close();
  bool _Key();
  bool _String(std::wstring& out);
  bool _StringRest(std::wstring& out);
  bool _Characters(std::wstring& text);
  bool _Escape(std::uint32_t& pendingHigh);
  bool _Utf8Sequence(std::uint32_t& c) noexcept;
  bool _Number(Value& v);
  bool _Digits(unsigned long long& value, std::uint32_t& count) noexcept;
  bool _Literal(Value& v) noexcept;

  const Unit* _p;
  const Unit* const _end;
  Scratch& _s;
  Value& _root;
  std::uint32_t _depth = 0;
};

template <class Unit>
bool TreeReader::Reader<Unit>::Run() {
  if constexpr (sizeof(Unit) == 1) {
    if (_end - _p >= 3 && _p[0] == 0xEF && _p[1] == 0xBB && _p[2] == 0xBF) _p += 3;
  } else {
    if (_Next(0xFEFF)) ++_p;
  }
  Slot slot{Place::Root, 0};
  for (;;) {
    switch (_Value(slot)) {
      case Got::Nothing:
        return false;
      case Got::Number:
        // A number at the top level is complete only at whitespace or the end.
        if (_depth == 0) return _p == _end || IsSpace(Code(*_p));
        break;
      case Got::Container: {
        // The first member or item of the new container, or its end.
        _SkipSpace();
        if (_p == _end) return false;
        const bool object = _s.frames[_depth - 1].kind == ObjectType_Object;
        if (Code(*_p) != (object ? '}' : ']')) {
          if (!_Child(object, slot)) return false;
          continue;
        }
        ++_p;
        _Close();
        break;
      }
      default:
        break;
    }
    // A value is complete: what follows it in its container.
    for (;;) {
      if (_depth == 0) return true;
      _SkipSpace();
      if (_p == _end) return false;
      const bool object = _s.frames[_depth - 1].kind == ObjectType_Object;
      const std::uint32_t c = Code(*_p++);
      if (c == ',') {
        if (object) _SkipSpace();
        if (!_Child(object, slot)) return false;
        break;
      }
      if (c != (object ? '}' : ']')) return false;
      _Close();
    }
  }
}

// Makes the slot for the next child of the innermost container: after the
// key for an object, a new item for an array.
template <class Unit>
bool TreeReader::Reader<Unit>::_Child(bool object, Slot& slot) {
  if (object) {
    if (!_Key()) return false;
    slot = Slot{Place::Member, static_cast<std::uint32_t>(_s.members.size() - 1)};
  } else {
    _s.items.emplace_back();
    slot = Slot{Place::Item, static_cast<std::uint32_t>(_s.items.size() - 1)};
  }
  return true;
}

// Reads the value that goes into slot; a container is only opened.
template <class Unit>
auto TreeReader::Reader<Unit>::_Value(Slot slot) -> Got {
  _SkipSpace();
  if (_p == _end) return Got::Nothing;
  switch (Code(*_p)) {
    case '{':
      ++_p;
      return _Open(ObjectType_Object, slot) ? Got::Container : Got::Nothing;
    case '[':
      ++_p;
      return _Open(ObjectType_Array, slot) ? Got::Container : Got::Nothing;
    case '"': {
      ++_p;
      std::wstring text;
      if (!_String(text)) return Got::Nothing;
      Value& v = _At(slot);
      v._u.s = text.empty() ? nullptr : new std::wstring(std::move(text));
      v._kind = ObjectType_String;
      return Got::Scalar;
    }
    case 't':
    case 'f':
    case 'n':
      return _Literal(_At(slot)) ? Got::Scalar : Got::Nothing;
    default:
      return _Number(_At(slot)) ? Got::Number : Got::Nothing;
  }
}

template <class Unit>
bool TreeReader::Reader<Unit>::_Open(ObjectType_t kind, Slot slot) {
  if (_depth == kMaxNestingDepth) return false;
  const auto start =
      static_cast<std::uint32_t>(kind == ObjectType_Array ? _s.items.size() : _s.members.size());
  _s.frames[_depth++] = Scratch::Frame{kind, slot, start};
  return true;
}

// Moves the children of the innermost open container from the scratch list
// into the container, in key order for an object.
template <class Unit>
void TreeReader::Reader<Unit>::_Close() {
  const Scratch::Frame top = _s.frames[--_depth];
  if (top.kind == ObjectType_Array) {
    Value::Items items = _s.items.TakeFrom(top.start);
    Value& target = _At(top.container);
    target._u.a = items;
    target._kind = ObjectType_Array;
  } else {
    Value::Members members = _s.members.TakeFrom(top.start);
    Value::_SettleMembers(members);
    Value& target = _At(top.container);
    target._u.o = members;
    target._kind = ObjectType_Object;
  }
}

// A key, its colon, and a new member for its value at the end of the list.
template <class Unit>
bool TreeReader::Reader<Unit>::_Key() {
  if (!_Next('"')) return false;
  ++_p;
  std::wstring& key = _s.members.emplace_back().key;
  if (!_String(key)) return false;
  _SkipSpace();
  if (!_Next(':')) return false;
  ++_p;
  return true;
}

// A string from just after its opening quotation mark; out is empty.
template <class Unit>
bool TreeReader::Reader<Unit>::_String(std::wstring& out) {
  const Unit* const start = _p;
  _p = detail::FindStringStop(_p, _end);
  if (_Next('"')) {
    // The usual case: nothing to decode, one allocation at the final size.
    out = std::wstring(start, _p++);
    return true;
  }
  _s.text.clear();
  Append(_s.text, start, _p);
  return _StringRest(out);
}

// The rest of a string whose beginning is in the scratch text.
template <class Unit>
bool TreeReader::Reader<Unit>::_StringRest(std::wstring& out) {
  std::wstring& text = _s.text;
  std::uint32_t pendingHigh = 0;  // a \u escape of a high surrogate
  for (;;) {
    if (_p == _end) return false;
    const std::uint32_t c = Code(*_p);
    if (pendingHigh != 0 && !(c == '\\' && _end - _p >= 2 && Code(_p[1]) == 'u')) {
      text.push_back(static_cast<wchar_t>(kReplacementChar));
      pendingHigh = 0;
    }
    if (c == '"') {
      ++_p;
      out.assign(text);
      return true;
    }
    if (c == '\\') {
      ++_p;
      if (!_Escape(pendingHigh)) return false;
      continue;
    }
    if (c < 0x20 || !_Characters(text)) return false;
  }
}

// The characters from _p up to the next quotation mark, backslash or control
// character, decoded at once into the end of text.
template <class Unit>
bool TreeReader::Reader<Unit>::_Characters(std::wstring& text) {
  const std::size_t size = text.size();
  if constexpr (sizeof(Unit) == 1) {
    const Unit* const stop = detail::FindStringEnd(_p, _end);
    text.resize(size + static_cast<std::size_t>(stop - _p));  // never more characters than bytes
    wchar_t* o = text.data() + size;
    while (_p != stop) {
      std::uint32_t c = *_p;
      if (c < 0x80)
        ++_p;
      else if (!_Utf8Sequence(c))
        return false;
      *o++ = static_cast<wchar_t>(c);
    }
    text.resize(static_cast<std::size_t>(o - text.data()));
  } else {
    for (;;) {
      const Unit* const run = _p;
      _p = detail::FindStringStop(_p, _end);
      Append(text, run, _p);
      if (_p == _end) return true;
      const std::uint32_t c = Code(*_p);
      if (c < 0xD800) return true;  // a quotation mark, backslash or control character
      if (c > kMaxCodePoint) return false;
      text.push_back(static_cast<wchar_t>(IsSurrogate(c) ? kReplacementChar : c));
      ++_p;
    }
  }
  return true;
}

// An escape from just after its backslash.
template <class Unit>
bool TreeReader::Reader<Unit>::_Escape(std::uint32_t& pendingHigh) {
  if (_p == _end) return false;
  std::uint32_t c = Code(*_p++);
  switch (c) {
    case '"':
    case '/':
    case '\\':
      break;
    case 'b':
      c = 0x08;
      break;
    case 'f':
      c = 0x0C;
      break;
    case 'n':
      c = 0x0A;
      break;
    case 'r':
      c = 0x0D;
      break;
    case 't':
      c = 0x09;
      break;
    case 'u': {
      if (_end - _p < 4) return false;
      c = 0;
      for (int i = 0; i < 4; ++i) {
        const std::uint32_t digit = HexDigit(Code(*_p++));
        if (digit > 15) return false;
        c = c * 16 + digit;
      }
      // A pair of a high and a low surrogate is one character; a surrogate
      // without its partner becomes U+FFFD.
      if (pendingHigh != 0) {
        const std::uint32_t high = pendingHigh;
        pendingHigh = 0;
        if (IsLowSurrogate(c)) {
          c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
          break;
        }
        _s.text.push_back(static_cast<wchar_t>(kReplacementChar));
      }
      if (IsHighSurrogate(c)) {
        pendingHigh = c;
        return true;
      }
      if (IsLowSurrogate(c)) c = kReplacementChar;
      break;
    }
    default:
      return false;
  }
  _s.text.push_back(static_cast<wchar_t>(c));
  return true;
}

// A well-formed multi-byte UTF-8 sequence at _p, decoded into c. Anything
// else (malformed, cut off, an encoded surrogate) is left to Parser, which
// reads it as the UTF-8 conversion of the text does.
template <class Unit>
bool TreeReader::Reader<Unit>::_Utf8Sequence(std::uint32_t& c) noexcept {
  auto continuation = [this](std::ptrdiff_t i) { return (Code(_p[i]) & 0xC0) == 0x80; };
  const std::uint32_t b0 = Code(*_p);
  const std::ptrdiff_t avail = _end - _p;
  if (b0 >= 0xC2 && b0 < 0xE0) {
    if (avail < 2 || !continuation(1)) return false;
    c = ((b0 & 0x1F) << 6) | (Code(_p[1]) & 0x3F);
    _p += 2;
    return true;
  }
  if (b0 >= 0xE0 && b0 < 0xF0) {
    if (avail < 3 || !continuation(1) || !continuation(2)) return false;
    c = ((b0 & 0x0F) << 12) | ((Code(_p[1]) & 0x3F) << 6) | (Code(_p[2]) & 0x3F);
    if (c < 0x800 || IsSurrogate(c)) return false;
    _p += 3;
    return true;
  }
  if (b0 >= 0xF0 && b0 < 0xF5) {
    if (avail < 4 || !continuation(1) || !continuation(2) || !continuation(3)) return false;
    c = ((b0 & 0x07) << 18) | ((Code(_p[1]) & 0x3F) << 12) | ((Code(_p[2]) & 0x3F) << 6) |
        (Code(_p[3]) & 0x3F);
    if (c < 0x10000 || c > kMaxCodePoint) return false;
    _p += 4;
    return true;
  }
  return false;
}

// At least one digit; false without one or on an overflow.
template <class Unit>
bool TreeReader::Reader<Unit>::_Digits(unsigned long long& value, std::uint32_t& count) noexcept {
  const Unit* const first = _p;
  for (; _p != _end; ++_p) {
    const std::uint32_t digit = Code(*_p) - '0';
    if (digit > 9) break;
    if (!AddDigit(value, digit, max64val)) return false;
  }
  const auto n = static_cast<unsigned long long>(_p - first);
  if (n == 0 || n >= 0xFFFFFFFFULL) return false;
  count = static_cast<std::uint32_t>(n);
  return true;
}

template <class Unit>
bool TreeReader::Reader<Unit>::_Number(Value& v) {
  detail::DecimalNumber n{};
  n.negative = Code(*_p) == '-';
  if (n.negative && ++_p == _end) return false;
  std::uint32_t digit = Code(*_p) - '0';
  if (digit > 9) return false;
  ++_p;
  if (digit != 0) {
    n.mantissa = digit;
    const unsigned long long limit = n.negative ? max64val + 1 : kMaxUnsignedMantissa;
    for (; _p != _end && (digit = Code(*_p) - '0') <= 9; ++_p)
      if (!AddDigit(n.mantissa, digit, limit)) return false;
  }
  bool integer = true;
  if (_Next('.')) {
    ++_p;
    if (!_Digits(n.fraction, n.fractionDigits)) return false;
    integer = false;
  }
  if (_Next('e') || _Next('E')) {
    ++_p;
    if (_Next('+') || _Next('-')) n.negativeExponent = Code(*_p++) == '-';
    std::uint32_t count = 0;
    // Further signs among the exponent digits end the number here, which
    // no container or top level accepts: Parser reads them.
    if (!_Digits(n.exponent, count)) return false;
    integer = false;
  }
  if (integer) {
    v._u.i = static_cast<long long>(n.negative ? 0 - n.mantissa : n.mantissa);
    v._unsigned = !n.negative && n.mantissa > max64val;
    v._kind = ObjectType_Int;
  } else {
    v._u.d = detail::DecimalToDouble(n);
    v._kind = ObjectType_Double;
  }
  return true;
}

template <class Unit>
bool TreeReader::Reader<Unit>::_Literal(Value& v) noexcept {
  static constexpr char kTrue[] = "true";
  static constexpr char kFalse[] = "false";
  static constexpr char kNull[] = "null";
  const std::uint32_t first = Code(*_p);
  const char* word = first == 't' ? kTrue : first == 'f' ? kFalse : kNull;
  const LiteralValue_t literal = first == 't'   ? Literal_True
                                 : first == 'f' ? Literal_False
                                                : Literal_Null;
  for (; *word != '\0'; ++word, ++_p)
    if (_p == _end || Code(*_p) != static_cast<unsigned char>(*word)) return false;
  v._literal = static_cast<std::uint8_t>(literal);
  v._kind = ObjectType_Literal;
  return true;
}

namespace {

Scratch& ThreadScratch() {
  // Made on first use, so that threads that never read a text carry no more
  // than a pointer.
  thread_local std::unique_ptr<Scratch> scratch;
  if (scratch == nullptr) scratch = std::make_unique<Scratch>();
  return *scratch;
}

}  // namespace

template <class Unit>
bool TreeReader::_Read(const Unit* begin, const Unit* end, Value& out) noexcept {
  if (out.Type() != ObjectType_Undefined) return false;
  Scratch* scratch = nullptr;
  bool ok = false;
  try {
    scratch = &ThreadScratch();
    ok = Reader<Unit>(begin, end, *scratch, out).Run();
  } catch (...) {
    ok = false;
  }
  if (scratch != nullptr) scratch->Release();
  if (!ok) out.Clear();
  return ok;
}

bool TreeReader::Read(std::string_view utf8, Value& out) noexcept {
  const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
  return _Read(begin, begin + utf8.size(), out);
}

bool TreeReader::Read(std::wstring_view text, Value& out) noexcept {
  return _Read(text.data(), text.data() + text.size(), out);
}

}  // namespace JSON
