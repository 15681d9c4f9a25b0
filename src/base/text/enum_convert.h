#pragma once
// Converters between an enumeration and its wide names, built once from a
// constant table and read-only afterwards (safe to read from any thread).
// Names compare exactly: case matters, nothing is trimmed.
//
// Thread contract: any thread (read-only once built).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmn {

namespace detail {

// The tables of a converter: one name written per value, every name read.
// Keys of the name index are views of names stored in the converter, so
// converters are neither copied nor moved.
template <class E>
class EnumTables {
 public:
  EnumTables() = default;
  EnumTables(const EnumTables&) = delete;
  EnumTables& operator=(const EnumTables&) = delete;

  // The empty name for a value absent from the table.
  const std::wstring& Name(E value) const {
    auto it = byValue_.find(value);
    return it == byValue_.end() ? empty_ : it->second;
  }

  std::optional<E> Find(std::wstring_view name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
  }

  // A name absent from the table gives the value numbered 0.
  E Value(std::wstring_view name) const { return Find(name).value_or(static_cast<E>(0)); }

  // With `throwIfAbsent`, an absent name throws `false` (a bool) for the
  // per-enumeration reader to catch, log and answer with `fallback`;
  // without it `fallback` is returned directly.
  E Value(std::wstring_view name, E fallback, bool throwIfAbsent) const {
    if (auto v = Find(name)) return *v;
    if (throwIfAbsent) throw false;
    return fallback;
  }

 protected:
  // The first value given a name keeps it.
  void AddName(std::wstring_view name, E value) { byName_.emplace(name, value); }

  std::map<E, std::wstring> byValue_;

 private:
  std::map<std::wstring_view, E, std::less<>> byName_;
  std::wstring empty_;
};

}  // namespace detail

// One wide name per value.
template <class E>
class EnumConvert : public detail::EnumTables<E> {
 public:
  explicit EnumConvert(std::map<E, std::wstring> table) {
    this->byValue_ = std::move(table);
    for (const auto& [value, name] : this->byValue_) this->AddName(name, value);
  }
};

// Several names per value: the first is written, all are read.
template <class E>
class EnumConvertEx : public detail::EnumTables<E> {
 public:
  explicit EnumConvertEx(const std::map<E, std::vector<std::wstring>>& table) {
    std::size_t count = 0;
    for (const auto& entry : table) count += entry.second.size();
    allNames_.reserve(count);  // the index keeps views of these strings
    for (const auto& [value, names] : table) {
      if (!names.empty()) this->byValue_.emplace(value, names.front());
      for (const auto& name : names) {
        allNames_.push_back(name);
        this->AddName(allNames_.back(), value);
      }
    }
  }

 private:
  std::vector<std::wstring> allNames_;
};

// A two-way table between A and B that answers a chosen default for
// entries absent from it.
template <class A, class B>
class Bimap {
 public:
  // When two entries share a B, the smaller A answers for it.
  Bimap(const std::map<A, B>& table, A defaultA, B defaultB)
      : aToB_(table), defaultA_(std::move(defaultA)), defaultB_(std::move(defaultB)) {
    for (const auto& [a, b] : table) bToA_.emplace(b, a);
  }

  B ToB(const A& a) const {
    auto it = aToB_.find(a);
    return it == aToB_.end() ? defaultB_ : it->second;
  }

  A ToA(const B& b) const {
    auto it = bToA_.find(b);
    return it == bToA_.end() ? defaultA_ : it->second;
  }

 protected:
  struct LaterKeyWins {};
  Bimap(const std::map<A, B>& table, A defaultA, B defaultB, LaterKeyWins)
      : aToB_(table), defaultA_(std::move(defaultA)), defaultB_(std::move(defaultB)) {
    for (const auto& [a, b] : table) bToA_.insert_or_assign(b, a);
  }

 private:
  std::map<A, B> aToB_;
  std::map<B, A> bToA_;
  A defaultA_;
  B defaultB_;
};

// A Bimap in which, when two entries share a B, the larger A answers for it.
template <class A, class B>
class StrictBimap : public Bimap<A, B> {
 public:
  StrictBimap(const std::map<A, B>& table, A defaultA, B defaultB)
      : Bimap<A, B>(table, std::move(defaultA), std::move(defaultB),
                    typename Bimap<A, B>::LaterKeyWins{}) {}
};

}  // namespace cmn
