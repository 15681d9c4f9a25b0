#pragma once
// The in-memory JSON tree. Text inside the tree is wide (UTF-32). The tree is
// forgiving for builders (non-const subscripts create what is missing) and
// strict for readers (const access and typed reads throw JSON::Exception);
// the TryGet family turns every such failure into a caller-given default.
//
// Thread contract: a tree is changed by one thread at a time; const reads of an unchanging tree
// from any thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/json_block.h"

namespace JSON {

enum ObjectType_t : std::int32_t {
  ObjectType_Undefined = 0,
  ObjectType_Literal = 1,
  ObjectType_Object = 2,
  ObjectType_Array = 3,
  ObjectType_Int = 4,
  ObjectType_Double = 5,
  ObjectType_String = 6,
};

enum LiteralValue_t : std::int32_t {
  Literal_None = 0,
  Literal_Null = 1,
  Literal_False = 2,
  Literal_True = 3,
};

// Misuse of a value. The message lives in a fixed buffer so that throwing
// never allocates.
class Exception : public std::exception {
 public:
  explicit Exception(const char* text) noexcept;
  const char* what() const noexcept override { return _text; }

 private:
  char _text[256];
};

// Member order: keys compared character by character as unsigned numbers, a
// prefix sorting first. Transparent, so lookups take a view.
struct KeyLess {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const noexcept;
};

class ParsingBuilder;
class TreeReader;
class ValueWriter;

class Value {
 public:
  struct Member;
  using Items = detail::Block<Value>;
  using Members = detail::Block<Member>;  // always sorted by KeyLess, unique keys
  using Map = std::map<std::wstring, Value, KeyLess>;

  Value() noexcept : _kind(ObjectType_Undefined), _literal(Literal_None), _unsigned(false) {
    _u.i = 0;
  }
  Value(const Value& other);
  Value(Value&& other) noexcept : Value() { _MoveFrom(other); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { _Release(); }

  void Clear() noexcept { _Release(); }
  ObjectType_t Type() const noexcept { return static_cast<ObjectType_t>(_kind); }

  // Scalar assignment: an undefined value or one of the same kind takes the
  // value; any other kind is cleared first.
  Value& operator=(LiteralValue_t literal);
  Value& operator=(bool value);
  Value& operator=(double value);
  Value& operator=(long long value);
  Value& operator=(long value) { return *this = static_cast<long long>(value); }
  Value& operator=(int value) { return *this = static_cast<long long>(value); }
  Value& operator=(short value) { return *this = static_cast<long long>(value); }
  // From 2^63 up the value is kept as unsigned: it reads back as an
  // unsigned 64-bit number and is written as one, and a signed read refuses it.
  Value& operator=(unsigned long long value);
  Value& operator=(unsigned long value) { return *this = static_cast<unsigned long long>(value); }
  Value& operator=(unsigned int value) { return *this = static_cast<long long>(value); }
  Value& operator=(unsigned short value) { return *this = static_cast<long long>(value); }
  Value& operator=(const std::wstring& text) { return *this = std::wstring_view(text); }
  Value& operator=(std::wstring&& text);
  Value& operator=(const wchar_t* text) { return *this = std::wstring_view(text); }
  Value& operator=(std::wstring_view text);
  // A narrow literal would otherwise silently become the boolean true.
  Value& operator=(const char*) = delete;

  void SetType(ObjectType_t kind);
  void SetTypeObject() { SetType(ObjectType_Object); }
  void SetTypeArray() { SetType(ObjectType_Array); }
  void ClearArray();

  // Typed reads.
  operator bool() const;
  operator short() const;
  operator int() const;
  operator long long() const;
  operator unsigned short() const;
  operator unsigned int() const;
  operator unsigned long long() const;
  operator double() const;
  operator float() const;
  operator const std::wstring&() const;
  operator std::wstring_view() const;

  // Arrays.
  const Value& operator[](int index) const { return _ItemSigned(index); }
  const Value& operator[](short index) const { return _ItemSigned(index); }
  const Value& operator[](long index) const { return _ItemSigned(index); }
  const Value& operator[](long long index) const { return _ItemSigned(index); }
  const Value& operator[](unsigned int index) const { return _Item(index); }
  const Value& operator[](unsigned short index) const { return _Item(index); }
  const Value& operator[](unsigned long index) const { return _Item(index); }
  const Value& operator[](unsigned long long index) const { return _Item(index); }
  Value& operator[](int index) { return _ItemSigned(index); }
  Value& operator[](short index) { return _ItemSigned(index); }
  Value& operator[](long index) { return _ItemSigned(index); }
  Value& operator[](long long index) { return _ItemSigned(index); }
  Value& operator[](unsigned int index) { return _Item(index); }
  Value& operator[](unsigned short index) { return _Item(index); }
  Value& operator[](unsigned long index) { return _Item(index); }
  Value& operator[](unsigned long long index) { return _Item(index); }
  unsigned long long ArraySize() const;
  void SetArraySize(unsigned int count, ObjectType_t kind);
  void Delete(unsigned long long index);

  // Objects.
  const Value& operator[](const wchar_t* key) const { return _Member(_KeyView(key)); }
  const Value& operator[](std::wstring_view key) const { return _Member(key); }
  Value& operator[](const wchar_t* key) { return _Member(_KeyView(key)); }
  Value& operator[](std::wstring_view key) { return _Member(key); }
  Value& operator[](std::wstring&& key);
  const Value* Find(std::wstring_view key) const;
  std::pair<std::wstring_view, const Value*> FindEx(std::wstring_view key) const noexcept;
  // The members whose keys begin with `prefix`, as [first, last): one run,
  // since members are kept in key order, found with one search. Empty for a
  // value that is no object.
  std::pair<const Member*, const Member*> MembersWithPrefix(
      std::wstring_view prefix) const noexcept;
  unsigned long long ObjectSize() const;
  void EnumSubObjects(const std::function<void(const std::wstring&, const Value&)>& fn) const;
  Map GetMap() const;
  bool Delete(std::wstring_view key);
  bool DeleteAll();

  // Paths: the separator splits the path into keys; an empty segment is the
  // empty key.
  Value& At(std::wstring_view path, wchar_t separator);
  const Value* FindMultiKey(std::wstring_view path, wchar_t separator) const;
  bool DeleteMultiKey(std::wstring_view path, wchar_t separator);

  // Tolerant reads: the fallback on any failure.
  template <class T>
  T TryGet(std::wstring_view key, T fallback) const {
    const Value* member = FindEx(key).second;
    T out{};
    if (member == nullptr || !TryConvert(*member, out)) return fallback;
    return out;
  }
  template <class T, class O>
  requires(std::is_same_v<std::remove_cvref_t<O>, std::optional<T>> ||
           std::is_same_v<std::remove_cvref_t<O>, std::nullopt_t>)
      std::optional<T> TryGet(std::wstring_view key, O&& fallback)
  const {
    std::optional<T> out = TryGetOpt<T>(key);
    if (!out) return std::optional<T>(std::forward<O>(fallback));
    return out;
  }
  template <class T>
  std::optional<T> TryGetOpt(std::wstring_view key) const {
    const Value* member = FindEx(key).second;
    T out{};
    if (member == nullptr || !TryConvert(*member, out)) return std::nullopt;
    return std::optional<T>(std::move(out));
  }
  template <class T, class F>
  bool TryGetArray(std::wstring_view key, std::vector<T>& out, F&& convert) const {
    out.clear();
    const Value* member = FindEx(key).second;
    return member != nullptr && member->TryGetArray(out, std::forward<F>(convert));
  }
  template <class T, class F>
  bool TryGetArray(std::vector<T>& out, F&& convert) const {
    out.clear();
    if (_kind != ObjectType_Array) return false;
    try {
      for (const Value& item : _Arr()) out.push_back(convert(item));
    } catch (...) {
      return false;
    }
    return true;
  }
  bool TryGetArray(std::vector<std::wstring>& out) const;

  // Non-throwing typed reads behind TryGet; true when the value converts.
  static bool TryConvert(const Value& v, bool& out) noexcept;
  static bool TryConvert(const Value& v, short& out) noexcept;
  static bool TryConvert(const Value& v, int& out) noexcept;
  static bool TryConvert(const Value& v, long long& out) noexcept;
  static bool TryConvert(const Value& v, unsigned short& out) noexcept;
  static bool TryConvert(const Value& v, unsigned int& out) noexcept;
  static bool TryConvert(const Value& v, unsigned long long& out) noexcept;
  static bool TryConvert(const Value& v, float& out) noexcept;
  static bool TryConvert(const Value& v, double& out) noexcept;
  static bool TryConvert(const Value& v, std::wstring& out) noexcept;
  static bool TryConvert(const Value& v, Value& out) noexcept;

  // Text (json_writer.cpp, json_parser.cpp).
  void GetString(std::wstring& out) const;
  std::wstring GetString() const;
  static bool Parse(const std::wstring& text, Value& out);
  static bool Parse(const std::string& utf8, Value& out);
  static bool ParseFile(const std::wstring& path, Value& out);

 private:
  friend class ParsingBuilder;
  friend class TreeReader;
  friend class ValueWriter;

  static std::wstring_view _KeyView(const wchar_t* key) noexcept {
    return key == nullptr ? std::wstring_view() : std::wstring_view(key);
  }
  const Value& _ItemSigned(long long index) const;
  Value& _ItemSigned(long long index);
  const Value& _Item(unsigned long long index) const;
  Value& _Item(unsigned long long index);
  const Value& _Member(std::wstring_view key) const;
  Value& _Member(std::wstring_view key);
  Value& _MakeMember(std::wstring_view key, std::wstring* keyToMove);
  void _BecomeScalar(ObjectType_t kind);
  void _Release() noexcept {
    // Only objects, arrays and strings own memory.
    if ((1u << _kind) &
        ((1u << ObjectType_Object) | (1u << ObjectType_Array) | (1u << ObjectType_String)))
      _ReleaseHeap();
    _kind = ObjectType_Undefined;
    _literal = Literal_None;
    _unsigned = false;
    _u.i = 0;
  }
  void _ReleaseHeap() noexcept;
  void _ReleaseDeep() noexcept;
  void _MoveFrom(Value& other) noexcept;
  void _CopyFrom(const Value& other);
  // Puts members appended in text order into key order; of a repeated key
  // the first member stays.
  static void _SettleMembers(Members& members) noexcept;

  // The content of a string, array or object; empty when none was made.
  const std::wstring& _Str() const noexcept { return _u.s != nullptr ? *_u.s : _EmptyString(); }
  const Items& _Arr() const noexcept { return _u.a; }
  const Members& _Obj() const noexcept { return _u.o; }
  // The content to change, made when there was none.
  std::wstring& _MutStr();
  Items& _MutArr() noexcept { return _u.a; }
  Members& _MutObj() noexcept { return _u.o; }
  static const std::wstring& _EmptyString() noexcept;
  double _IntAsDouble() const noexcept {
    return _unsigned ? static_cast<double>(static_cast<unsigned long long>(_u.i))
                     : static_cast<double>(_u.i);
  }

  // A node is one word of payload and its kind: a string, array or object
  // lives on the heap (and an empty one not at all), so that a tree of
  // many small values costs little more than their text.
  union Storage {
    long long i;
    double d;
    std::wstring* s;
    Items a;
    Members o;
    Storage() noexcept : i(0) {}
  } _u;
  std::uint8_t _kind;
  std::uint8_t _literal;
  bool _unsigned;  // an integer of 2^63 or more, kept bit for bit in i
};

struct Value::Member {
  std::wstring key;
  Value value;
};

inline void Value::_MoveFrom(Value& other) noexcept {
  _u = other._u;
  _kind = other._kind;
  _literal = other._literal;
  _unsigned = other._unsigned;
  other._kind = ObjectType_Undefined;
  other._literal = Literal_None;
  other._unsigned = false;
  other._u.i = 0;
}

// A value made as an empty object, e.g. as a TryGet default.
class Object : public Value {
 public:
  Object() { SetTypeObject(); }
};

}  // namespace JSON
