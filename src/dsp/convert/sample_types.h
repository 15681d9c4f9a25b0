#pragma once
// The six sample types of the dsp toolkit and the layout selector.
//
// A sample type travels at run time as the pair (bits, isFloat):
//   (8, false) unsigned char (zero level 128), (16, false) short,
//   (24, false) Sample24, (32, false) int, (32, true) float, (64, true) double.
// Every other pair is unsupported; a routine given one writes nothing and
// reports false (or 0 frames).
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

namespace dsp {

// A packed 24-bit two's-complement sample: least significant byte first,
// alignment 1, so arrays of it have a stride of three bytes.
struct Sample24 {
  unsigned char bytes[3];
};
static_assert(sizeof(Sample24) == 3 && alignof(Sample24) == 1);

// How the channels of one buffer lie in memory. Values other than these two
// are rejected by the routines that take a placement.
enum class AudioChannelPlacement : unsigned int { Planar = 0, Interleaved = 1 };

}  // namespace dsp

// X-macros over the six element types, for declaring the typed members of a
// family without spelling out every combination.
#define DSP_FOR_EACH_SAMPLE_TYPE(X) \
  X(double) X(float) X(int) X(::dsp::Sample24) X(short) X(unsigned char)
#define DSP_FOR_EACH_FLOAT_TYPE(X) X(double) X(float)
#define DSP_PAIRS_WITH_DST(X, D) \
  X(D, double) X(D, float) X(D, int) X(D, ::dsp::Sample24) X(D, short) X(D, unsigned char)
#define DSP_FOR_EACH_SAMPLE_PAIR(X)                                                              \
  DSP_PAIRS_WITH_DST(X, double)                                                                  \
  DSP_PAIRS_WITH_DST(X, float) DSP_PAIRS_WITH_DST(X, int) DSP_PAIRS_WITH_DST(X, ::dsp::Sample24) \
      DSP_PAIRS_WITH_DST(X, short) DSP_PAIRS_WITH_DST(X, unsigned char)
#define DSP_FOR_EACH_FLOAT_DST_PAIR(X) DSP_PAIRS_WITH_DST(X, double) DSP_PAIRS_WITH_DST(X, float)
