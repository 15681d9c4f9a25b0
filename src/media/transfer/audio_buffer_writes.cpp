// The audio buffer's writes from caller memory of a sample type T: the
// buffer's own sample type is dispatched by the dsp routines' source-typed
// forms, once per call.

#include <algorithm>
#include <cstdint>

#include "dsp/convert/channel_copy.h"
#include "dsp/convert/channel_mask.h"
#include "dsp/convert/gather_scatter.h"
#include "dsp/convert/layout_convert.h"
#include "dsp/convert/mix.h"
#include "dsp/convert/sample_convert.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/internal/byte_sizes.h"
#include "media/internal/sample_dispatch.h"

namespace media {
using impl::Placement;
using impl::ToFrames32;

// Shared frame of the put and mix methods: _PrepareCopyConvertToBuf turns the request into a
// destination pointer, and work then runs once on it. The return value is the prepared frame
// count; work has no result that could change it. A null source or a failed preparation gives 0
// and work does not run.
template <class Work>
SampleCounter AudioBuffer::InWriteWindow(CopyConvertInfo info, const void* source, Work&& work) {
  // The source is tested first, so a null source returns 0 before the buffer is prepared for a
  // write that cannot happen.
  unsigned char* data = source ? _PrepareCopyConvertToBuf(info) : nullptr;
  if (!data) return 0;
  // The callers fill in just offset, count and flags, so the sample format, frames and channels
  // must be read from info after the preparation, not before it.
  work(data, info.bits, info.isFloat, static_cast<unsigned int>(info.frames), info.channels);
  return info.frames;
}

// Overwrites a window of the buffer with interleaved samples. The source has no channel count of
// its own: it is read with the buffer's, so 480 frames into a stereo buffer take 960 values from
// samples.
template <PcmSample T>
SampleCounter AudioBuffer::PutAudioSamplesToBufferInterleaved(const T* samples,
                                                              SampleCounter offset,
                                                              SampleCounter count) {
  return InWriteWindow({.offset = offset, .count = count}, samples,
                       [&](unsigned char* data, unsigned int bits, bool isFloat,
                           unsigned int frames, unsigned int bufferChannels) {
                         dsp::CopyConvertSamples<T>(data, bits, isFloat, samples, frames,
                                                    bufferChannels);
                       });
}

// Adds the samples to what the window already holds, with one gain for the buffer's content and
// one for the source. The source must be interleaved with the buffer's channel count, as in the
// put.
template <PcmSample T>
SampleCounter AudioBuffer::MixAudioSamplesToBufferInterleaved(const T* samples,
                                                              SampleCounter offset,
                                                              SampleCounter count,
                                                              double bufferGain,
                                                              double sourceGain) {
  // Mixing reads the destination as well as writing it, so the window is requested with zeroFill;
  // the plain put, which overwrites, does without. floatOnly restricts the request to float
  // buffers.
  return InWriteWindow(
      {.offset = offset, .count = count, .zeroFill = true, .floatOnly = true}, samples,
      [&](unsigned char* data, unsigned int bits, bool isFloat, unsigned int frames,
          unsigned int bufferChannels) {
        dsp::ConvertAddInterleavedChannels<T>(data, bits, isFloat, samples, frames, bufferChannels,
                                              bufferGain, sourceGain);
      });
}

// Same window and gains as the unmasked mix, but the mask goes along with the buffer's channel
// count to the dsp routine. The returned count is the window's frames and does not depend on the
// mask.
template <PcmSample T>
SampleCounter AudioBuffer::MixAudioSamplesToBufferInterleavedByMask(
    const T* samples, unsigned int mask, SampleCounter offset, SampleCounter count,
    double bufferGain, double sourceGain) {
  return InWriteWindow(
      {.offset = offset, .count = count, .zeroFill = true, .floatOnly = true}, samples,
      [&](unsigned char* data, unsigned int bits, bool isFloat, unsigned int frames,
          unsigned int bufferChannels) {
        dsp::ConvertAddInterleavedChannelsByMask<T>(data, bits, isFloat, samples, frames,
                                                    bufferChannels, mask, bufferGain, sourceGain);
      });
}

// Folds sampleChannels interleaved channels into one. The channel count describes the source here,
// while monoOnly holds the destination to one channel, which is why the lambda leaves its channel
// argument unnamed.
template <PcmSample T>
SampleCounter AudioBuffer::MixChannelsAndPutToMonoBuffer(const T* samples,
                                                         unsigned int sampleChannels,
                                                         SampleCounter offset,
                                                         SampleCounter count) {
  return InWriteWindow(
      {.offset = offset, .count = count, .monoOnly = true, .floatOnly = true}, samples,
      [&](unsigned char* data, unsigned int bits, bool isFloat, unsigned int frames,
          unsigned int /*one*/) {
        dsp::MixConvertSamples<T>(data, bits, isFloat, samples, frames, sampleChannels);
      });
}

// The same fold for a source with one array per channel. InWriteWindow sees channelArrays as an
// untyped pointer and tests just the outer pointer for null; the typed pointer reaches the dsp
// routine through the capture.
template <PcmSample T>
SampleCounter AudioBuffer::MixChannelsAndPutToMonoBuffer(const T* const* channelArrays,
                                                         unsigned int channels,
                                                         SampleCounter offset,
                                                         SampleCounter count) {
  return InWriteWindow(
      {.offset = offset, .count = count, .monoOnly = true, .floatOnly = true}, channelArrays,
      [&](unsigned char* data, unsigned int bits, bool isFloat, unsigned int frames,
          unsigned int /*one*/) {
        dsp::ConvertMixScatteredChannels<T>(data, bits, isFloat, channelArrays, frames, channels);
      });
}

// Replaces the buffer's content with a block of memory: validate, resize, then convert by the one
// routine that fits the two layouts. Channels are neither mixed nor dropped, so the counts must
// match. The arguments are checked before the resize, so a rejected call does not resize the
// buffer.
template <PcmSample T>
SampleCounter AudioBuffer::CopyBlockToBuffer(const T* samples, SampleCounter frames,
                                             unsigned int channels, bool samplesPlanar) {
  PcmLayout layout;
  // The order matters: GetPcmLayout fills layout, and layout.channels may be read only after it
  // has succeeded. The same pattern guards the other methods that take a layout.
  if (!samples || frames <= 0 || !GetPcmLayout(layout, true) || channels != layout.channels)
    return 0;
  unsigned char* data = ResizeForContent(layout, frames);
  if (!data) return 0;
  const auto n = static_cast<unsigned int>(frames);
  bool done = false;
  // With equal layouts the samples stand in the same order on both sides, so one straight run of n
  // x channels values serves planar and interleaved alike. For 480 stereo frames that is 960
  // values; only the sample type may differ.
  if (layout.planar == samplesPlanar)
    done = dsp::CopyConvertSamples<T>(data, layout.bits, layout.isFloat, samples, n, channels);
  else if (samplesPlanar)
    done = dsp::CopyConvertPlanarToInterleaved<T>(data, layout.bits, layout.isFloat, samples, n,
                                                  channels);
  else
    done = dsp::CopyConvertInterleavedToPlanar<T>(data, layout.bits, layout.isFloat, samples, n,
                                                  channels);
  // The resize has already taken place here, so 0 at this point means that the conversion failed,
  // not that the buffer kept its former content.
  return done ? frames : 0;
}

// Forwards to CopyBlockToBuffer, which is instantiated for all the dsp sample types. This form is
// constrained to floating types and is instantiated at the end for float and double.
template <FloatPcmSample T>
SampleCounter AudioBuffer::CopyAudioFromMemoryToBuffer(const T* samples, SampleCounter frames,
                                                       unsigned int channels, bool samplesPlanar) {
  return CopyBlockToBuffer(samples, frames, channels, samplesPlanar);
}

// Replaces the buffer's content from separate arrays, one per buffer channel. It follows the steps
// of CopyBlockToBuffer, but the source layout is fixed, so just the buffer's layout selects the
// routine.
template <PcmSample T>
SampleCounter AudioBuffer::CopyAudioFromMemoryToBuffer(const T* const* channelArrays,
                                                       SampleCounter frames,
                                                       unsigned int channels) {
  PcmLayout layout;
  if (!channelArrays || frames <= 0 || !GetPcmLayout(layout, true) || channels != layout.channels)
    return 0;
  unsigned char* data = ResizeForContent(layout, frames);
  if (!data) return 0;
  const auto n = static_cast<unsigned int>(frames);
  // The two 0u arguments are the start frames in the buffer and in the arrays, where
  // GatherFromArrays passes its offsets. The planar routine spaces the planes by the transferred
  // frames, which suits a transfer of the whole content.
  const bool done =
      layout.planar ? dsp::ConvertGatherChannelsToPlanar<T>(data, layout.bits, layout.isFloat, 0u,
                                                            channelArrays, 0u, n, channels)
                    : dsp::ConvertGatherChannelsToInterleave<T>(data, layout.bits, layout.isFloat,
                                                                0u, channelArrays, 0u, n, channels);
  return done ? frames : 0;
}

// Replaces the buffer's content with the source channels that the mask picks. The mask counts over
// the source channels, and the buffer must have as many channels as it selects: mask 0x5 over 6
// source channels selects 2, so a stereo buffer is accepted and a mono one gives 0.
template <PcmSample T>
SampleCounter AudioBuffer::SelectAudioChannelsToBuffer(const T* samples, SampleCounter frames,
                                                       unsigned int sampleChannels,
                                                       unsigned int mask, bool samplesPlanar) {
  PcmLayout layout;
  if (!samples || frames <= 0 || sampleChannels == 0 || mask == 0 || !GetPcmLayout(layout, true) ||
      layout.channels != dsp::MaskToNumChannels(sampleChannels, mask))
    return 0;
  unsigned char* data = ResizeForContent(layout, frames);
  if (!data) return 0;
  const auto n = static_cast<unsigned int>(frames);
  const unsigned int bits = layout.bits;
  const bool isFloat = layout.isFloat;
  // The four branches cover source and buffer layout independently. All of them take the source's
  // channel count, because the mask refers to source channels; the buffer's count follows from the
  // check above.
  if (!samplesPlanar && !layout.planar)
    dsp::CopyConvertInterleavedChannelsSelByMask<T>(data, bits, isFloat, samples, n, sampleChannels,
                                                    mask);
  else if (!samplesPlanar)
    dsp::CopyConvertInterleavedChannelsToPlanarSelByMask<T>(data, bits, isFloat, samples, n,
                                                            sampleChannels, mask);
  else if (!layout.planar)
    dsp::CopyConvertPlanarChannelsToInterleavedSelByMask<T>(data, bits, isFloat, samples, n,
                                                            sampleChannels, mask);
  else
    dsp::CopyConvertPlanarChannelsSelByMask<T>(data, bits, isFloat, samples, n, sampleChannels,
                                               mask);
  return frames;
}

// The counterpart of the selection: the mask counts over the buffer's channels and says where the
// source channels go. A mono source with mask 0x2 fits a stereo buffer and lands in its second
// channel; with mask 0x3 the counts differ and the call returns 0.
template <PcmSample T>
SampleCounter AudioBuffer::InsertAudioChannelsToBuffer(const T* samples, SampleCounter frames,
                                                       unsigned int sampleChannels,
                                                       unsigned int mask, bool samplesPlanar) {
  PcmLayout layout;
  if (!samples || frames <= 0 || sampleChannels == 0 || mask == 0 || !GetPcmLayout(layout, true) ||
      sampleChannels != dsp::MaskToNumChannels(layout.channels, mask))
    return 0;
  unsigned char* data = ResizeForContent(layout, frames);
  if (!data) return 0;
  const auto n = static_cast<unsigned int>(frames);
  const unsigned int bits = layout.bits;
  const bool isFloat = layout.isFloat;
  const unsigned int channels = layout.channels;
  // Here the routines get the buffer's channel count, not the source's. The source count need not
  // be passed, since the check above made it equal to the number of channels the mask selects.
  if (!samplesPlanar && !layout.planar)
    dsp::CopyConvertInterleavedChannelsInsByMask<T>(data, bits, isFloat, samples, n, channels,
                                                    mask);
  else if (!samplesPlanar)
    dsp::CopyConvertInterleavedChannelsToPlanarInsByMask<T>(data, bits, isFloat, samples, n,
                                                            channels, mask);
  else if (!layout.planar)
    dsp::CopyConvertPlanarChannelsToInterleavedInsByMask<T>(data, bits, isFloat, samples, n,
                                                            channels, mask);
  else
    dsp::CopyConvertPlanarChannelsInsByMask<T>(data, bits, isFloat, samples, n, channels, mask);
  return frames;
}

// Inserts from separate arrays, one per selected buffer channel, under the same rule for mask and
// count as the form that takes one block.
template <PcmSample T>
SampleCounter AudioBuffer::InsertAudioChannelsToBuffer(const T* const* channelArrays,
                                                       SampleCounter frames, unsigned int channels,
                                                       unsigned int mask) {
  PcmLayout layout;
  if (!channelArrays || frames <= 0 || channels == 0 || mask == 0 || !GetPcmLayout(layout, true) ||
      channels != dsp::MaskToNumChannels(layout.channels, mask))
    return 0;
  unsigned char* data = ResizeForContent(layout, frames);
  if (!data) return 0;
  const auto n = static_cast<unsigned int>(frames);
  const unsigned int bits = layout.bits;
  const bool isFloat = layout.isFloat;
  const unsigned int all = layout.channels;
  // Equal counts mean that the mask covers all the buffer's channels, so array c belongs to
  // channel c and the plain gather routines do the work without a mask.
  if (channels == all) {
    if (layout.planar)
      dsp::ConvertGatherChannelsToPlanar<T>(data, bits, isFloat, 0u, channelArrays, 0u, n, all);
    else
      dsp::ConvertGatherChannelsToInterleave<T>(data, bits, isFloat, 0u, channelArrays, 0u, n, all);
  } else if (layout.planar) {
    // The count passed is that of the buffer; how many arrays are read follows from the mask.
    dsp::ConvertGatherChannelsToPlanarIns<T>(data, bits, isFloat, channelArrays, n, all, mask);
  } else {
    dsp::ConvertGatherChannelsToInterleaveIns<T>(data, bits, isFloat, channelArrays, n, all, mask);
  }
  return frames;
}

// Writes a range of a memory block at an offset of the buffer, growing it if needed instead of
// replacing its content. The buffer's and the memory's layout and channel count are passed
// separately to CopyConvertAudio, whose result is returned. A count of 0 asks for everything
// behind memoryOffset.
template <PcmSample T>
SampleCounter AudioBuffer::PutAudioToBuffer(const T* memory, SampleCounter memoryFrames,
                                            unsigned int memoryChannels, bool memoryPlanar,
                                            SampleCounter bufferOffset, SampleCounter memoryOffset,
                                            SampleCounter count) {
  PcmLayout layout;
  unsigned int capacity = 0;
  unsigned int memoryStart = 0;
  unsigned int start = 0;
  unsigned int asked = 0;
  // Frame numbers that do not pass ToFrames32 are refused before any arithmetic. The last test
  // also refuses an empty memory block, since a capacity of 0 is never above memoryStart.
  if (!memory || !GetPcmLayout(layout, true) || !ToFrames32(memoryFrames, capacity) ||
      !ToFrames32(memoryOffset, memoryStart) || !ToFrames32(bufferOffset, start) ||
      !ToFrames32(count, asked) || memoryStart >= capacity)
    return 0;
  const unsigned int rest = capacity - memoryStart;
  // With 1000 frames in memory and an offset of 900, rest is 100: a count of 480 is cut to 100, a
  // count of 40 stays, and 0 becomes 100. Because memoryStart is below capacity, n is at least 1.
  const unsigned int n = asked != 0 ? std::min(asked, rest) : rest;
  // The end is summed as a SampleCounter, so that start + n cannot wrap in 32 bits. The memory
  // pointer is fetched after the growth, which may replace the memory.
  if (!GrowToFrames(layout, SampleCounter{start} + n)) return 0;
  return dsp::CopyConvertAudio<T>(memory_->GetMemoryPtr(), layout.bits, layout.isFloat, start,
                                  static_cast<unsigned int>(layout.frames), layout.channels,
                                  Placement(layout.planar), memory, memoryStart, capacity,
                                  memoryChannels, Placement(memoryPlanar), n);
}

// Gathers one array per buffer channel into the buffer from offset on, growing it if possible. If
// it cannot grow, the transfer is cut to the frames already held, so callers must use the returned
// count and not the requested one.
template <PcmSample T>
SampleCounter AudioBuffer::GatherFromArrays(SampleCounter offset, const T* const* channelArrays,
                                            SampleCounter sourceOffset, SampleCounter count) {
  PcmLayout layout;
  unsigned int start = 0;
  unsigned int sourceStart = 0;
  unsigned int n = 0;
  unsigned int endBytes = 0;
  // n > ~sourceStart refuses a source range whose end would wrap in 32 bits: with sourceStart
  // 4294967290 the complement is 5, so 5 frames pass and 6 do not. BytesOfFrames is called for its
  // success alone; endBytes is not used afterwards.
  if (!channelArrays || !GetPcmLayout(layout, true) || !ToFrames32(offset, start) ||
      !ToFrames32(sourceOffset, sourceStart) || !ToFrames32(count, n) || n > ~sourceStart ||
      n == 0 || !impl::BytesOfFrames(SampleCounter{start} + n, layout.frameBytes, endBytes))
    return 0;
  if (!GrowToFrames(layout, SampleCounter{start} + n)) {
    // Only the frames the data already holds behind the offset.
    if (!memory_ || start >= layout.frames) return 0;
    // With 1000 frames held, an offset of 900 and a count of 480, 100 frames are left to write.
    // The test above keeps start below layout.frames, so the difference is positive.
    n = static_cast<unsigned int>(layout.frames - start);
  }
  unsigned char* data = memory_->GetMemoryPtr();
  const auto held = static_cast<unsigned int>(layout.frames);
  bool done = true;
  // With a single channel planar and interleaved are the same order, so such a buffer can use the
  // interleaving routine, which handles any start frame directly.
  if (!layout.planar || layout.channels == 1) {
    done = dsp::ConvertGatherChannelsToInterleave<T>(
        data, layout.bits, layout.isFloat, start, channelArrays, sourceStart, n, layout.channels);
  } else if (start == 0 && n == held) {
    // The transfer covers the whole buffer, so the transferred frames equal the real distance
    // between planes and one call can write them all.
    done = dsp::ConvertGatherChannelsToPlanar<T>(data, layout.bits, layout.isFloat, 0u,
                                                 channelArrays, sourceStart, n, layout.channels);
  } else {
    // The planar routine takes the transferred frames as channel stride;
    // each plane of the buffer is gathered on its own instead.
    const std::size_t stride = std::size_t{held} * layout.bytesPerSample;
    // The stride is in bytes: 1000 held frames of 2 bytes put channel 1 at data + 2000. Each call
    // sees one channel and its own array, so the routine's stride plays no part. A failed plane
    // clears done, which makes the result 0, but the remaining planes are still written.
    for (unsigned int c = 0; c < layout.channels; ++c)
      done &= dsp::ConvertGatherChannelsToPlanar<T>(data + c * stride, layout.bits, layout.isFloat,
                                                    start, channelArrays + c, sourceStart, n, 1u);
  }
  return done ? n : 0;
}

using SC = SampleCounter;
using U = unsigned int;

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A new method template for all sample types needs a line in this list.
#define MEDIA_INSTANTIATE_WRITES(T)                                                         \
  template SC AudioBuffer::PutAudioSamplesToBufferInterleaved<T>(const T*, SC, SC);         \
  template SC AudioBuffer::MixAudioSamplesToBufferInterleaved<T>(const T*, SC, SC, double,  \
                                                                 double);                   \
  template SC AudioBuffer::MixAudioSamplesToBufferInterleavedByMask<T>(const T*, U, SC, SC, \
                                                                       double, double);     \
  template SC AudioBuffer::MixChannelsAndPutToMonoBuffer<T>(const T*, U, SC, SC);           \
  template SC AudioBuffer::MixChannelsAndPutToMonoBuffer<T>(const T* const*, U, SC, SC);    \
  template SC AudioBuffer::CopyBlockToBuffer<T>(const T*, SC, U, bool);                     \
  template SC AudioBuffer::CopyAudioFromMemoryToBuffer<T>(const T* const*, SC, U);          \
  template SC AudioBuffer::SelectAudioChannelsToBuffer<T>(const T*, SC, U, U, bool);        \
  template SC AudioBuffer::InsertAudioChannelsToBuffer<T>(const T*, SC, U, U, bool);        \
  template SC AudioBuffer::InsertAudioChannelsToBuffer<T>(const T* const*, SC, U, U);       \
  template SC AudioBuffer::PutAudioToBuffer<T>(const T*, SC, U, bool, SC, SC, SC);          \
  template SC AudioBuffer::GatherFromArrays<T>(SC, const T* const*, SC, SC);
DSP_FOR_EACH_SAMPLE_TYPE(MEDIA_INSTANTIATE_WRITES)
#undef MEDIA_INSTANTIATE_WRITES

template SC AudioBuffer::CopyAudioFromMemoryToBuffer<float>(const float*, SC, U, bool);
template SC AudioBuffer::CopyAudioFromMemoryToBuffer<double>(const double*, SC, U, bool);

}  // namespace media
