#pragma once
// A weighted sliding-window mean: each value comes with a weight, and the
// window keeps the fewest newest values whose weights still reach its
// weight limit (and no more values than it has slots). The mean is that of
// the values, not weighted by them.
//
// Thread contract: owner thread (AddValue, GetMeanAsDouble and Clear
// allocate nothing and may run on the audio thread).

#include <cstdint>
#include <memory>
#include <type_traits>

namespace dsp {

template <class T>
class AverageFilter {
 public:
  // Room for `slots` values; a window of `weightLimit` weight units. The
  // slots are left unwritten (each is written before it is read): a
  // stretch buffer made at every change of its stream sizes 10000 of them.
  void Init(unsigned slots, std::uint32_t weightLimit) {
    if (slots != slots_) {
      items_ = slots != 0 ? std::make_unique_for_overwrite<Item[]>(slots) : nullptr;
      slots_ = slots;
    }
    weightLimit_ = weightLimit;
    Clear();
  }
  void SetWeightLimit(std::uint32_t weightLimit) { weightLimit_ = weightLimit; }

  void AddValue(T value, std::uint32_t weight) {
    if (slots_ == 0) return;
    totalWeight_ += weight;
    sum_ += value;
    // The oldest goes when the ring is full, or when the window still
    // reaches its length without it.
    while (count_ != 0 &&
           (count_ == slots_ || totalWeight_ - items_[head_].weight >= weightLimit_)) {
      sum_ -= items_[head_].value;
      totalWeight_ -= items_[head_].weight;
      head_ = (head_ + 1) % slots_;
      --count_;
    }
    items_[(head_ + count_) % slots_] = Item{value, weight};
    ++count_;
  }

  // Sum / count; 0 for an empty window.
  double GetMeanAsDouble() const { return count_ == 0 ? 0.0 : double(sum_) / double(count_); }

  void Clear() {
    sum_ = T{};
    head_ = 0;
    count_ = 0;
    totalWeight_ = 0;
  }

  unsigned Count() const { return count_; }
  std::uint32_t TotalWeight() const { return totalWeight_; }
  T Sum() const { return sum_; }

 private:
  struct Item {
    T value;
    std::uint32_t weight;
  };
  static_assert(std::is_trivially_default_constructible_v<Item>);

  std::unique_ptr<Item[]> items_;
  unsigned slots_ = 0;
  T sum_{};
  unsigned head_ = 0;
  unsigned count_ = 0;
  std::uint32_t weightLimit_ = 0;
  std::uint32_t totalWeight_ = 0;
};

}  // namespace dsp
