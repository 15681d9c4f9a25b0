#include "metrics/ckms_quantiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace metrics::detail {

CKMSQuantiles::Quantile::Quantile(double q, double e)
    : quantile(q), error(e), u(2.0 * e / (1.0 - q)), v(2.0 * e / q) {}

CKMSQuantiles::CKMSQuantiles(const std::vector<Quantile>& quantiles) : quantiles_(quantiles) {}

void CKMSQuantiles::insert(double value) {
  // A NaN has no rank, and sorting it would break the ordering the merge
  // relies on.
  if (std::isnan(value)) return;
  buffer_[bufferCount_++] = value;
  if (bufferCount_ == kBufferSize) {
    insertBatch();
    if (sample_.size() >= 2) compress();
  }
}

double CKMSQuantiles::get(double q) {
  insertBatch();
  if (sample_.size() >= 2) compress();
  if (sample_.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (sample_.size() == 1) return sample_.front().value;

  const int desired = static_cast<int>(q * count_);
  const double bound = desired + allowableError(desired) / 2;
  int rank = 0;
  for (std::size_t i = 1; i < sample_.size(); ++i) {
    const Item& prev = sample_[i - 1];
    const Item& cur = sample_[i];
    rank += prev.g;
    if (rank + cur.g + cur.delta > bound) return prev.value;
  }
  return sample_.back().value;
}

void CKMSQuantiles::Reset() {
  count_ = 0;
  sample_.clear();
  bufferCount_ = 0;
}

double CKMSQuantiles::allowableError(int rank) const {
  return allowableError(rank, sample_.size());
}

double CKMSQuantiles::allowableError(int rank, std::size_t sampleSize) const {
  const auto size = static_cast<double>(sampleSize);
  double minError = size + 1;
  for (const Quantile& target : quantiles_) {
    const double error =
        rank <= target.quantile * size ? target.u * (size - rank) : target.v * rank;
    minError = std::min(minError, error);
  }
  return minError;
}

// Inserting the sorted values one by one into the sample would move the
// sample's tail for every value; the positions only grow, so the same
// sample is built in one merge pass into a second vector.
bool CKMSQuantiles::insertBatch() {
  if (bufferCount_ == 0) return false;
  std::sort(buffer_.begin(), buffer_.begin() + bufferCount_);

  std::size_t start = 0;
  if (sample_.empty()) {
    sample_.push_back({buffer_[0], 1, 0});
    ++count_;
    start = 1;
  }

  const std::vector<Item>& in = sample_;
  std::vector<Item>& out = merged_;
  out.clear();
  out.reserve(in.size() + bufferCount_);
  std::size_t nextIn = 0;  // the sample is out followed by in[nextIn...]
  std::size_t size = in.size();
  auto at = [&](std::size_t k) -> const Item& {
    return k < out.size() ? out[k] : in[nextIn + (k - out.size())];
  };

  std::size_t item = 0;
  std::size_t idx = 1;
  for (std::size_t i = start; i < bufferCount_; ++i) {
    const double value = buffer_[i];
    while (idx < size && at(item).value < value) {
      item = idx;
      ++idx;
    }
    if (at(item).value > value) --idx;

    const int delta =
        (idx == 1 || idx + 1 == size)
            ? 0
            : static_cast<int>(std::floor(allowableError(static_cast<int>(idx + 1), size))) + 1;
    while (out.size() < idx) out.push_back(in[nextIn++]);
    out.push_back({value, 1, delta});
    ++size;
    ++count_;
    item = idx;
    ++idx;
  }
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(nextIn), in.end());
  sample_.swap(merged_);
  bufferCount_ = 0;
  return true;
}

// One pass that merges each item into its right neighbour where the error
// allows; after a merge the merged item is not compared again in this pass.
void CKMSQuantiles::compress() {
  std::size_t kept = 0;  // sample_[0, kept) is final, sample_[next, end) not yet visited
  std::size_t next = 0;
  const std::size_t original = sample_.size();
  for (std::size_t i = 1; i < kept + (original - next); ++i) {
    while (kept < i) sample_[kept++] = sample_[next++];
    const Item& prev = sample_[kept - 1];
    const Item& cur = sample_[next];
    const std::size_t size = kept + (original - next);
    if (prev.g + cur.g + cur.delta <= allowableError(static_cast<int>(i), size)) {
      Item merged = cur;
      merged.g += prev.g;
      sample_[kept - 1] = merged;
      ++next;
    }
  }
  while (next < original) sample_[kept++] = sample_[next++];
  sample_.resize(kept);
}

}  // namespace metrics::detail
