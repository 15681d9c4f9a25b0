#include "base/json/json_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/json/json_scan.h"
#include "base/text/num_format.h"

namespace JSON {

namespace {

// For each character below U+0080: 0 when it stands as it is, otherwise the
// letter after the backslash ('u' for the four-digit form).
constexpr std::array<char, 128> MakeEscapeTable() {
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

// Collects the text in pieces and appends it to the output once it is
// complete: a long text is then copied once, into room made for all of it,
// instead of over and over as the output would grow.
class TextSink {
 public:
  // Room(count) gives at least this much.
  static constexpr std::size_t kMaxRoom = 256;

  explicit TextSink(std::wstring& out) : _out(out) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void Put(wchar_t c) {
    if (_at == _end) _NextPiece(1);
    *_at++ = c;
  }
  void Put(const wchar_t* text, std::size_t length) {
    while (length > _Left()) {
      const std::size_t part = _Left();
      std::memcpy(_at, text, part * sizeof(wchar_t));
      _at += part;
      text += part;
      length -= part;
      _NextPiece(length);
    }
    std::memcpy(_at, text, length * sizeof(wchar_t));
    _at += length;
  }
  // Space for up to count (at most kMaxRoom) characters, kept by Commit.
  wchar_t* Room(std::size_t count) {
    if (count > _Left()) _NextPiece(count);
    return _at;
  }
  void Commit(wchar_t* end) { _at = end; }
  // Appends what was collected to the output.
  void Finish();

 private:
  struct Piece {
    std::unique_ptr<wchar_t[]> text;
    std::size_t size;
  };
  static constexpr std::size_t kLocal = 1024;
  static constexpr std::size_t kMinPiece = 4096;
  static constexpr std::size_t kMaxPiece = 65536;

  std::size_t _Left() const { return static_cast<std::size_t>(_end - _at); }
  std::size_t _Size() const { return static_cast<std::size_t>(_at - _piece); }
  void _NextPiece(std::size_t atLeast);
  void _Keep() {
    if (_pieces.empty())
      _localSize = _Size();
    else
      _pieces.back().size = _Size();
  }
  void _Start(wchar_t* piece, std::size_t capacity) {
    _piece = piece;
    _at = piece;
    _end = piece + capacity;
  }

  std::wstring& _out;
  std::vector<Piece> _pieces;
  std::size_t _collected = 0;  // in the pieces before the current one
  std::size_t _localSize = 0;
  wchar_t _local[kLocal];
  wchar_t* _piece = _local;
  wchar_t* _at = _local;
  wchar_t* _end = _local + kLocal;
};

void TextSink::_NextPiece(std::size_t atLeast) {
  _Keep();
  _collected += _Size();
  // Pieces grow with the text, so that a long one takes few of them.
  const std::size_t capacity = std::max(std::clamp(_collected, kMinPiece, kMaxPiece), atLeast);
  _pieces.push_back(Piece{std::unique_ptr<wchar_t[]>(new wchar_t[capacity]), 0});
  _Start(_pieces.back().text.get(), capacity);
}

void TextSink::Finish() {
  _Keep();
  const std::size_t total = _collected + _Size();
  if (_out.capacity() - _out.size() < total) _out.reserve(_out.size() + total);
  _out.append(_local, _localSize);
  for (const Piece& piece : _pieces) _out.append(piece.text.get(), piece.size);
  _pieces.clear();
  _collected = 0;
  _localSize = 0;
  _Start(_local, kLocal);
}

// The rest of a string from its first escaped character on, and the closing
// quotation mark.
void PutEscaped(TextSink& sink, const wchar_t* p, const wchar_t* end) {
  for (;;) {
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
    const wchar_t* const run = p;
    p = detail::FindEscape(p, end);
    sink.Put(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
  }
  sink.Put(L'"');
}

// Writes the quoted text into o, which has room for it and its quotation
// marks; returns the end, or, when the text needs escapes, commits what went
// in before the first one, writes the rest and returns null.
inline wchar_t* PutQuoted(TextSink& sink, std::wstring_view text, wchar_t* o) {
  const wchar_t* const end = text.data() + text.size();
  *o++ = L'"';
  const wchar_t* const stop = detail::CopyToEscape(text.data(), end, o);
  if (stop != end) {
    sink.Commit(o + (stop - text.data()));
    PutEscaped(sink, stop, end);
    return nullptr;
  }
  o += text.size();
  *o++ = L'"';
  return o;
}

void PutString(TextSink& sink, std::wstring_view text) {
  if (text.size() <= TextSink::kMaxRoom - 2) {
    // The usual case: a short text goes in at once.
    wchar_t* const o = PutQuoted(sink, text, sink.Room(text.size() + 2));
    if (o != nullptr) sink.Commit(o);
    return;
  }
  sink.Put(L'"');
  const wchar_t* const end = text.data() + text.size();
  const wchar_t* const stop = detail::FindEscape(text.data(), end);
  sink.Put(text.data(), static_cast<std::size_t>(stop - text.data()));
  if (stop == end)
    sink.Put(L'"');
  else
    PutEscaped(sink, stop, end);
}

// An object member's key with the comma before it (but for the first) and
// the colon after it.
void PutKey(TextSink& sink, std::wstring_view key, bool first) {
  if (key.size() <= TextSink::kMaxRoom - 4) {
    wchar_t* o = sink.Room(key.size() + 4);
    if (!first) *o++ = L',';
    o = PutQuoted(sink, key, o);
    if (o != nullptr) {
      *o++ = L':';
      sink.Commit(o);
      return;
    }
  } else {
    if (!first) sink.Put(L',');
    PutString(sink, key);
  }
  sink.Put(L':');
}

// An unsigned integer is kept bit for bit: from 2^63 up it is written as
// the unsigned number it is, not as the negative one its bits would make.
void PutInteger(TextSink& sink, long long value, bool isUnsigned) {
  wchar_t* p = sink.Room(24);
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0 && !isUnsigned) {
    *p++ = L'-';
    magnitude = 0 - magnitude;
  }
  sink.Commit(cmn::recurse_digit(magnitude, p));
}

void PutDouble(TextSink& sink, double value) {
  // Not a JSON number: null keeps the document readable by every peer.
  if (!std::isfinite(value)) {
    sink.Put(L"null", 4);
    return;
  }
  sink.Commit(cmn::float2ch_end(value, sink.Room(32)));
}

}  // namespace

class ValueWriter {
 public:
  static void Write(const Value& root, std::wstring& out);

 private:
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  // The open containers; the first levels need no allocation.
  class Frames {
   public:
    bool Empty() const { return _size == 0; }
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

  static bool _IsContainer(const Value& v) {
    return v._kind == ObjectType_Object || v._kind == ObjectType_Array;
  }
  static void _Tree(const Value& root, TextSink& sink);
  static void _Scalar(const Value& v, TextSink& sink);
};

void ValueWriter::Write(const Value& root, std::wstring& out) {
  TextSink sink(out);
  try {
    _Tree(root, sink);
  } catch (...) {
    sink.Finish();  // what was written before the failure stays
    throw;
  }
  sink.Finish();
}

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
      const Value::Items& items = container._Arr();
      while (frame.next < items.size()) {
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
      const Value::Members& members = container._Obj();
      while (frame.next < members.size()) {
        const Value::Member& member = members[frame.next];
        PutKey(sink, member.key, frame.next++ == 0);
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
    case ObjectType_Int:
      PutInteger(sink, v._u.i, v._unsigned);
      return;
    case ObjectType_Double:
      PutDouble(sink, v._u.d);
      return;
    case ObjectType_String:
      PutString(sink, v._Str());
      return;
    default:
      break;
  }
  throw Exception("JSON value undefined: cannot generate text representation");
}

void Value::GetString(std::wstring& out) const { ValueWriter::Write(*this, out); }

std::wstring Value::GetString() const {
  std::wstring out;
  ValueWriter::Write(*this, out);
  return out;
}

void PutJsonString(std::wstring& out, const std::wstring& text) {
  TextSink sink(out);
  PutString(sink, text);
  sink.Finish();
}

std::wstring PutJsonString(const std::wstring& text) {
  std::wstring out;
  PutJsonString(out, text);
  return out;
}

}  // namespace JSON
