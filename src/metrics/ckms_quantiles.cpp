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
    buffer_[buffer_count_++] = value;
    if (buffer_count_ == kBufferSize) {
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

void CKMSQuantiles::reset() {
    count_ = 0;
    sample_.clear();
    buffer_count_ = 0;
}

double CKMSQuantiles::allowableError(int rank) const {
    const auto size = static_cast<double>(sample_.size());
    double min_error = size + 1;
    for (const Quantile& target : quantiles_) {
        const double error = rank <= target.quantile * size ? target.u * (size - rank) : target.v * rank;
        min_error = std::min(min_error, error);
    }
    return min_error;
}

bool CKMSQuantiles::insertBatch() {
    if (buffer_count_ == 0) return false;
    std::sort(buffer_.begin(), buffer_.begin() + buffer_count_);

    std::size_t start = 0;
    if (sample_.empty()) {
        sample_.push_back({buffer_[0], 1, 0});
        ++count_;
        start = 1;
    }

    std::size_t item = 0;
    std::size_t idx = 1;
    for (std::size_t i = start; i < buffer_count_; ++i) {
        const double value = buffer_[i];
        while (idx < sample_.size() && sample_[item].value < value) {
            item = idx;
            ++idx;
        }
        if (sample_[item].value > value) --idx;

        const int delta = (idx == 1 || idx + 1 == sample_.size())
                              ? 0
                              : static_cast<int>(std::floor(allowableError(static_cast<int>(idx + 1)))) + 1;
        sample_.insert(sample_.begin() + static_cast<std::ptrdiff_t>(idx), Item{value, 1, delta});
        ++count_;
        item = idx;
        ++idx;
    }
    buffer_count_ = 0;
    return true;
}

void CKMSQuantiles::compress() {
    for (std::size_t i = 1; i < sample_.size(); ++i) {
        const Item& prev = sample_[i - 1];
        Item& next = sample_[i];
        if (prev.g + next.g + next.delta <= allowableError(static_cast<int>(i))) {
            next.g += prev.g;
            sample_.erase(sample_.begin() + static_cast<std::ptrdiff_t>(i) - 1);
        }
    }
}

}  // namespace metrics::detail
