// The gather and scatter kernels for 32-bit integer destinations.
#include "dsp/internal/gather_scatter_kernels_impl.h"

DSP_GATHER_SCATTER_INSTANCES(int)
