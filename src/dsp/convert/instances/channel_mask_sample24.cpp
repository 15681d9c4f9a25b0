// The masked channel copies into packed 24-bit destinations.
#include "dsp/internal/channel_mask_kernels_impl.h"

DSP_CHANNEL_MASK_INSTANCES(::dsp::Sample24)
