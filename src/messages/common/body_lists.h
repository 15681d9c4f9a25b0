#pragma once
// Lists in message bodies, by the same rule as body_fields.h: lists of
// records under one key, and numbered lists whose entry i travels under its
// own key (prefix + i) with the count of entries in "max-chans".
//
// Thread contract: any thread (the descriptions are constant; a message
// belongs to one thread while it is read or written).

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/core/err_info.h"
#include "messages/common/body_fields.h"
#include "messages/common/name_j.h"

namespace Network::Velmora::body {

// ---- Lists of records under one key.

// `out` becomes an array of exactly the list's length, element i written by
// the element's own writer.
template <class E>
void PutList(const std::vector<E>& list, JSON::Value& out) {
  out.Clear();
  out.SetArraySize(static_cast<unsigned>(list.size()), JSON::ObjectType_Undefined);
  for (std::size_t i = 0; i < list.size(); ++i) PutRecord(list[i], out[i]);
}

// The lenient list: emptied first; a missing key or a value that is no
// array leaves it empty; otherwise each element is read into a new element
// and appended, and an element whose reader throws JSON::Exception (or,
// with `endsAtRefusal`, refuses its value) ends the list there, the
// elements before it staying.
template <class E>
void GetLenientList(const JSON::Value* in, std::vector<E>& list, bool endsAtRefusal = false) {
  list.clear();
  if (in == nullptr || in->Type() != JSON::ObjectType_Array) return;
  const unsigned long long size = in->ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    E element{};
    try {
      if (!GetRecord(element, (*in)[i]) && endsAtRefusal) return;
    } catch (const JSON::Exception&) {
      return;
    }
    list.push_back(std::move(element));
  }
}

// A list of records always written as an array and read as a lenient list.
template <class M, class E>
struct List {
  const wchar_t* key;
  std::vector<E> M::*member;
  bool endsAtRefusal = false;

  void Write(const M& self, ObjectWriter& out) const { PutList(self.*member, out[key]); }
  void Read(M& self, const JSON::Value& in) const {
    GetLenientList(Member(in, key), self.*member, endsAtRefusal);
  }
};

// An optional list of records, written only when present (an empty one as
// []). A missing key makes it absent; a present key makes it present and
// empty and, for an array, appends each element read into a new element.
// An element reader's JSON::Exception is not caught here: the message fails
// with it, holding the elements read before. With `lenient` the present
// list is read as a lenient list instead (see GetLenientList).
template <class M, class E>
struct OptList {
  const wchar_t* key;
  std::optional<std::vector<E>> M::*member;
  bool lenient = false;
  bool endsAtRefusal = false;

  void Write(const M& self, ObjectWriter& out) const {
    if (const auto& list = self.*member) PutList(*list, out[key]);
  }
  void Read(M& self, const JSON::Value& in) const {
    auto& list = self.*member;
    const JSON::Value* value = Member(in, key);
    if (value == nullptr) {
      list.reset();
      return;
    }
    list.emplace();
    if (lenient) {
      GetLenientList(value, *list, endsAtRefusal);
      return;
    }
    if (value->Type() != JSON::ObjectType_Array) return;
    const unsigned long long size = value->ArraySize();
    for (unsigned long long i = 0; i < size; ++i) {
      E element{};
      static_cast<void>(GetRecord(element, (*value)[i]));  // the element is kept whatever it says
      list->push_back(std::move(element));
    }
  }
};

// How a checked list is held: directly, or through a shared pointer that a
// new reading replaces.
template <class L>
struct ListHolding;
template <class E>
struct ListHolding<std::vector<E>> {
  using Element = E;
  static const std::vector<E>* Get(const std::vector<E>& list) { return &list; }
  static void Fresh(std::vector<E>& list) { list.clear(); }
  static std::vector<E>& Held(std::vector<E>& list) { return list; }
};
template <class E>
struct ListHolding<std::shared_ptr<std::vector<E>>> {
  using Element = E;
  static const std::vector<E>* Get(const std::shared_ptr<std::vector<E>>& list) {
    return list.get();
  }
  static void Fresh(std::shared_ptr<std::vector<E>>& list) {
    list = std::make_shared<std::vector<E>>();
  }
  static std::vector<E>& Held(std::shared_ptr<std::vector<E>>& list) {
    if (!list) Fresh(list);
    return *list;
  }
};

// A list that must be an array when its key is there: held directly or
// through a shared pointer, so that a receiver can pass it on without a
// copy. Before anything of the body is read the message gets a new empty
// list (holders of the former one keep it unchanged). A missing key leaves
// it empty; a key that holds no array refuses the message with `failure`;
// otherwise each element is read into a new element and appended (room for
// all of them made first). An element reader's JSON::Exception is not
// caught: the message fails with it, holding the elements read before.
// With `refusedByAnElement` an element whose reader refuses its value
// refuses the message too, once every element is read. Written as an array
// (a list not there as []), or with `omittedWhenEmpty` not at all while it
// is empty.
template <class M, class L>
struct CheckedList {
  using Holding = ListHolding<L>;
  using E = typename Holding::Element;

  const wchar_t* key;
  L M::*member;
  const wchar_t* failure;
  bool omittedWhenEmpty = false;
  bool refusedByAnElement = false;

  void Write(const M& self, ObjectWriter& out) const {
    const std::vector<E>* list = Holding::Get(self.*member);
    if (list != nullptr && !list->empty())
      PutList(*list, out[key]);
    else if (!omittedWhenEmpty)
      PutList(std::vector<E>(), out[key]);
  }
  void Prepare(M& self) const { Holding::Fresh(self.*member); }
  bool Read(M& self, const JSON::Value& in) const {
    const JSON::Value* value = Member(in, key);
    if (value == nullptr) return true;
    if (value->Type() != JSON::ObjectType_Array) return false;
    std::vector<E>& list = Holding::Held(self.*member);
    const unsigned long long size = value->ArraySize();
    list.reserve(static_cast<std::size_t>(size));
    bool accepted = true;
    for (unsigned long long i = 0; i < size; ++i) {
      E element{};
      accepted = GetRecord(element, (*value)[i]) && accepted;
      list.push_back(std::move(element));
    }
    return accepted || !refusedByAnElement;
  }
};

// ---- Numbered lists: entry i under prefix + i.

// The index of a numbered key without its prefix: decimal digits without a
// leading zero, below `count`.
std::optional<unsigned> ParseIndex(std::wstring_view digits, unsigned count) noexcept;

// How one entry travels. An optional entry is written only when present and
// read as present when its key is readable; a bool entry (a bit of a bit
// list) is always written and reads false when its key is missing or
// unreadable.
template <class T>
struct EntryCodec;

template <class T>
struct EntryCodec<std::optional<T>> {
  static bool Has(const std::optional<T>& entry) { return entry.has_value(); }
  static void Write(const std::optional<T>& entry, JSON::Value& out) { Put(out, *entry); }
  static void Read(const JSON::Value* in, std::optional<T>& entry) {
    T value{};
    if (Get(in, value))
      entry = std::move(value);
    else
      entry.reset();
  }
};

template <>
struct EntryCodec<bool> {
  static bool Has(bool) { return true; }
  static void Write(bool entry, JSON::Value& out) { out = entry; }
  static void Read(const JSON::Value* in, bool& entry) {
    entry = false;
    static_cast<void>(Get(in, entry));
  }
};

// A list of texts as a JSON array; a present key makes the entry present,
// holding the array's texts up to the first element that is no text (none
// for a value that is no array).
template <>
struct EntryCodec<std::optional<std::vector<std::wstring>>> {
  using Texts = std::optional<std::vector<std::wstring>>;
  static bool Has(const Texts& entry) { return entry.has_value(); }
  static void Write(const Texts& entry, JSON::Value& out) {
    out.Clear();
    out.SetArraySize(static_cast<unsigned>(entry->size()), JSON::ObjectType_Undefined);
    for (std::size_t i = 0; i < entry->size(); ++i) out[i] = (*entry)[i];
  }
  static void Read(const JSON::Value* in, Texts& entry) {
    if (in == nullptr) {
      entry.reset();
      return;
    }
    entry.emplace();
    static_cast<void>(in->TryGetArray(*entry));  // keeps the texts before a non-text
  }
};

// An optional bool that travels as the integer 0 or 1 and reads back from
// any bool-like value.
struct BoolAsNumber {
  static bool Has(const std::optional<bool>& entry) { return entry.has_value(); }
  static void Write(const std::optional<bool>& entry, JSON::Value& out) { out = *entry ? 1 : 0; }
  static void Read(const JSON::Value* in, std::optional<bool>& entry) {
    EntryCodec<std::optional<bool>>::Read(in, entry);
  }
};

template <class M, class T, class Codec = EntryCodec<T>>
struct Numbered {
  const wchar_t* prefix;
  std::vector<T> M::*member;

  // Writes every entry the list holds; the number of channels the written
  // keys reach (the highest index written + 1), 0 when none was written.
  unsigned Write(const M& self, ObjectWriter& out) const {
    const auto& list = self.*member;
    unsigned reached = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const T& entry = list[i];  // vector<bool> gives a bool, bound here
      if (!Codec::Has(entry)) continue;
      const auto index = static_cast<unsigned>(i);
      Codec::Write(entry, out[NameJ(prefix, index)]);
      reached = index + 1;
    }
    return reached;
  }
  // Makes the list exactly `count` entries, each read from its key. The
  // keys of one list are one run of the object's members, so the list is
  // read in one pass over them; a key whose index is not written as the
  // list writes it (leading zeros, signs, other text) or lies at or past
  // `count` is not one of its entries.
  void Read(M& self, const JSON::Value& in, unsigned count) const {
    auto& list = self.*member;
    list.assign(count, T{});
    const std::wstring_view stem(prefix);
    for (auto [m, end] = in.MembersWithPrefix(stem); m != end; ++m) {
      const std::optional<unsigned> index =
          ParseIndex(std::wstring_view(m->key).substr(stem.size()), count);
      if (!index) continue;
      T entry{};
      Codec::Read(&m->value, entry);
      list[*index] = std::move(entry);
    }
  }
  void Clear(M& self) const { (self.*member).clear(); }
};

// The key that carries the number of numbered entries.
inline constexpr wchar_t kChannelCountKey[] = L"max-chans";
// The most channels a message may announce; a count beyond it is refused
// before any list is sized by it.
inline constexpr int kMaxChannelCount = 1024;

// The count of numbered entries a message announces: 0 when "max-chans" is
// missing or no 32-bit integer, the count when it is within
// 0..kMaxChannelCount. A count outside that range fails `err` (whose text
// names it), writes a log record starting with `who` and gives nothing.
std::optional<unsigned> ReadChannelCount(const JSON::Value& in, const wchar_t* who, ErrInfo& err);

// Writes "max-chans" as `count` when the numbered lists wrote anything. When
// the message already holds a larger count (the core message's, written
// before the settings block's), that one stays, so no channel announced by
// either part is dropped.
void WriteChannelCount(ObjectWriter& out, unsigned count);

// Writes every numbered list of `lists`; the channel count they reach.
template <class Self, class Lists>
unsigned WriteNumbered(const Self& self, const Lists& lists, ObjectWriter& out) {
  unsigned reached = 0;
  std::apply(
      [&](const auto&... list) { ((reached = std::max(reached, list.Write(self, out))), ...); },
      lists);
  return reached;
}

// Makes every numbered list of `lists` exactly `count` entries long, read
// from their keys.
template <class Self, class Lists>
void ReadNumbered(Self& self, const Lists& lists, const JSON::Value& in, unsigned count) {
  std::apply([&](const auto&... list) { (list.Read(self, in, count), ...); }, lists);
}

}  // namespace Network::Velmora::body
