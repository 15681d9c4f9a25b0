#pragma once
// The measuring instrument of a stretch buffer's control step: a weighted
// mean of its fill beside a median of its rate estimates.
//
// Thread contract: owner thread (as its two filters).

#include "dsp/filter/average_filter.h"
#include "dsp/filter/median_filter.h"

namespace dsp {

struct BufferMeter {
  AverageFilter<long long> averageFilter;
  MedianFilter<double> medianFilter;
};

}  // namespace dsp
