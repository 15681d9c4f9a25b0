#pragma once
// Internal to the dsp library: the gather and scatter kernels by destination,
// source and channel-array type. gather_scatter.cpp calls them; each file of
// src/dsp/instances/ compiles them for one destination type, so that a build
// spreads them over as many files and no one of them keeps the others
// waiting. A channel array is read with its own element type (typed, or
// void for the untyped callers), never reinterpreted.

#include "dsp/convert/sample_types.h"

namespace dsp::detail {

template <class Dst, class Src, class Array>
void GatherToInterleave(Dst* dst, unsigned int dstOffset, Array src, unsigned int srcOffset,
                        unsigned int frames, unsigned int channels);
template <class Dst, class Src, class Array>
void GatherToPlanar(Dst* dst, unsigned int dstOffset, Array src, unsigned int srcOffset,
                    unsigned int frames, unsigned int channels);
template <class Dst, class Src, class Array>
void GatherToInterleaveIns(Dst* dst, Array src, unsigned int frames, unsigned int channels,
                           unsigned int mask);
template <class Dst, class Src, class Array>
void GatherToPlanarIns(Dst* dst, Array src, unsigned int frames, unsigned int channels,
                       unsigned int mask);
template <class Dst, class Src, class Array>
void ScatterInterleaved(Array dst, unsigned int dstOffset, Src const* src, unsigned int srcOffset,
                        unsigned int frames, unsigned int channels);
template <class Dst, class Src, class Array>
void ScatterPlanar(Array dst, unsigned int dstOffset, Src const* src, unsigned int srcOffset,
                   unsigned int frames, unsigned int channels);
template <class Dst, class Src, class Array>
void ScatterInterleavedSel(Array dst, Src const* src, unsigned int frames, unsigned int channels,
                           unsigned int mask);
template <class Dst, class Src, class Array>
void ScatterPlanarSel(Array dst, Src const* src, unsigned int frames, unsigned int channels,
                      unsigned int mask);

}  // namespace dsp::detail

// The kernels of one destination type D from every source type: the
// gathers from typed and from untyped channel arrays, the scatters into
// typed and into untyped ones.
#define DSP_GATHER_SCATTER_PAIR(D, S)                                                             \
  template void GatherToInterleave<D, S, S const* const*>(D*, U, S const* const*, U, U, U);       \
  template void GatherToInterleave<D, S, void const* const*>(D*, U, void const* const*, U, U, U); \
  template void GatherToPlanar<D, S, S const* const*>(D*, U, S const* const*, U, U, U);           \
  template void GatherToPlanar<D, S, void const* const*>(D*, U, void const* const*, U, U, U);     \
  template void GatherToInterleaveIns<D, S, S const* const*>(D*, S const* const*, U, U, U);       \
  template void GatherToInterleaveIns<D, S, void const* const*>(D*, void const* const*, U, U, U); \
  template void GatherToPlanarIns<D, S, S const* const*>(D*, S const* const*, U, U, U);           \
  template void GatherToPlanarIns<D, S, void const* const*>(D*, void const* const*, U, U, U);     \
  template void ScatterInterleaved<D, S, D* const*>(D* const*, U, S const*, U, U, U);             \
  template void ScatterInterleaved<D, S, void* const*>(void* const*, U, S const*, U, U, U);       \
  template void ScatterPlanar<D, S, D* const*>(D* const*, U, S const*, U, U, U);                  \
  template void ScatterPlanar<D, S, void* const*>(void* const*, U, S const*, U, U, U);            \
  template void ScatterInterleavedSel<D, S, D* const*>(D* const*, S const*, U, U, U);             \
  template void ScatterInterleavedSel<D, S, void* const*>(void* const*, S const*, U, U, U);       \
  template void ScatterPlanarSel<D, S, D* const*>(D* const*, S const*, U, U, U);                  \
  template void ScatterPlanarSel<D, S, void* const*>(void* const*, S const*, U, U, U);

#define DSP_GATHER_SCATTER_INSTANCES(D)          \
  namespace dsp::detail {                        \
  using U = unsigned int;                        \
  DSP_PAIRS_WITH_DST(DSP_GATHER_SCATTER_PAIR, D) \
  }
