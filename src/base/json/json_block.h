#pragma once
// The list of a JSON array's items or an object's members: its size, its
// capacity and its elements in one allocation, held by one pointer (null
// for a list that never held anything). A tree node that holds it is thus
// one word of payload, and a small container costs one allocation of about
// its elements' size, where a std::vector would add a second one of its own.
//
// The list is a plain handle: copying it copies the pointer, and nothing
// is freed unless Free is called. Its owner (JSON::Value) decides when.
//
// Thread contract: as the tree that holds it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace JSON::detail {

template <class T>
class Block {
 public:
  constexpr Block() noexcept : _h(nullptr) {}
  // A list of `count` default-made elements.
  static Block WithSize(std::size_t count) {
    Block block;
    block.resize(count);
    return block;
  }

  std::size_t size() const noexcept { return _h != nullptr ? _h->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  std::size_t capacity() const noexcept { return _h != nullptr ? _h->capacity : 0; }
  T* data() noexcept { return _h != nullptr ? reinterpret_cast<T*>(_h + 1) : nullptr; }
  const T* data() const noexcept {
    return _h != nullptr ? reinterpret_cast<const T*>(_h + 1) : nullptr;
  }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size(); }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size(); }
  T& operator[](std::size_t index) noexcept { return data()[index]; }
  const T& operator[](std::size_t index) const noexcept { return data()[index]; }
  T& back() noexcept { return data()[size() - 1]; }

  // Room for at least `count` elements, exactly that many when it grows.
  void reserve(std::size_t count) {
    if (count > capacity()) _Reallocate(count);
  }
  void resize(std::size_t count) {
    if (count < size()) {
      erase(begin() + count, end());
      return;
    }
    reserve(count);
    while (size() < count) emplace_back();
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) _Grow();
    T* slot = data() + size();
    new (slot) T(std::forward<Args>(args)...);
    ++_h->size;
    return *slot;
  }
  void push_back(const T& value) {
    if (size() == capacity() && &value >= begin() && &value < end()) {
      T copy(value);  // the value lives in the list about to move
      emplace_back(std::move(copy));
      return;
    }
    emplace_back(value);
  }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  // Inserts before `position`; returns the new element.
  T* insert(T* position, T&& value) {
    const std::size_t index = static_cast<std::size_t>(position - begin());
    emplace_back(std::move(value));
    std::rotate(begin() + index, end() - 1, end());
    return begin() + index;
  }
  T* erase(T* position) { return erase(position, position + 1); }
  T* erase(T* first, T* last) {
    if (first == last) return first;
    T* const tail = std::move(last, end(), first);
    for (T* p = tail; p != end(); ++p) p->~T();
    _h->size = static_cast<std::uint32_t>(tail - begin());
    return first;
  }
  void clear() noexcept {
    if (_h == nullptr) return;
    for (T* p = begin(); p != end(); ++p) p->~T();
    _h->size = 0;
  }
  // Destroys the elements and gives the memory back; the list is empty.
  void Free() noexcept {
    if (_h == nullptr) return;
    clear();
    ::operator delete(_h);
    _h = nullptr;
  }

 private:
  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;
  };

  void _Grow() {
    const std::size_t now = capacity();
    _Reallocate(now < 4 ? 4 : now + now / 2 + (now & 1));
  }
  void _Reallocate(std::size_t count) {
    static_assert(alignof(T) <= sizeof(Header), "the elements follow the header");
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements move without throwing");
    if (count > std::numeric_limits<std::uint32_t>::max() ||
        count > (std::numeric_limits<std::size_t>::max() - sizeof(Header)) / sizeof(T))
      throw std::bad_alloc();
    auto* grown = static_cast<Header*>(::operator new(sizeof(Header) + count * sizeof(T)));
    grown->size = 0;
    grown->capacity = static_cast<std::uint32_t>(count);
    T* to = reinterpret_cast<T*>(grown + 1);
    if (_h != nullptr) {
      for (T* from = begin(); from != end(); ++from, ++to) {
        new (to) T(std::move(*from));
        from->~T();
      }
      grown->size = _h->size;
      ::operator delete(_h);
    }
    _h = grown;
  }

  Header* _h;
};

}  // namespace JSON::detail
