#include "base/json_writer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/num_format.h"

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

void AppendJsonString(std::wstring& out, std::wstring_view text) {
  out.push_back(L'"');
  const wchar_t* p = text.data();
  const wchar_t* const end = p + text.size();
  const wchar_t* run = p;
  for (; p < end; ++p) {
    const auto c = static_cast<std::uint32_t>(*p);
    if (c >= 128 || kEscapes[c] == 0) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    const char letter = kEscapes[c];
    if (letter == 'u') {
      constexpr wchar_t kHex[] = L"0123456789ABCDEF";
      const wchar_t escape[6] = {L'\\', L'u', L'0', L'0', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, 6);
    } else {
      const wchar_t escape[2] = {L'\\', static_cast<wchar_t>(letter)};
      out.append(escape, 2);
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back(L'"');
}

// Widens the zero-terminated ASCII text of a number writer.
void AppendAscii(std::wstring& out, const char* text) {
  wchar_t wide[32];
  std::size_t n = 0;
  while (text[n] != '\0') {
    wide[n] = static_cast<wchar_t>(text[n]);
    ++n;
  }
  out.append(wide, n);
}

void AppendInteger(std::wstring& out, long long value) {
  char text[24];
  AppendAscii(out, cmn::int2ch(static_cast<std::int64_t>(value), text));
}

void AppendDouble(std::wstring& out, double value) {
  // Not a JSON number: null keeps the document readable by every peer.
  if (!std::isfinite(value)) {
    out.append(L"null", 4);
    return;
  }
  char text[32];
  AppendAscii(out, cmn::float2ch(value, text));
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

  static bool _IsContainer(const Value& v) { return v._kind == ObjectType_Object || v._kind == ObjectType_Array; }
  static void _Scalar(const Value& v, std::wstring& out);
};

void ValueWriter::Write(const Value& root, std::wstring& out) {
  if (!_IsContainer(root)) {
    _Scalar(root, out);
    return;
  }
  Frames frames;
  out.push_back(root._kind == ObjectType_Object ? L'{' : L'[');
  frames.Push(&root);
  while (!frames.Empty()) {
    Frame& frame = frames.Top();
    const Value& container = *frame.container;
    const Value* child = nullptr;
    if (container._kind == ObjectType_Array) {
      const Value::Items& items = container._u.a;
      while (frame.next < items.size()) {
        if (frame.next != 0) out.push_back(L',');
        const Value& item = items[frame.next++];
        if (_IsContainer(item)) {
          child = &item;
          break;
        }
        _Scalar(item, out);
      }
      if (child == nullptr) {
        out.push_back(L']');
        frames.Pop();
        continue;
      }
    } else {
      const Value::Members& members = container._u.o;
      while (frame.next < members.size()) {
        if (frame.next != 0) out.push_back(L',');
        const Value::Member& member = members[frame.next++];
        AppendJsonString(out, member.key);
        out.push_back(L':');
        if (_IsContainer(member.value)) {
          child = &member.value;
          break;
        }
        _Scalar(member.value, out);
      }
      if (child == nullptr) {
        out.push_back(L'}');
        frames.Pop();
        continue;
      }
    }
    out.push_back(child->_kind == ObjectType_Object ? L'{' : L'[');
    frames.Push(child);
  }
}

void ValueWriter::_Scalar(const Value& v, std::wstring& out) {
  switch (v._kind) {
    case ObjectType_Literal:
      switch (v._literal) {
        case Literal_Null:
          out.append(L"null", 4);
          return;
        case Literal_False:
          out.append(L"false", 5);
          return;
        case Literal_True:
          out.append(L"true", 4);
          return;
        default:
          break;
      }
      break;
    case ObjectType_Int:
      AppendInteger(out, v._u.i);
      return;
    case ObjectType_Double:
      AppendDouble(out, v._u.d);
      return;
    case ObjectType_String:
      AppendJsonString(out, v._u.s);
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

void PutJsonString(std::wstring& out, const std::wstring& text) { AppendJsonString(out, text); }

std::wstring PutJsonString(const std::wstring& text) {
  std::wstring out;
  AppendJsonString(out, text);
  return out;
}

}  // namespace JSON
