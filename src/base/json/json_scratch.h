#pragma once
// The children of the containers that a reader has open: each child is
// appended as it comes, and when its container closes its children move,
// once, into a list of the exact size. The scratch is a deque: it never
// moves what it holds, so a child being read stays in place, and the move
// goes from the last child to the first, handing each emptied block of the
// deque back at once: reading a container of n children holds about n
// children at its peak, not the two or three times that of a list that
// doubles and is then copied.
//
// Thread contract: owner thread.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <utility>

#include "base/json/json_block.h"

namespace JSON::detail {

template <class T>
class ChildScratch {
 public:
  std::size_t size() const noexcept { return _list.size(); }
  bool empty() const noexcept { return _list.empty(); }
  T& operator[](std::size_t index) noexcept { return _list[index]; }
  T& back() noexcept { return _list.back(); }
  T& emplace_back() { return _list.emplace_back(); }
  void pop_back() noexcept { _list.pop_back(); }

  // The children from start on, moved out into a list of their exact
  // count.
  Block<T> TakeFrom(std::size_t start) {
    _peak = std::max(_peak, _list.size());
    if (_list.size() <= start) return Block<T>();
    Block<T> out = Block<T>::WithSize(_list.size() - start);
    for (std::size_t i = out.size(); i-- > 0;) {
      out[i] = std::move(_list.back());
      _list.pop_back();
    }
    return out;
  }

  // Empties the scratch after a text; one that a large text grew gives its
  // memory back.
  void Clear() noexcept {
    constexpr std::size_t kKept = 4096;
    _peak = std::max(_peak, _list.size());
    _list.clear();
    if (_peak > kKept) {
      try {
        std::deque<T>().swap(_list);  // a deque allocates even when empty
      } catch (...) {
        // Kept: it is empty already.
      }
    }
    _peak = 0;
  }

 private:
  std::deque<T> _list;
  std::size_t _peak = 0;
};

}  // namespace JSON::detail
