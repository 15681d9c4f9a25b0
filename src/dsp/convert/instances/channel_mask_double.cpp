// The masked channel copies into double destinations.
#include "dsp/internal/channel_mask_kernels_impl.h"

DSP_CHANNEL_MASK_INSTANCES(double)
