// The masked channel copies into 32-bit integer destinations.
#include "dsp/internal/channel_mask_kernels_impl.h"

DSP_CHANNEL_MASK_INSTANCES(int)
