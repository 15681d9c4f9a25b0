#pragma once
// Streaming estimates of targeted quantiles (the biased-quantile algorithm
// of Cormode, Korn, Muthukrishnan and Srivastava) in bounded memory.
//
// Thread contract: owner thread (a summary calls it under its lock).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace metrics::detail {

class CKMSQuantiles {
 public:
  struct Quantile {
    Quantile(double quantile, double error);
    double quantile;
    double error;
    double u;
    double v;
  };

  // `quantiles` must outlive the estimator.
  explicit CKMSQuantiles(const std::vector<Quantile>& quantiles);

  void insert(double value);
  // NaN while nothing has been inserted since the last reset.
  double get(double q);
  void Reset();

  std::size_t SampleSize() const { return sample_.size(); }

 private:
  struct Item {
    double value;
    int g;
    int delta;
  };

  static constexpr std::size_t kBufferSize = 500;

  double allowableError(int rank) const;
  double allowableError(int rank, std::size_t sampleSize) const;
  bool insertBatch();
  void compress();

  const std::vector<Quantile>& quantiles_;
  std::uint32_t count_ = 0;
  std::vector<Item> sample_;
  std::vector<Item> merged_;  // reused by insertBatch
  std::array<double, kBufferSize> buffer_{};
  std::uint32_t bufferCount_ = 0;
};

}  // namespace metrics::detail
