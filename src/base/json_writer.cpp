/*
 * Writes a value tree or a single string as JSON text appended to a wide string. The entry points
 * put a TextSink over the caller's string, hand it to the functions that emit tokens and flush it
 * at the end, because text still in its buffer has not reached the output. ValueWriter walks
 * nested containers with its own stack of frames instead of recursion, so deep trees use heap
 * memory rather than call stack. Keys and string values share PutString, which copies plain runs
 * whole and looks up escapes in a table built at compile time.
 */
#include "base/json_writer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/json_scan.h"
#include "base/num_format.h"

namespace JSON {

namespace {

// For each character below U+0080: 0 when it stands as it is, otherwise the
// letter after the backslash ('u' for the four-digit form).
constexpr std::array<char, 128> MakeEscapeTable() {
  // Order matters: the loop marks all control characters 'u', then the ones with a short form
  // overwrite that. Entries left at 0 need no escape.
  std::array<char, 128> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  return table;
}
constexpr std::array<char, 128> kEscapes = MakeEscapeTable();

// The cast turns a negative character into a large number, so the range test keeps the index
// inside the table.
bool NeedsEscape(wchar_t c) noexcept {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 128 && kEscapes[u] != 0;
}

// Skips characters that need no escape.
const wchar_t* SkipUnescapedBlocks(const wchar_t* p, const wchar_t* end) noexcept {
  // Stops at the start of a block that holds a character to escape, or when less than a block is
  // left; the caller goes on one by one. The tests must match kEscapes, or a character needing an
  // escape would be skipped.
  return detail::SkipBlocks(p, end, [](auto x) { return (x < 0x20u) | (x == 0x22u) | (x == 0x5Cu) | (x == 0x2Fu); });
}

// Collects the text in a local buffer and appends it to the output in
// large pieces.
class TextSink {
 public:
  explicit TextSink(std::wstring& out) : _out(out) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void Put(wchar_t c) {
    if (_size == kCapacity) Flush();
    _buffer[_size++] = c;
  }
  // With 1000 characters held, 30 more exceed the 24 free places, so the buffer is flushed and
  // they go to its start. A run longer than the whole buffer is appended directly, after the flush
  // so that the order holds.
  void Put(const wchar_t* text, std::size_t length) {
    if (length > kCapacity - _size) {
      Flush();
      if (length > kCapacity) {
        _out.append(text, length);
        return;
      }
    }
    std::memcpy(_buffer + _size, text, length * sizeof(wchar_t));
    _size += length;
  }
  // The zero-terminated ASCII text of a number writer.
  void PutAscii(const char* text) {
    while (*text != '\0') Put(static_cast<wchar_t>(*text++));
  }
  void Flush() {
    if (_size == 0) return;
    _out.append(std::wstring_view(_buffer, _size));
    _size = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 1024;
  std::wstring& _out;
  std::size_t _size = 0;
  wchar_t _buffer[kCapacity];
};

void PutString(TextSink& sink, std::wstring_view text) {
  sink.Put(L'"');
  const wchar_t* p = text.data();
  const wchar_t* const end = p + text.size();
  while (p < end) {
    const wchar_t* run = p;
    p = SkipUnescapedBlocks(p, end);
    while (p < end && !NeedsEscape(*p)) ++p;
    sink.Put(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const auto c = static_cast<std::uint32_t>(*p++);
    const char letter = kEscapes[c];
    if (letter == 'u') {
      constexpr wchar_t kHex[] = L"0123456789ABCDEF";
      const wchar_t escape[6] = {L'\\', L'u', L'0', L'0', kHex[c >> 4], kHex[c & 15]};
      sink.Put(escape, 6);
    } else {
      const wchar_t escape[2] = {L'\\', static_cast<wchar_t>(letter)};
      sink.Put(escape, 2);
    }
  }
  sink.Put(L'"');
}

void PutDouble(TextSink& sink, double value) {
  // Not a JSON number: null keeps the document readable by every peer.
  if (!std::isfinite(value)) {
    sink.Put(L"null", 4);
    return;
  }
  char text[32];
  sink.PutAscii(cmn::float2ch(value, text));
}

}  // namespace

class ValueWriter {
 public:
  static void Write(const Value& root, std::wstring& out);

 private:
  // next is the index of the first child not yet begun, so a container resumes behind the child
  // that interrupted it.
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  // The open containers; the first levels need no allocation.
  class Frames {
   public:
    bool Empty() const { return _size == 0; }
    // Levels 1 to 32 live in _local, level 33 onwards in _more. The reference holds only until the
    // next Push or Pop.
    Frame& Top() { return _size <= kLocal ? _local[_size - 1] : _more.back(); }
    void Push(const Value* container) {
      if (_size < kLocal)
        _local[_size] = Frame{container, 0};
      else
        _more.push_back(Frame{container, 0});
      ++_size;
    }
    void Pop() {
      if (_size > kLocal) _more.pop_back();
      --_size;
    }

   private:
    static constexpr std::size_t kLocal = 32;
    Frame _local[kLocal];
    std::vector<Frame> _more;
    std::size_t _size = 0;
  };

  static bool _IsContainer(const Value& v) { return v._kind == ObjectType_Object || v._kind == ObjectType_Array; }
  static void _Tree(const Value& root, TextSink& sink);
  static void _Scalar(const Value& v, TextSink& sink);
};

void ValueWriter::Write(const Value& root, std::wstring& out) {
  TextSink sink(out);
  try {
    _Tree(root, sink);
  } catch (...) {
    sink.Flush();  // what was written before the failure stays
    throw;
  }
  sink.Flush();
}

// For {"a":[1,2]} the object's frame writes the key and stops at the array; the array's frame
// writes 1,2 and its bracket; then the object's frame, with next at 1, finds no more members and
// closes.
void ValueWriter::_Tree(const Value& root, TextSink& sink) {
  if (!_IsContainer(root)) {
    _Scalar(root, sink);
    return;
  }
  Frames frames;
  sink.Put(root._kind == ObjectType_Object ? L'{' : L'[');
  frames.Push(&root);
  while (!frames.Empty()) {
    Frame& frame = frames.Top();
    const Value& container = *frame.container;
    const Value* child = nullptr;
    if (container._kind == ObjectType_Array) {
      const Value::Items& items = container._u.a;
      while (frame.next < items.size()) {
        // Tested before next advances, so a comma precedes each child but the first, and an empty
        // container gets none.
        if (frame.next != 0) sink.Put(L',');
        const Value& item = items[frame.next++];
        if (_IsContainer(item)) {
          child = &item;
          break;
        }
        _Scalar(item, sink);
      }
      if (child == nullptr) {
        sink.Put(L']');
        frames.Pop();
        continue;
      }
    } else {
      const Value::Members& members = container._u.o;
      while (frame.next < members.size()) {
        if (frame.next != 0) sink.Put(L',');
        const Value::Member& member = members[frame.next++];
        PutString(sink, member.key);
        sink.Put(L':');
        if (_IsContainer(member.value)) {
          child = &member.value;
          break;
        }
        _Scalar(member.value, sink);
      }
      if (child == nullptr) {
        sink.Put(L'}');
        frames.Pop();
        continue;
      }
    }
    // frame must not be used after this push, which may move the stack's storage.
    sink.Put(child->_kind == ObjectType_Object ? L'{' : L'[');
    frames.Push(child);
  }
}

void ValueWriter::_Scalar(const Value& v, TextSink& sink) {
  switch (v._kind) {
    case ObjectType_Literal:
      switch (v._literal) {
        case Literal_Null:
          sink.Put(L"null", 4);
          return;
        case Literal_False:
          sink.Put(L"false", 5);
          return;
        case Literal_True:
          sink.Put(L"true", 4);
          return;
        default:
          break;
      }
      break;
    case ObjectType_Int: {
      char text[24];
      sink.PutAscii(cmn::int2ch(static_cast<std::int64_t>(v._u.i), text));
      return;
    }
    case ObjectType_Double:
      PutDouble(sink, v._u.d);
      return;
    case ObjectType_String:
      PutString(sink, v._u.s);
      return;
    default:
      break;
  }
  // Reached for an undefined kind or literal; Write then flushes the text produced so far and
  // rethrows.
  throw Exception("JSON value undefined: cannot generate text representation");
}

void Value::GetString(std::wstring& out) const { ValueWriter::Write(*this, out); }

std::wstring Value::GetString() const {
  std::wstring out;
  ValueWriter::Write(*this, out);
  return out;
}

// text must not be out itself: a flush may reallocate the string while it is being read.
void PutJsonString(std::wstring& out, const std::wstring& text) {
  TextSink sink(out);
  PutString(sink, text);
  sink.Flush();
}

std::wstring PutJsonString(const std::wstring& text) {
  std::wstring out;
  PutJsonString(out, text);
  return out;
}

}  // namespace JSON
