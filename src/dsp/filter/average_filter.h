#pragma once
// A weighted sliding-window mean: each value comes with a weight, and the
// window keeps the fewest newest values whose weights still reach its
// weight limit (and no more values than it has slots). The mean is that of
// the values, not weighted by them.
//
// Thread contract: owner thread (AddValue, GetMeanAsDouble and Clear
// allocate nothing and may run on the audio thread).

#include <cstdint>
#include <vector>

namespace dsp {

template <class T>
class AverageFilter {
 public:
  // Room for `slots` values; a window of `weightLimit` weight units.
  void Init(unsigned slots, std::uint32_t weightLimit) {
    items_.assign(slots, Item{});
    weightLimit_ = weightLimit;
    Clear();
  }
  void SetWeightLimit(std::uint32_t weightLimit) { weightLimit_ = weightLimit; }

  void AddValue(T value, std::uint32_t weight) {
    if (items_.empty()) return;
    totalWeight_ += weight;
    sum_ += value;
    // The oldest goes when the ring is full, or when the window still
    // reaches its length without it.
    while (count_ != 0 &&
           (count_ == items_.size() || totalWeight_ - items_[head_].weight >= weightLimit_)) {
      sum_ -= items_[head_].value;
      totalWeight_ -= items_[head_].weight;
      head_ = unsigned((head_ + 1) % items_.size());
      --count_;
    }
    items_[(head_ + count_) % items_.size()] = Item{value, weight};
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
    T value{};
    std::uint32_t weight = 0;
  };

  std::vector<Item> items_;
  T sum_{};
  unsigned head_ = 0;
  unsigned count_ = 0;
  std::uint32_t weightLimit_ = 0;
  std::uint32_t totalWeight_ = 0;
};

}  // namespace dsp
