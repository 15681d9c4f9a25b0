// The masked channel copies into 16-bit destinations.
#include "dsp/internal/channel_mask_kernels_impl.h"

DSP_CHANNEL_MASK_INSTANCES(short)
