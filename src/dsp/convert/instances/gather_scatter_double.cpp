// The gather and scatter kernels for double destinations.
#include "dsp/internal/gather_scatter_kernels_impl.h"

DSP_GATHER_SCATTER_INSTANCES(double)
