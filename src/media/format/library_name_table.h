#pragma once
// A name dictionary that exists only while the media library is initialised:
// built by a module initialiser, destroyed by its terminator, read from any
// thread without a lock in between. The element model outside the library
// keeps its name tables so too, through the modules it installs.

#include <atomic>
#include <map>
#include <string>
#include <string_view>

#include "base/text/enum_convert.h"

namespace media::impl {

template <class E>
class LibraryNameTable {
 public:
  constexpr LibraryNameTable() noexcept = default;
  LibraryNameTable(const LibraryNameTable&) = delete;
  LibraryNameTable& operator=(const LibraryNameTable&) = delete;
  // Trivially destructible, so it stays readable during static destruction;
  // the table itself goes with the library's termination.

  // Replaces any table left behind by an initialisation that failed half way.
  void Build(std::map<E, std::wstring> pairs) {
    delete table_.exchange(new cmn::EnumConvert<E>(std::move(pairs)), std::memory_order_acq_rel);
  }
  void Destroy() { delete table_.exchange(nullptr, std::memory_order_acq_rel); }

  // The name of the value, the empty text for a value without one, and
  // `whenAbsent` while the table does not exist.
  const std::wstring& Name(E value, const std::wstring& whenAbsent) const {
    const cmn::EnumConvert<E>* table = table_.load(std::memory_order_acquire);
    return table == nullptr ? whenAbsent : table->Name(value);
  }
  // The value of an exactly equal name; 0 for any other text and while the
  // table does not exist.
  E Value(std::wstring_view name) const { return Value(name, static_cast<E>(0)); }
  // The same with `whenAbsent` while the table does not exist.
  E Value(std::wstring_view name, E whenAbsent) const {
    const cmn::EnumConvert<E>* table = table_.load(std::memory_order_acquire);
    return table == nullptr ? whenAbsent : table->Value(name);
  }
  bool Exists() const { return table_.load(std::memory_order_acquire) != nullptr; }

 private:
  std::atomic<cmn::EnumConvert<E>*> table_{nullptr};
};

}  // namespace media::impl
