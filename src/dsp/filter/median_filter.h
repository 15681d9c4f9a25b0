#pragma once
// The median of the last N values, kept as two balanced trees (the lower
// and the upper half of the window) over a ring of slots in insertion order:
// adding a value, dropping the oldest and reading the median are logarithmic
// or constant, and nothing is allocated after Init.
//
// NaN values are not taken: they have no place in either half.
//
// Thread contract: owner thread (the stretch buffer calls it under its
// mutex, also from the audio thread: Fill and AddValue allocate nothing).

#include <boost/intrusive/set.hpp>

#include <cmath>
#include <cstddef>
#include <vector>

namespace dsp {

template <class T>
class MedianFilter {
 public:
  MedianFilter() = default;
  MedianFilter(const MedianFilter&) = delete;
  MedianFilter& operator=(const MedianFilter&) = delete;
  virtual ~MedianFilter() {
    lower_.clear();
    upper_.clear();
  }

  // Exactly n slots, all holding v: the window is full. Slots alternate
  // between the lower half (even positions) and the upper half (odd ones).
  void Init(unsigned n, T v) {
    lower_.clear();
    upper_.clear();
    slots_.clear();
    slots_.resize(n);
    Refill(v);
  }
  // The same with the current number of slots.
  void Fill(T v) {
    lower_.clear();
    upper_.clear();
    Refill(v);
  }

  // Replaces the oldest value of a full window by x.
  void AddValue(T x) {
    if (slots_.empty()) return;
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(x)) return;
    }
    const std::size_t n = slots_.size();
    if (count_ == n) {
      Slot& oldest = slots_[head_];
      HalfOf(oldest).erase(Half::s_iterator_to(oldest));
      head_ = unsigned((head_ + 1) % n);
      --count_;
    }
    Slot& slot = slots_[(head_ + count_) % n];
    slot.value = x;
    if (lower_.empty() || x < lower_.rbegin()->value)
      Put(slot, true);
    else if (upper_.empty() || x > upper_.begin()->value)
      Put(slot, false);
    else
      Put(slot, upper_.size() >= lower_.size());
    if (lower_.size() < upper_.size()) {
      Slot& up = *upper_.begin();
      upper_.erase(upper_.begin());
      Put(up, true);
    } else if (lower_.size() > upper_.size() + 1) {
      Slot& down = *lower_.rbegin();
      lower_.erase(Half::s_iterator_to(down));
      Put(down, false);
    }
    ++count_;
  }

  // 0 for an empty window; the middle value, or the mean of the two middle
  // values of an even count.
  double GetMedianAsDouble() const {
    if (count_ == 0) return 0.0;
    const double low = double(lower_.rbegin()->value);
    if (lower_.size() > upper_.size()) return low;
    return (low + double(upper_.begin()->value)) / 2.0;
  }

  unsigned Size() const { return unsigned(slots_.size()); }
  unsigned Count() const { return count_; }

 private:
  struct Slot : boost::intrusive::set_base_hook<> {
    T value{};
    bool lower = false;
  };
  struct ByValue {
    bool operator()(const Slot& a, const Slot& b) const { return a.value < b.value; }
  };
  using Half = boost::intrusive::multiset<Slot, boost::intrusive::compare<ByValue>,
                                          boost::intrusive::constant_time_size<true>>;

  Half& HalfOf(const Slot& slot) { return slot.lower ? lower_ : upper_; }
  void Put(Slot& slot, bool lower) {
    slot.lower = lower;
    HalfOf(slot).insert(slot);
  }
  void Refill(T v) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].value = v;
      Put(slots_[i], i % 2 == 0);
    }
    head_ = 0;
    count_ = unsigned(slots_.size());
  }

  std::vector<Slot> slots_;  // declared first: the halves link into it
  Half lower_;
  Half upper_;
  unsigned head_ = 0;
  unsigned count_ = 0;
};

}  // namespace dsp
