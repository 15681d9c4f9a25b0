#include "panel/controls/bar_fall_down_calc.h"

#include <algorithm>
#include <cmath>

namespace VelClient {

void BarFallDownCalc::SetValue(double value) {
  input_ = value;
  Update();
}

void BarFallDownCalc::Update() {
  std::uint64_t const now = clock_();
  if (value_ < floor_) {
    value_ = input_;
  } else if (std::trunc(input_ * 10) < std::trunc(value_ * 10)) {
    // Lower by at least a tenth: fall at the limited rate towards it.
    double const seconds =
        static_cast<double>(now - lastUpdate_) / static_cast<double>(hrt::GetClockFreq());
    value_ = std::max(input_, value_ - seconds * fallRange_ / recoveryTime_);
  } else {
    value_ = input_;
  }
  lastUpdate_ = now;
}

void BarFallDownCalc::Reset() {
  lastUpdate_ = 0;
  value_ = input_ = floor_ - 1;
}

}  // namespace VelClient
