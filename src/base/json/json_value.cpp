/*
 * Builds, copies, reads, edits and frees a JSON tree whose nodes hold a kind and one payload word,
 * with strings, arrays and objects on the heap. An object's members lie in one list sorted by
 * CompareKeys, so lookup, insertion and prefix ranges share a binary search and depend on that
 * order. Mutable access turns an undefined node into an array or object and adds what is missing,
 * while const access leaves the tree alone and throws Exception or returns null. Copying and the
 * release of deep trees run on explicit work lists, and a per-thread depth counter decides when
 * release switches over. Pointers and references into a container hold until that container grows,
 * shrinks or is released.
 */
#include "base/json/json_value.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace JSON {

namespace {

constexpr const char* kNotObject = "access object{} item for non-object object";
constexpr const char* kNotArray = "access array[] element for non-array object";
constexpr const char* kNegativeIndex = "access array[] element with negative index";
constexpr const char* kSizeNotArray = "access array[] size for non-array object";
constexpr const char* kBadSetType = "invalid set type attempt; object already has another type";

// Being noreturn, it lets a value-returning function such as operator double end in a Throw
// without a return after it.
[[noreturn]] void Throw(const char* text) { throw Exception(text); }

// Characters are compared as unsigned 32-bit codes, so the order is the same whether wchar_t is
// signed or not. When one key is the beginning of the other, the shorter comes first: "ab" before
// "abc" before "b". Search, insertion and _SettleMembers must all keep to this one order, or the
// binary searches miss keys that are there.
int CompareKeys(std::wstring_view a, std::wstring_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<std::uint32_t>(a[i]);
    const auto cb = static_cast<std::uint32_t>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The position of the first member whose key is not less than key, which is also where a new
// member with that key has to be inserted. It is a template so that const and mutable lists share
// it.
template <class Members>
auto LowerBound(Members& members, std::wstring_view key) {
  return std::lower_bound(
      members.begin(), members.end(), key,
      [](const Value::Member& m, std::wstring_view k) { return CompareKeys(m.key, k) < 0; });
}

template <class Members>
auto FindMember(Members& members, std::wstring_view key) -> decltype(&*members.begin()) {
  auto it = LowerBound(members, key);
  // The lower bound may be a different, larger key: looking for "b" among "a" and "c" lands on
  // "c", which is turned down here.
  if (it == members.end() || std::wstring_view(it->key) != key) return nullptr;
  return &*it;
}

// Growth by subscript reserves at least the largest multiple of 16 not above
// base + 16, but never less than double the current capacity, so that filling
// an array item by item stays linear.
void ReserveInSteps(Value::Items& items, unsigned long long base) {
  // Checked before the addition, so that base + 16 still fits in 32 bits; a huge index ends as a
  // failed allocation.
  if (base > std::numeric_limits<std::uint32_t>::max() - 16) throw std::bad_alloc();
  // Index 5 gives 21 / 16 * 16 = 16 and index 16 gives 32. With a full capacity of 100, index 100
  // gives 112, but the doubling below raises the reserve to 200.
  const auto wanted = static_cast<std::size_t>((base + 16) / 16 * 16);
  if (items.capacity() < wanted) items.reserve(std::max(wanted, items.capacity() * 2));
}

static_assert(sizeof(Value) <= 16, "a node is one word of payload and its kind");

bool IsContainer(const Value& v) noexcept {
  return v.Type() == ObjectType_Object || v.Type() == ObjectType_Array;
}

// Releasing a tree recurses through the destructors down to this depth; below
// it the rest of the tree is taken apart with an explicit work list, so no
// nesting depth can exhaust the stack.
constexpr unsigned kMaxRecursiveRelease = 64;
// How many container releases are nested on this thread at the moment. It is thread_local so that
// trees released on different threads do not count towards each other's depth.
thread_local unsigned t_releaseDepth = 0;

}  // namespace

// Copies the text into the fixed buffer inside the exception, so nothing is allocated while
// throwing. A null text gives an empty message, and a long one is cut to leave room for the
// terminating 0.
Exception::Exception(const char* text) noexcept {
  const std::size_t n = text == nullptr ? 0 : strnlen(text, sizeof(_text) - 1);
  if (n != 0) std::memcpy(_text, text, n);
  _text[n] = '\0';
}

bool KeyLess::operator()(std::wstring_view a, std::wstring_view b) const noexcept {
  return CompareKeys(a, b) < 0;
}

// ---------------------------------------------------------------------------
// Life cycle

Value::Value(const Value& other) : Value() {
  // The delegated constructor has already made a complete undefined node, so a throw from here
  // also runs the destructor. _Release must therefore leave nothing behind that would be freed a
  // second time.
  try {
    _CopyFrom(other);
  } catch (...) {
    _Release();
    throw;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is finished before the old content goes: a failed allocation leaves this node
    // unchanged, and other may be a part of this very tree.
    Value copy(other);
    _Release();
    _MoveFrom(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // other may live inside this tree: take it out before releasing.
    Value taken(std::move(other));
    _Release();
    _MoveFrom(taken);
  }
  return *this;
}

// Copies without recursion: containers are made with their final size first
// (so the addresses of their children are stable), scalar children are copied
// at once and container children are queued.
void Value::_CopyFrom(const Value& source) {
  struct Pending {
    const Value* from;
    Value* to;
  };
  // Works as a stack of containers still to be copied, each with the empty node that was set aside
  // for it in the copy.
  std::vector<Pending> pending;
  const Value* from = &source;
  Value* to = this;
  for (;;) {
    // Remembers where this container's children begin in the list, so that the reversal below
    // leaves alone those queued by containers further up.
    const std::size_t before = pending.size();
    switch (from->_kind) {
      case ObjectType_String:
        // The kind is set only after the switch, so if this allocation throws, the node is still
        // undefined and has nothing to free.
        to->_u.s = from->_u.s != nullptr ? new std::wstring(*from->_u.s) : nullptr;
        break;
      case ObjectType_Double:
        to->_u.d = from->_u.d;
        break;
      case ObjectType_Array: {
        to->_u.a = Items();
        // Set before the list is filled, so that after a throw halfway the release sees an array
        // and frees the items copied so far. The object case does the same.
        to->_kind = ObjectType_Array;
        if (from->_Arr().empty()) break;
        Items& items = to->_MutArr();
        items.reserve(from->_Arr().size());
        for (const Value& item : from->_Arr()) {
          if (IsContainer(item)) {
            items.emplace_back();
            pending.push_back({&item, &items.back()});
          } else {
            // This goes through the copy constructor and so into _CopyFrom again, but just one
            // level deep, because a scalar or string queues no children.
            items.push_back(item);
          }
        }
        break;
      }
      case ObjectType_Object: {
        to->_u.o = Members();
        to->_kind = ObjectType_Object;
        if (from->_Obj().empty()) break;
        Members& members = to->_MutObj();
        members.reserve(from->_Obj().size());
        for (const Member& member : from->_Obj()) {
          if (IsContainer(member.value)) {
            members.push_back(Member{member.key, Value()});
            pending.push_back({&member.value, &members.back().value});
          } else {
            members.push_back(member);
          }
        }
        break;
      }
      default:
        // Takes the whole payload word for the remaining kinds. A literal has its value in
        // _literal, which is copied below together with the sign flag of an integer.
        to->_u.i = from->_u.i;
        break;
    }
    to->_kind = from->_kind;
    to->_literal = from->_literal;
    to->_unsigned = from->_unsigned;
    // The children are copied first to last, so that the copy's memory
    // follows the order the writer reads it in: a tree laid out backwards
    // writes at less than half the speed.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
    if (pending.empty()) return;
    from = pending.back().from;
    to = pending.back().to;
    pending.pop_back();
  }
}

// Frees what the payload owns. In the direct cases kind and payload stay as they were, so a caller
// that goes on using the node has to reset it.
void Value::_ReleaseHeap() noexcept {
  switch (_kind) {
    case ObjectType_String:
      delete _u.s;
      return;
    case ObjectType_Array:
    case ObjectType_Object:
      // Freeing a container destroys its children, which come back here one level deeper. The
      // outermost container sees 0 and the 64th nested one sees 63; the 65th sees 64 and goes to
      // the work list.
      if (t_releaseDepth >= kMaxRecursiveRelease) {
        _ReleaseDeep();
        return;
      }
      ++t_releaseDepth;
      if (_kind == ObjectType_Array)
        _u.a.Free();
      else
        _u.o.Free();
      --t_releaseDepth;
      return;
    default:
      return;
  }
}

// Takes the tree apart one container at a time: each round moves the container children of one
// node into the list, then destroys the node with what is left in it.
void Value::_ReleaseDeep() noexcept {
  std::vector<Value> work;
  try {
    work.reserve(16);
  } catch (...) {
    // No memory for the work list: release recursively after all.
    const unsigned saved = t_releaseDepth;
    // With the counter at its limit, the release would come straight back here. From 0 it can go
    // down another 64 levels before the work list is tried again.
    t_releaseDepth = 0;
    _Release();
    t_releaseDepth = saved;
    return;
  }
  // Fits into the space reserved above, so it cannot throw out of this noexcept function.
  work.emplace_back(std::move(*this));
  const unsigned saved = t_releaseDepth;
  // The nodes destroyed in the loop must take the direct path. With the counter still at the
  // limit, the destructor of v would call this function again for the same node without end.
  t_releaseDepth = 0;
  while (!work.empty()) {
    // Moved out into a local first, because adding its children may reallocate the list.
    Value v(std::move(work.back()));
    work.pop_back();
    auto defer = [&work](Value& child) {
      if (!IsContainer(child)) return;
      try {
        work.push_back(std::move(child));
      } catch (...) {
        // Left in place: released recursively with v.
      }
    };
    // Just arrays and objects get into the list, since _ReleaseHeap calls this for those two kinds
    // and defer filters the rest; what is not an array here is an object.
    if (v._kind == ObjectType_Array) {
      for (Value& item : v._u.a) defer(item);
    } else {
      for (Member& member : v._u.o) defer(member.value);
    }
  }
  t_releaseDepth = saved;
}

// ---------------------------------------------------------------------------
// Scalars and kinds

void Value::_BecomeScalar(ObjectType_t kind) {
  // Prepares the node for a payload that owns no heap memory; the caller writes the payload
  // afterwards. A node already of that kind keeps its old payload and flags until then.
  if (_kind == kind) return;
  _Release();
  _kind = static_cast<std::uint8_t>(kind);
}

Value& Value::operator=(LiteralValue_t literal) {
  _BecomeScalar(ObjectType_Literal);
  _literal = static_cast<std::uint8_t>(literal);
  return *this;
}

// The conditional yields a LiteralValue_t, so this calls the literal overload and not itself. A
// bool is thus kept as a literal, not as an integer.
Value& Value::operator=(bool value) { return *this = value ? Literal_True : Literal_False; }

Value& Value::operator=(double value) {
  _BecomeScalar(ObjectType_Double);
  _u.d = value;
  return *this;
}

Value& Value::operator=(long long value) {
  _BecomeScalar(ObjectType_Int);
  _u.i = value;
  // Needed because a node that was already an integer skips the release and may still carry the
  // flag of an earlier large unsigned value.
  _unsigned = false;
  return *this;
}

Value& Value::operator=(unsigned long long value) {
  _BecomeScalar(ObjectType_Int);
  // The bits are kept in the signed field and _unsigned marks those beyond its range:
  // 18446744073709551615 is stored as -1 with the flag set, 5 as 5 without it.
  _u.i = static_cast<long long>(value);
  _unsigned = value > static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  return *this;
}

Value& Value::operator=(std::wstring_view text) {
  if (_kind == ObjectType_String && _u.s != nullptr) {
    _u.s->assign(text);
  } else if (text.empty()) {
    // An empty string is the kind String with a null payload, without an allocation, so this
    // counts on _Release leaving the payload null.
    _Release();
    _kind = ObjectType_String;
  } else {
    auto* copy = new std::wstring(text);  // text may live inside this tree
    _Release();
    _u.s = copy;
    _kind = ObjectType_String;
  }
  return *this;
}

Value& Value::operator=(std::wstring&& text) {
  if (_kind == ObjectType_String && _u.s != nullptr) {
    *_u.s = std::move(text);
  } else if (text.empty()) {
    _Release();
    _kind = ObjectType_String;
  } else {
    // Made before the release, since text may be a string inside this tree, and so that a failed
    // allocation leaves the node as it was.
    auto* taken = new std::wstring(std::move(text));
    _Release();
    _u.s = taken;
    _kind = ObjectType_String;
  }
  return *this;
}

// One lasting empty string, for returning a reference where no string has been allocated.
const std::wstring& Value::_EmptyString() noexcept {
  static const std::wstring empty;
  return empty;
}

// Expects the kind String. A null payload gets a real string here, because the caller needs an
// object it can write to.
std::wstring& Value::_MutStr() {
  if (_u.s == nullptr) _u.s = new std::wstring();
  return *_u.s;
}

// Gives an undefined node its kind. Asking for the kind it already has changes nothing and keeps
// the content; any other change of kind throws. The range test relies on Undefined and String
// being the two ends of the enumeration.
void Value::SetType(ObjectType_t kind) {
  if (_kind == kind) return;
  if (_kind != ObjectType_Undefined || kind < ObjectType_Undefined || kind > ObjectType_String)
    Throw(kBadSetType);
  // An empty string, array or object has no content yet.
  _u.i = 0;
  _kind = static_cast<std::uint8_t>(kind);
}

// An undefined node becomes an empty array here, whereas DeleteAll throws for one.
void Value::ClearArray() {
  if (_kind == ObjectType_Undefined)
    SetType(ObjectType_Array);
  else if (_kind != ObjectType_Array)
    Throw("invalid clear array attempt; object is not an array");
  else
    _u.a.clear();
}

// ---------------------------------------------------------------------------
// Typed reads

Value::operator bool() const {
  // Literals other than true, null included, read as false. A NaN reads as true, as it is unequal
  // to zero. Strings, containers and undefined nodes throw.
  switch (_kind) {
    case ObjectType_Literal:
      return _literal == Literal_True;
    case ObjectType_Int:
      return _u.i != 0;
    case ObjectType_Double:
      return _u.d != 0.0;
    default:
      Throw("access numeric value for object with another type");
  }
}

Value::operator short() const {
  if (_kind != ObjectType_Int) Throw("access 'int' value for object with another type");
  // The flag is tested first because a large unsigned value looks negative in _u.i:
  // 18446744073709551615 is stored as -1 and would pass the range test.
  if (_unsigned || _u.i < std::numeric_limits<short>::min() ||
      _u.i > std::numeric_limits<short>::max())
    Throw("overflow 'int16_t' value");
  return static_cast<short>(_u.i);
}

Value::operator int() const {
  if (_kind != ObjectType_Int) Throw("access 'int' value for object with another type");
  if (_unsigned || _u.i < std::numeric_limits<std::int32_t>::min() ||
      _u.i > std::numeric_limits<std::int32_t>::max())
    Throw("overflow 'int32_t' value");
  return static_cast<int>(_u.i);
}

Value::operator long long() const {
  if (_kind != ObjectType_Int) Throw("access 'int64_t' value for object with another type");
  if (_unsigned) Throw("overflow 'int64_t' value");
  return _u.i;
}

Value::operator unsigned short() const {
  if (_kind != ObjectType_Int) Throw("access 'unsigned int' value for object with another type");
  // No look at _unsigned is needed: a flagged value is negative in _u.i and fails the first test.
  if (_u.i < 0 || _u.i > std::numeric_limits<std::uint16_t>::max())
    Throw("overflow 'uint16_t' value");
  return static_cast<unsigned short>(_u.i);
}

Value::operator unsigned int() const {
  if (_kind != ObjectType_Int) Throw("access 'unsigned int' value for object with another type");
  // One test covers both ends: a negative number has its upper bits set when seen as unsigned, and
  // so has anything above 4294967295, while 4294967295 itself shifts to 0.
  if ((static_cast<unsigned long long>(_u.i) >> 32) != 0) Throw("overflow 'uint32_t' value");
  return static_cast<unsigned int>(_u.i);
}

Value::operator unsigned long long() const {
  if (_kind != ObjectType_Int) Throw("access 'uint64_t' value for object with another type");
  return static_cast<unsigned long long>(_u.i);
}

Value::operator double() const {
  if (_kind == ObjectType_Double) return _u.d;
  if (_kind == ObjectType_Int) return _IntAsDouble();
  Throw("access 'double' value for object with another type");
}

Value::operator float() const {
  const double value = static_cast<double>(*this);
  // From halfway above the largest float on, rounding gives infinity; the
  // conversion itself would be undefined there.
  constexpr double kOverflow = 0x1.ffffffp+127;
  // A NaN fails both comparisons and passes through the conversion as a NaN. Kinds that are not
  // numbers have already thrown in the conversion to double.
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

Value::operator const std::wstring&() const {
  if (_kind != ObjectType_String) Throw("access 'wstring' value for non-string object");
  return _Str();
}

// The view points into the node's own string, so it holds only until that string is changed or
// released.
Value::operator std::wstring_view() const { return static_cast<const std::wstring&>(*this); }

// ---------------------------------------------------------------------------
// Arrays

const Value& Value::_ItemSigned(long long index) const {
  if (index < 0) Throw(kNegativeIndex);
  return _Item(static_cast<unsigned long long>(index));
}

Value& Value::_ItemSigned(long long index) {
  // Must come before the cast, which would turn -1 into 18446744073709551615 and make _Item try to
  // grow the array to that index.
  if (index < 0) Throw(kNegativeIndex);
  return _Item(static_cast<unsigned long long>(index));
}

const Value& Value::_Item(unsigned long long index) const {
  if (_kind != ObjectType_Array) Throw(kNotArray);
  const Items& items = _Arr();
  if (index >= items.size()) Throw("index out of array bounds in array[] element access");
  return items[static_cast<std::size_t>(index)];
}

// Grows the array when index is past its end: index 5 on an undefined node makes an array of six
// undefined items and returns the last. Growth may move the items, so references taken earlier may
// no longer hold.
Value& Value::_Item(unsigned long long index) {
  if (_kind == ObjectType_Undefined) SetType(ObjectType_Array);
  if (_kind != ObjectType_Array) Throw(kNotArray);
  Items& items = _MutArr();
  if (index < items.size()) return items[static_cast<std::size_t>(index)];
  ReserveInSteps(items, index);
  items.resize(static_cast<std::size_t>(index) + 1);
  return items.back();
}

unsigned long long Value::ArraySize() const {
  if (_kind != ObjectType_Array) Throw(kSizeNotArray);
  return _Arr().size();
}

void Value::SetArraySize(unsigned int count, ObjectType_t kind) {
  // Checked before the node is touched, so a bad kind does not leave an undefined node turned into
  // an array.
  if (kind < ObjectType_Undefined || kind > ObjectType_String) Throw(kBadSetType);
  if (_kind == ObjectType_Undefined) SetType(ObjectType_Array);
  if (_kind != ObjectType_Array) Throw(kBadSetType);
  if (count == _Arr().size()) return;
  Items& items = _MutArr();
  if (count < items.size()) {
    items.erase(items.begin() + count, items.end());
    return;
  }
  ReserveInSteps(items, count);
  while (items.size() < count) {
    items.emplace_back();
    // Gives the kind to newly added items alone; those already in the array keep their kind and
    // content.
    if (kind != ObjectType_Undefined) items.back().SetType(kind);
  }
}

void Value::Delete(unsigned long long index) {
  if (_kind != ObjectType_Array) Throw("attempt to delete array element for non-array value");
  if (index >= _Arr().size()) Throw("index out of array bounds in array delete element");
  // The items behind it move down by one, so a loop that deletes while counting up must not
  // advance after a deletion.
  _u.a.erase(_u.a.begin() + static_cast<std::ptrdiff_t>(index));
}

// An empty array gives true and an empty list. On false, out may hold the strings that came before
// the first item of another kind.
bool Value::TryGetArray(std::vector<std::wstring>& out) const {
  out.clear();
  if (_kind != ObjectType_Array) return false;
  try {
    for (const Value& item : _Arr()) {
      if (item._kind != ObjectType_String) return false;
      out.push_back(item._Str());
    }
  } catch (...) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Objects

const Value& Value::_Member(std::wstring_view key) const {
  if (_kind != ObjectType_Object) Throw(kNotObject);
  if (_Obj().empty()) Throw("access item in empty object{}");
  const Member* member = FindMember(_Obj(), key);
  if (member == nullptr) Throw("key not found in object{} for item access");
  return member->value;
}

// Adds an undefined member when the key is missing, so even reading through a mutable subscript
// can change the tree.
Value& Value::_Member(std::wstring_view key) { return _MakeMember(key, nullptr); }

Value& Value::operator[](std::wstring&& key) {
  const std::wstring_view view(key);
  // The argument is moved from only when a member is really added; for a key already there it
  // stays as it was.
  return _MakeMember(view, &key);
}

Value& Value::_MakeMember(std::wstring_view key, std::wstring* keyToMove) {
  if (_kind == ObjectType_Undefined) SetType(ObjectType_Object);
  if (_kind != ObjectType_Object) Throw(kNotObject);
  Members& members = _MutObj();
  auto it = LowerBound(members, key);
  if (it != members.end() && std::wstring_view(it->key) == key) return it->value;
  // From here on key may view a string that has been moved from, so the insertion uses the
  // position found above and not the key.
  std::wstring ownKey = keyToMove != nullptr ? std::move(*keyToMove) : std::wstring(key);
  // Inserting at the lower bound keeps the list sorted: "b" goes between "a" and "c". Later
  // members shift, so references to other members may no longer hold.
  it = members.insert(it, Member{std::move(ownKey), Value()});
  return it->value;
}

// A missing key gives null, but a node that is not an object throws; FindEx gives an empty result
// for both.
const Value* Value::Find(std::wstring_view key) const {
  if (_kind != ObjectType_Object) Throw(kNotObject);
  const Member* member = FindMember(_Obj(), key);
  return member == nullptr ? nullptr : &member->value;
}

std::pair<std::wstring_view, const Value*> Value::FindEx(std::wstring_view key) const noexcept {
  if (_kind != ObjectType_Object) return {};
  const Member* member = FindMember(_Obj(), key);
  if (member == nullptr) return {};
  // The view is of the key stored in the tree, so it does not depend on how long the caller's
  // argument lives.
  return {std::wstring_view(member->key), &member->value};
}

std::pair<const Value::Member*, const Value::Member*> Value::MembersWithPrefix(
    std::wstring_view prefix) const noexcept {
  if (_kind != ObjectType_Object) return {nullptr, nullptr};
  const Members& members = _Obj();
  // Keys that start with prefix are not less than it and lie side by side, so the range begins at
  // the lower bound. Among "a", "ab", "abc" and "b", the prefix "ab" gives "ab" and "abc", with
  // the end pointing at "b". An empty prefix gives all members.
  auto last = LowerBound(members, prefix);
  const Member* first = members.data() + (last - members.begin());
  while (last != members.end() && std::wstring_view(last->key).starts_with(prefix)) ++last;
  return {first, members.data() + (last - members.begin())};
}

unsigned long long Value::ObjectSize() const {
  if (_kind != ObjectType_Object) Throw(kSizeNotArray);
  return _Obj().size();
}

void Value::EnumSubObjects(const std::function<void(const std::wstring&, const Value&)>& fn) const {
  if (_kind != ObjectType_Object) Throw("enumerate object{} items for non-object object");
  // Runs over the live list in key order, so fn must not add or remove members of this object.
  for (const Member& member : _Obj()) fn(member.key, member.value);
}

Value::Map Value::GetMap() const {
  if (_kind != ObjectType_Object) Throw("map access for a non-map object");
  Map map;
  // Members arrive in key order, so the end is the fitting hint for a map sorted the same way. The
  // values are full copies, independent of the tree.
  for (const Member& member : _Obj()) map.emplace_hint(map.end(), member.key, member.value);
  return map;
}

bool Value::Delete(std::wstring_view key) {
  // Deleting from an undefined node finds nothing, yet leaves it an empty object.
  if (_kind == ObjectType_Undefined) {
    SetType(ObjectType_Object);
    return false;
  }
  if (_kind != ObjectType_Object) Throw("attempt to delete subobject{} for non-object");
  auto it = LowerBound(_u.o, key);
  if (it == _u.o.end() || std::wstring_view(it->key) != key) return false;
  _u.o.erase(it);
  return true;
}

// Empties the content but keeps the kind, so an array stays an array. A string with a null payload
// is already empty.
bool Value::DeleteAll() {
  switch (_kind) {
    case ObjectType_Array:
      _u.a.clear();
      return true;
    case ObjectType_String:
      if (_u.s != nullptr) _u.s->clear();
      return true;
    case ObjectType_Object:
      _u.o.clear();
      return true;
    default:
      Throw("attempt to delete all content; must be object/array/string");
  }
}

// ---------------------------------------------------------------------------
// Paths

Value& Value::At(std::wstring_view path, wchar_t separator) {
  // Walks down with the mutable _Member, so missing steps are made on the way: "a/b" with '/' on
  // an undefined node gives an object in an object. Two separators in a row name a member with an
  // empty key.
  Value* current = this;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = path.find(separator, pos);
    current =
        &current->_Member(path.substr(pos, next == std::wstring_view::npos ? next : next - pos));
    if (next == std::wstring_view::npos) return *current;
    pos = next + 1;
  }
}

const Value* Value::FindMultiKey(std::wstring_view path, wchar_t separator) const {
  if (path.empty() || path.back() == separator) Throw("invalid key");
  const Value* current = this;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = path.find(separator, pos);
    // A missing key ends the search with null, but a step into something that is not an object
    // throws: with "a" holding 1, the path "a/b" throws at "b".
    current = current->Find(path.substr(pos, next == std::wstring_view::npos ? next : next - pos));
    if (current == nullptr || next == std::wstring_view::npos) return current;
    pos = next + 1;
  }
}

bool Value::DeleteMultiKey(std::wstring_view path, wchar_t separator) {
  Value* current = this;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = path.find(separator, pos);
    // The loop goes through all keys but the last and creates nothing; a missing or non-object
    // step gives false.
    if (next == std::wstring_view::npos) break;
    if (current->_kind != ObjectType_Object) return false;
    Member* member = FindMember(current->_u.o, path.substr(pos, next - pos));
    if (member == nullptr || member->value._kind != ObjectType_Object) return false;
    current = &member->value;
    pos = next + 1;
  }
  // The last key follows the rules of Delete. With a single key that is this node itself, so an
  // undefined one becomes an empty object and a scalar throws.
  return current->Delete(path.substr(pos));
}

// ---------------------------------------------------------------------------
// Tolerant conversions

namespace {

// Turns the exceptions of the conversion operators into false. The assignment comes after the
// conversion, so out keeps its old value on failure.
template <class T>
bool Convert(const Value& v, T& out) noexcept {
  try {
    out = static_cast<T>(v);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool Value::TryConvert(const Value& v, bool& out) noexcept {
  switch (v._kind) {
    case ObjectType_Literal:
      out = v._literal == Literal_True;
      return true;
    case ObjectType_Int:
      out = v._u.i != 0;
      return true;
    case ObjectType_Double:
      out = v._u.d != 0.0;
      return true;
    default:
      return false;
  }
}

bool Value::TryConvert(const Value& v, short& out) noexcept {
  // The same limits as operator short, tested without throwing; out is written only once the value
  // is known to fit.
  if (v._kind != ObjectType_Int || v._unsigned || v._u.i < std::numeric_limits<short>::min() ||
      v._u.i > std::numeric_limits<short>::max())
    return false;
  out = static_cast<short>(v._u.i);
  return true;
}

bool Value::TryConvert(const Value& v, int& out) noexcept {
  if (v._kind != ObjectType_Int || v._unsigned ||
      v._u.i < std::numeric_limits<std::int32_t>::min() ||
      v._u.i > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<int>(v._u.i);
  return true;
}

bool Value::TryConvert(const Value& v, long long& out) noexcept {
  if (v._kind != ObjectType_Int || v._unsigned) return false;
  out = v._u.i;
  return true;
}

bool Value::TryConvert(const Value& v, unsigned short& out) noexcept {
  if (v._kind != ObjectType_Int || v._u.i < 0 || v._u.i > std::numeric_limits<std::uint16_t>::max())
    return false;
  out = static_cast<unsigned short>(v._u.i);
  return true;
}

bool Value::TryConvert(const Value& v, unsigned int& out) noexcept {
  if (v._kind != ObjectType_Int || (static_cast<unsigned long long>(v._u.i) >> 32) != 0)
    return false;
  out = static_cast<unsigned int>(v._u.i);
  return true;
}

bool Value::TryConvert(const Value& v, unsigned long long& out) noexcept {
  if (v._kind != ObjectType_Int) return false;
  out = static_cast<unsigned long long>(v._u.i);
  return true;
}

bool Value::TryConvert(const Value& v, float& out) noexcept { return Convert(v, out); }
bool Value::TryConvert(const Value& v, double& out) noexcept { return Convert(v, out); }

bool Value::TryConvert(const Value& v, std::wstring& out) noexcept {
  if (v._kind != ObjectType_String) return false;
  try {
    out = v._Str();
  } catch (...) {
    return false;
  }
  return true;
}

bool Value::TryConvert(const Value& v, Value& out) noexcept {
  try {
    // The assignment finishes its copy before it replaces anything, so out keeps its old tree when
    // memory runs out.
    out = v;
  } catch (...) {
    return false;
  }
  return true;
}

// Brings members collected in text order into the sorted, duplicate-free form that the lookups
// expect.
void Value::_SettleMembers(Members& members) noexcept {
  auto less = [](const Member& a, const Member& b) { return CompareKeys(a.key, b.key) < 0; };
  auto notBefore = [&less](const Member& a, const Member& b) { return !less(a, b); };
  // Looks for a neighbour pair that is out of order or equal. Without one, the keys are strictly
  // ascending, or there are fewer than two, and nothing needs to move.
  if (std::adjacent_find(members.begin(), members.end(), notBefore) == members.end()) return;
  // Stability decides which duplicate survives: b:1, a:2, b:3 sorts to a:2, b:1, b:3, and unique
  // keeps the first of equal neighbours, so b stays 1.
  std::stable_sort(members.begin(), members.end(), less);
  auto same = [](const Member& a, const Member& b) { return a.key == b.key; };
  members.erase(std::unique(members.begin(), members.end(), same), members.end());
}

}  // namespace JSON
