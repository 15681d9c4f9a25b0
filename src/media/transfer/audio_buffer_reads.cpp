// The audio buffer's reads into caller memory of a sample type T: the
// buffer's own sample type is dispatched by the dsp routines' destination-
// typed forms, once per call.

#include <algorithm>

#include "dsp/convert/channel_copy.h"
#include "dsp/convert/channel_mask.h"
#include "dsp/convert/gather_scatter.h"
#include "dsp/convert/layout_convert.h"
#include "dsp/convert/sample_convert.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/internal/sample_dispatch.h"

namespace media {
using impl::Placement;
using impl::ToFrames32;

// Copies the PCM held by an AudioBuffer into caller memory as sample type T: as one interleaved or
// planar block, or as one array per channel, with all channels or those a mask names. A method
// first obtains the buffer's layout and refuses a request that does not fit it, then picks a dsp
// routine by how the two sides are arranged. The answer is a frame count, 0 for a refused request.
// The buffer is only read, and the templates are instantiated at the end for the sample types
// callers may use.
template <PcmSample T>
SampleCounter AudioBuffer::GetAudioSamplesFromBufferInterleaved(T* memory, SampleCounter offset,
                                                                SampleCounter count) const {
  // The request goes in as offset and count; the frame count and sample description used below are
  // read back from the same struct after the prepare call.
  CopyConvertInfo info{.offset = offset, .count = count};
  const unsigned char* data = memory ? _PrepareCopyConvertFromBuf(info) : nullptr;
  if (!data) return 0;
  const auto frames = static_cast<unsigned int>(info.frames);
  // A one-channel planar block has the same sample order as an interleaved one, so it takes the
  // plain path. framesHeld goes along because planes lie that far apart: with 480 frames held and
  // 100 wanted, channel 1 begins at sample 480, not 100.
  if (info.planar && info.channels > 1) {
    // The window starts at frame 0 of the planar block; its frames go out
    // interleaved like every other buffer's.
    dsp::CopyConvertPlanarToInterleavedAudio<T>(
        memory, frames, info.channels, data, info.bits, info.isFloat, 0u,
        static_cast<unsigned int>(info.framesHeld), info.channels);
  } else {
    // No offset is passed here, so data must already point at the first frame wanted.
    dsp::CopyConvertSamples<T>(memory, data, frames, info.channels, info.bits, info.isFloat);
  }
  return info.frames;
}

// Copies the whole buffer into one contiguous block. No capacity is passed, so the caller must
// provide room for frames × channels values of T: 960 for 480 stereo frames.
template <PcmSample T>
SampleCounter AudioBuffer::CopyBufferToBlock(T* memory, unsigned int channels,
                                             bool memoryPlanar) const {
  PcmLayout layout;
  if (!memory || !GetFilledLayout(layout) || channels != layout.channels) return 0;
  const unsigned char* data = memory_->GetMemoryPtr();
  const auto frames = static_cast<unsigned int>(layout.frames);
  bool done = false;
  // With the same arrangement on both sides the sample order stays and only the type may change.
  // Otherwise samples are reordered too: L0 R0 L1 R1 in the buffer becomes L0 L1 R0 R1 in planar
  // memory.
  if (layout.planar == memoryPlanar)
    done = dsp::CopyConvertSamples<T>(memory, data, frames, channels, layout.bits, layout.isFloat);
  else if (memoryPlanar)
    done = dsp::CopyConvertInterleavedToPlanar<T>(memory, data, frames, channels, layout.bits,
                                                  layout.isFloat);
  else
    done = dsp::CopyConvertPlanarToInterleaved<T>(memory, data, frames, channels, layout.bits,
                                                  layout.isFloat);
  return done ? layout.frames : 0;
}

// The public form of CopyBufferToBlock, limited by its constraint to floating-point memory.
template <FloatPcmSample T>
SampleCounter AudioBuffer::CopyAudioFromBufferToMemory(T* memory, unsigned int channels,
                                                       bool memoryPlanar) const {
  return CopyBufferToBlock(memory, channels, memoryPlanar);
}

// Needs one array per buffer channel, each with room for all the frames held; the channel count
// must match exactly.
template <PcmSample T>
SampleCounter AudioBuffer::CopyAudioFromBufferToMemory(T* const* channelArrays,
                                                       unsigned int channels) const {
  PcmLayout layout;
  if (!channelArrays || !GetFilledLayout(layout) || channels != layout.channels) return 0;
  const unsigned char* data = memory_->GetMemoryPtr();
  const auto frames = static_cast<unsigned int>(layout.frames);
  const bool done =
      layout.planar
          ? dsp::ConvertScatterPlanarChannels<T>(channelArrays, 0u, data, layout.bits,
                                                 layout.isFloat, 0u, frames, channels)
          : dsp::ConvertScatterInterleavedChannels<T>(channelArrays, 0u, data, layout.bits,
                                                      layout.isFloat, 0u, frames, channels);
  return done ? layout.frames : 0;
}

// Moves a window of the buffer into the arrays, starting at memoryOffset in each. No array count
// is passed, so the caller must supply as many pointers as the buffer has channels.
template <PcmSample T>
SampleCounter AudioBuffer::ScatterToArrays(T* const* channelArrays, SampleCounter memoryOffset,
                                           SampleCounter count, SampleCounter bufferOffset) const {
  PcmLayout layout;
  unsigned int memoryStart = 0;
  unsigned int asked = 0;
  unsigned int start = 0;
  // ToFrames32 refuses negative and over-long values instead of cutting them. Requiring start
  // below the frames held keeps the subtraction held - start from wrapping.
  if (!channelArrays || !GetFilledLayout(layout) || !ToFrames32(memoryOffset, memoryStart) ||
      !ToFrames32(count, asked) || !ToFrames32(bufferOffset, start) || start >= layout.frames)
    return 0;
  const auto held = static_cast<unsigned int>(layout.frames);
  // A request past the end is shortened: 480 held, start 400 and 200 asked gives 80.
  const unsigned int frames = std::min(asked, held - start);
  // The complement is the distance to the 32-bit maximum: with memoryStart 4294967290 it is 5, so
  // 5 frames pass and 6 are refused.
  if (frames > ~memoryStart) return 0;  // the arrays' last index passes 32 bits
  const unsigned char* data = memory_->GetMemoryPtr();
  bool done = true;
  if (!layout.planar || layout.channels == 1) {
    done =
        dsp::ConvertScatterInterleavedChannels<T>(channelArrays, memoryStart, data, layout.bits,
                                                  layout.isFloat, start, frames, layout.channels);
  } else if (start == 0 && frames == held) {
    // The whole buffer is wanted, so the transferred frames equal the distance between planes and
    // one call serves all channels.
    done = dsp::ConvertScatterPlanarChannels<T>(channelArrays, memoryStart, data, layout.bits,
                                                layout.isFloat, 0u, frames, layout.channels);
  } else {
    // The planar routine takes the transferred frames as channel stride;
    // each plane of the buffer is scattered on its own instead.
    const std::size_t stride = std::size_t{held} * layout.bytesPerSample;
    // The stride is in bytes: 480 frames of 2-byte samples put channel 1 at data + 960. Each call
    // sees a single channel, so the window's length no longer matters as a stride. The loop goes
    // on after a failed channel, so an answer of 0 can leave other arrays written.
    for (unsigned int c = 0; c < layout.channels; ++c)
      done &=
          dsp::ConvertScatterPlanarChannels<T>(channelArrays + c, memoryStart, data + c * stride,
                                               layout.bits, layout.isFloat, start, frames, 1u);
  }
  return done ? frames : 0;
}

// Extracts the masked channels of the buffer. memoryChannels counts the selected channels, not the
// buffer's: a mask selecting two of six channels requires 2.
template <PcmSample T>
SampleCounter AudioBuffer::SelectAudioChannelsFromBuffer(T* memory, unsigned int memoryChannels,
                                                         unsigned int mask,
                                                         bool memoryPlanar) const {
  PcmLayout layout;
  if (!memory || memoryChannels == 0 || mask == 0 || !GetFilledLayout(layout) ||
      memoryChannels != dsp::MaskToNumChannels(layout.channels, mask))
    return 0;
  const unsigned char* data = memory_->GetMemoryPtr();
  const auto frames = static_cast<unsigned int>(layout.frames);
  const unsigned int bits = layout.bits;
  const bool isFloat = layout.isFloat;
  const unsigned int channels = layout.channels;
  // The four branches pair the buffer's arrangement with the memory's; the mask refers to the
  // buffer's channels in each.
  if (!layout.planar && !memoryPlanar)
    dsp::CopyConvertInterleavedChannelsSelByMask<T>(memory, data, frames, channels, mask, bits,
                                                    isFloat);
  else if (!layout.planar)
    dsp::CopyConvertInterleavedChannelsToPlanarSelByMask<T>(memory, data, frames, channels, mask,
                                                            bits, isFloat);
  else if (!memoryPlanar)
    dsp::CopyConvertPlanarChannelsToInterleavedSelByMask<T>(memory, data, frames, channels, mask,
                                                            bits, isFloat);
  else
    dsp::CopyConvertPlanarChannelsSelByMask<T>(memory, data, frames, channels, mask, bits, isFloat);
  return layout.frames;
}

template <PcmSample T>
SampleCounter AudioBuffer::SelectAudioChannelsFromBuffer(T* const* channelArrays,
                                                         unsigned int channels,
                                                         unsigned int mask) const {
  PcmLayout layout;
  if (!channelArrays || channels == 0 || mask == 0 || !GetFilledLayout(layout) ||
      channels != dsp::MaskToNumChannels(layout.channels, mask))
    return 0;
  // A full mask selects nothing special, so the plain scatter does the work; passing the layout's
  // own channel count satisfies its exact-match check.
  if (dsp::isChannelMaskFull(layout.channels, mask))
    return CopyAudioFromBufferToMemory(channelArrays, layout.channels);
  const unsigned char* data = memory_->GetMemoryPtr();
  const auto frames = static_cast<unsigned int>(layout.frames);
  if (layout.planar)
    dsp::ConvertScatterPlanarChannelsSel<T>(channelArrays, data, frames, layout.channels,
                                            layout.bits, layout.isFloat, mask);
  else
    dsp::ConvertScatterInterleavedChannelsSel<T>(channelArrays, data, frames, layout.channels,
                                                 layout.bits, layout.isFloat, mask);
  return layout.frames;
}

// The counterpart of selection: here the mask refers to the memory's channels and the whole buffer
// goes into those it names. A stereo buffer can go into six-channel memory under a mask of two
// channels. The memory needs room for the buffer's frames in all memoryChannels.
template <PcmSample T>
SampleCounter AudioBuffer::InsertAudioChannelsFromBuffer(T* memory, unsigned int memoryChannels,
                                                         unsigned int mask,
                                                         bool memoryPlanar) const {
  PcmLayout layout;
  // The count is taken over memoryChannels and compared with the buffer's channels, the reverse of
  // the check in SelectAudioChannelsFromBuffer.
  if (!memory || memoryChannels == 0 || mask == 0 || !GetFilledLayout(layout) ||
      layout.channels != dsp::MaskToNumChannels(memoryChannels, mask))
    return 0;
  const unsigned char* data = memory_->GetMemoryPtr();
  const auto frames = static_cast<unsigned int>(layout.frames);
  const unsigned int bits = layout.bits;
  const bool isFloat = layout.isFloat;
  if (!layout.planar && !memoryPlanar)
    dsp::CopyConvertInterleavedChannelsInsByMask<T>(memory, data, frames, memoryChannels, mask,
                                                    bits, isFloat);
  else if (!layout.planar)
    dsp::CopyConvertInterleavedChannelsToPlanarInsByMask<T>(memory, data, frames, memoryChannels,
                                                            mask, bits, isFloat);
  else if (!memoryPlanar)
    dsp::CopyConvertPlanarChannelsToInterleavedInsByMask<T>(memory, data, frames, memoryChannels,
                                                            mask, bits, isFloat);
  else
    dsp::CopyConvertPlanarChannelsInsByMask<T>(memory, data, frames, memoryChannels, mask, bits,
                                               isFloat);
  return layout.frames;
}

// Copies a window between two blocks that each have their own offset, length and arrangement.
// memoryFrames is the memory's length in frames, not the amount to copy. Both channel counts go to
// the dsp routine, whose answer is returned as it stands.
template <PcmSample T>
SampleCounter AudioBuffer::GetAudioFromBuffer(T* memory, SampleCounter memoryFrames,
                                              unsigned int memoryChannels, bool memoryPlanar,
                                              SampleCounter bufferOffset,
                                              SampleCounter memoryOffset,
                                              SampleCounter count) const {
  PcmLayout layout;
  unsigned int capacity = 0;
  unsigned int memoryStart = 0;
  unsigned int start = 0;
  unsigned int asked = 0;
  // Both offsets must lie inside their blocks, so a memory of 0 frames is refused whatever its
  // offset.
  if (!memory || !GetFilledLayout(layout) || !ToFrames32(memoryFrames, capacity) ||
      !ToFrames32(memoryOffset, memoryStart) || !ToFrames32(bufferOffset, start) ||
      !ToFrames32(count, asked) || memoryStart >= capacity || start >= layout.frames)
    return 0;
  const auto held = static_cast<unsigned int>(layout.frames);
  // A count of 0 means the rest of the buffer, unlike in ScatterToArrays, where it moves nothing:
  // 480 held from offset 100 gives 380. Any other count is passed on without being shortened here.
  return dsp::CopyConvertAudio<T>(memory, memoryStart, capacity, memoryChannels,
                                  Placement(memoryPlanar), memory_->GetMemoryPtr(), layout.bits,
                                  layout.isFloat, start, held, layout.channels,
                                  Placement(layout.planar), asked != 0 ? asked : held - start);
}

using SC = SampleCounter;
using U = unsigned int;

// The template bodies are visible only in this unit, so other units link against these
// instantiations. A new read template needs its own line here, with a signature matching its
// definition.
#define MEDIA_INSTANTIATE_READS(T)                                                    \
  template SC AudioBuffer::GetAudioSamplesFromBufferInterleaved<T>(T*, SC, SC) const; \
  template SC AudioBuffer::CopyBufferToBlock<T>(T*, U, bool) const;                   \
  template SC AudioBuffer::CopyAudioFromBufferToMemory<T>(T* const*, U) const;        \
  template SC AudioBuffer::ScatterToArrays<T>(T* const*, SC, SC, SC) const;           \
  template SC AudioBuffer::SelectAudioChannelsFromBuffer<T>(T*, U, U, bool) const;    \
  template SC AudioBuffer::SelectAudioChannelsFromBuffer<T>(T* const*, U, U) const;   \
  template SC AudioBuffer::InsertAudioChannelsFromBuffer<T>(T*, U, U, bool) const;    \
  template SC AudioBuffer::GetAudioFromBuffer<T>(T*, SC, U, bool, SC, SC, SC) const;
DSP_FOR_EACH_SAMPLE_TYPE(MEDIA_INSTANTIATE_READS)
#undef MEDIA_INSTANTIATE_READS

template SC AudioBuffer::CopyAudioFromBufferToMemory<float>(float*, U, bool) const;
// The block form stands outside the macro because its constraint admits only floating-point types,
// while the macro also runs for integer samples.
template SC AudioBuffer::CopyAudioFromBufferToMemory<double>(double*, U, bool) const;

}  // namespace media
