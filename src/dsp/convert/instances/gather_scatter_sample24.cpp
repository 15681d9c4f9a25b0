// The gather and scatter kernels for packed 24-bit destinations.
#include "dsp/internal/gather_scatter_kernels_impl.h"

DSP_GATHER_SCATTER_INSTANCES(::dsp::Sample24)
