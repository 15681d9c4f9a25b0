// The audio buffer's transfers whose caller sample type comes at run time,
// and the transfers between two buffers: the caller's (or the source
// buffer's) sample type is picked once and the typed transfer does the
// work, so both forms share their checks and their dsp routines.

#include <algorithm>

#include "dsp/convert/channel_mask.h"
#include "dsp/convert/mix.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/internal/sample_dispatch.h"

namespace media {
using impl::WithPcmSample;

namespace {

// This value is given to WithPcmSample next to the typed calls and has the type of their results,
// SampleCounter. The refusals further down also return 0, so the number alone does not tell a
// caller which check stopped a transfer.
constexpr SampleCounter kNone = 0;

// The dispatcher calls each lambda with a tag object, not with a sample, so decltype is needed to
// get from the parameter back to the tag's type and its nested sample type. The lambdas take the
// tag by value; a reference parameter would make decltype a reference type, which has no nested
// type.
template <class Type>
using Sample = typename Type::type;

}  // namespace

// ---- Reads. ---------------------------------------------------------------

SampleCounter AudioBuffer::GetAudioSamplesFromBufferInterleaved(void* memory, unsigned int bits,
                                                                bool isFloat, SampleCounter offset,
                                                                SampleCounter count) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // Without bits and isFloat the arguments match the typed overload of the same name, so the
    // call does not come back to this method. The cast checks nothing: memory must really hold
    // samples of the chosen type and be aligned for it.
    return GetAudioSamplesFromBufferInterleaved(static_cast<Sample<decltype(type)>*>(memory),
                                                offset, count);
  });
}

// No size of the memory is passed, so nothing here can compare it with the buffer's content. The
// caller must provide the room, counted in its own sample type and not in the buffer's.
SampleCounter AudioBuffer::CopyAudioFromBufferToMemory(void* memory, unsigned int bits,
                                                       bool isFloat, unsigned int channels,
                                                       bool memoryPlanar) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    return CopyBufferToBlock(static_cast<Sample<decltype(type)>*>(memory), channels, memoryPlanar);
  });
}

SampleCounter AudioBuffer::CopyAudioFromBufferToMemory(void* const* channelArrays,
                                                       unsigned int bits, bool isFloat,
                                                       unsigned int channels) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    using T = Sample<decltype(type)>;
    // static_cast cannot turn a void* const* into a T* const*, hence the reinterpret_cast. The
    // caller's pointer array is used in place, not copied, so it must stay alive and unchanged
    // until the call returns.
    return CopyAudioFromBufferToMemory(reinterpret_cast<T* const*>(channelArrays), channels);
  });
}

// Three neighbouring parameters are SampleCounters, in the order memoryOffset, count,
// bufferOffset. GetAudioFromBuffer puts bufferOffset first and count last; swapped arguments would
// still compile.
SampleCounter AudioBuffer::ScatterAudioFromBuffer(void* const* channelArrays, unsigned int bits,
                                                  bool isFloat, SampleCounter memoryOffset,
                                                  SampleCounter count,
                                                  SampleCounter bufferOffset) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    using T = Sample<decltype(type)>;
    return ScatterToArrays(reinterpret_cast<T* const*>(channelArrays), memoryOffset, count,
                           bufferOffset);
  });
}

SampleCounter AudioBuffer::SelectAudioChannelsFromBuffer(void* memory, unsigned int bits,
                                                         bool isFloat, unsigned int memoryChannels,
                                                         unsigned int mask,
                                                         bool memoryPlanar) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // memoryChannels and mask are both unsigned int, so their order has to be kept by hand here
    // and in the other calls that pass a mask.
    return SelectAudioChannelsFromBuffer(static_cast<Sample<decltype(type)>*>(memory),
                                         memoryChannels, mask, memoryPlanar);
  });
}

SampleCounter AudioBuffer::SelectAudioChannelsFromBuffer(void* const* channelArrays,
                                                         unsigned int bits, bool isFloat,
                                                         unsigned int channels,
                                                         unsigned int mask) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    using T = Sample<decltype(type)>;
    // The channel array form has no planar flag to pass on, because the samples already come as
    // separate arrays.
    return SelectAudioChannelsFromBuffer(reinterpret_cast<T* const*>(channelArrays), channels,
                                         mask);
  });
}

SampleCounter AudioBuffer::InsertAudioChannelsFromBuffer(void* memory, unsigned int bits,
                                                         bool isFloat, unsigned int memoryChannels,
                                                         unsigned int mask,
                                                         bool memoryPlanar) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    return InsertAudioChannelsFromBuffer(static_cast<Sample<decltype(type)>*>(memory),
                                         memoryChannels, mask, memoryPlanar);
  });
}

SampleCounter AudioBuffer::GetAudioFromBuffer(void* memory, unsigned int bits, bool isFloat,
                                              SampleCounter memoryFrames,
                                              unsigned int memoryChannels, bool memoryPlanar,
                                              SampleCounter bufferOffset,
                                              SampleCounter memoryOffset,
                                              SampleCounter count) const {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // memoryFrames describes the whole block, while count describes the part to transfer. Both are
    // needed because in a planar block the distance from one channel to the next depends on the
    // frames of the block, not on the part.
    return GetAudioFromBuffer(static_cast<Sample<decltype(type)>*>(memory), memoryFrames,
                              memoryChannels, memoryPlanar, bufferOffset, memoryOffset, count);
  });
}

// ---- Writes from caller memory. -------------------------------------------

SampleCounter AudioBuffer::PutAudioSamplesToBufferInterleaved(const void* samples,
                                                              unsigned int bits, bool isFloat,
                                                              SampleCounter offset,
                                                              SampleCounter count) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // const is part of the target type because static_cast may not remove it from the caller's
    // samples. The write methods themselves are not const, unlike the reads above, since they
    // change the buffer.
    return PutAudioSamplesToBufferInterleaved(static_cast<const Sample<decltype(type)>*>(samples),
                                              offset, count);
  });
}

SampleCounter AudioBuffer::MixAudioSamplesToBufferInterleaved(
    const void* samples, unsigned int bits, bool isFloat, SampleCounter offset, SampleCounter count,
    double bufferGain, double sourceGain) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // The gains keep their order, the buffer's before the source's. Both are double, so swapping
    // them would compile and scale the wrong side.
    return MixAudioSamplesToBufferInterleaved(static_cast<const Sample<decltype(type)>*>(samples),
                                              offset, count, bufferGain, sourceGain);
  });
}

SampleCounter AudioBuffer::MixAudioSamplesToBufferInterleavedByMask(
    const void* samples, unsigned int bits, bool isFloat, unsigned int mask, SampleCounter offset,
    SampleCounter count, double bufferGain, double sourceGain) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // mask moves in front of offset in both the untyped and the typed form; bits and isFloat are
    // the arguments that drop out.
    return MixAudioSamplesToBufferInterleavedByMask(
        static_cast<const Sample<decltype(type)>*>(samples), mask, offset, count, bufferGain,
        sourceGain);
  });
}

// sampleChannels stands before bits here, while most forms in this group have bits directly behind
// the pointer. Both are unsigned int, so a call written in the usual order would compile and take
// the channel count for the sample width.
SampleCounter AudioBuffer::MixChannelsAndPutToMonoBuffer(const void* samples,
                                                         unsigned int sampleChannels,
                                                         unsigned int bits, bool isFloat,
                                                         SampleCounter offset,
                                                         SampleCounter count) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    return MixChannelsAndPutToMonoBuffer(static_cast<const Sample<decltype(type)>*>(samples),
                                         sampleChannels, offset, count);
  });
}

SampleCounter AudioBuffer::MixChannelsAndPutToMonoBuffer(const void* const* channelArrays,
                                                         unsigned int channels, unsigned int bits,
                                                         bool isFloat, SampleCounter offset,
                                                         SampleCounter count) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    using T = Sample<decltype(type)>;
    // Both levels of const are kept in the cast: neither the pointers in the array nor the samples
    // behind them may be changed through it.
    return MixChannelsAndPutToMonoBuffer(reinterpret_cast<const T* const*>(channelArrays), channels,
                                         offset, count);
  });
}

SampleCounter AudioBuffer::CopyAudioFromMemoryToBuffer(const void* samples, unsigned int bits,
                                                       bool isFloat, SampleCounter frames,
                                                       unsigned int channels, bool samplesPlanar) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // CopyBlockToBuffer is also where CopyAudioSamplesFrom ends up, so a change to it affects
    // copies from caller memory and copies between buffers alike.
    return CopyBlockToBuffer(static_cast<const Sample<decltype(type)>*>(samples), frames, channels,
                             samplesPlanar);
  });
}

SampleCounter AudioBuffer::CopyAudioFromMemoryToBuffer(const void* const* channelArrays,
                                                       unsigned int bits, bool isFloat,
                                                       SampleCounter frames,
                                                       unsigned int channels) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    using T = Sample<decltype(type)>;
    return CopyAudioFromMemoryToBuffer(reinterpret_cast<const T* const*>(channelArrays), frames,
                                       channels);
  });
}

SampleCounter AudioBuffer::SelectAudioChannelsToBuffer(const void* samples, unsigned int bits,
                                                       bool isFloat, SampleCounter frames,
                                                       unsigned int sampleChannels,
                                                       unsigned int mask, bool samplesPlanar) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // The typed overload called here also does the work of SelectAudioChannelsFrom, which passes a
    // source buffer's memory as the samples.
    return SelectAudioChannelsToBuffer(static_cast<const Sample<decltype(type)>*>(samples), frames,
                                       sampleChannels, mask, samplesPlanar);
  });
}

SampleCounter AudioBuffer::InsertAudioChannelsToBuffer(const void* samples, unsigned int bits,
                                                       bool isFloat, SampleCounter frames,
                                                       unsigned int sampleChannels,
                                                       unsigned int mask, bool samplesPlanar) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // InsertAudioChannelsFrom shares this typed overload in the same way, so the block form and
    // the buffer form follow the same mask rules.
    return InsertAudioChannelsToBuffer(static_cast<const Sample<decltype(type)>*>(samples), frames,
                                       sampleChannels, mask, samplesPlanar);
  });
}

SampleCounter AudioBuffer::InsertAudioChannelsToBuffer(const void* const* channelArrays,
                                                       unsigned int bits, bool isFloat,
                                                       SampleCounter frames, unsigned int channels,
                                                       unsigned int mask) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    using T = Sample<decltype(type)>;
    return InsertAudioChannelsToBuffer(reinterpret_cast<const T* const*>(channelArrays), frames,
                                       channels, mask);
  });
}

SampleCounter AudioBuffer::PutAudioToBuffer(const void* memory, unsigned int bits, bool isFloat,
                                            SampleCounter memoryFrames, unsigned int memoryChannels,
                                            bool memoryPlanar, SampleCounter bufferOffset,
                                            SampleCounter memoryOffset, SampleCounter count) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    // CopyAudio reaches the same typed overload, with the source buffer's memory as the block and
    // the source offset as memoryOffset.
    return PutAudioToBuffer(static_cast<const Sample<decltype(type)>*>(memory), memoryFrames,
                            memoryChannels, memoryPlanar, bufferOffset, memoryOffset, count);
  });
}

// The buffer's offset comes first, ahead of the arrays, and the offset into the arrays comes after
// the sample type. GatherFromArrays keeps that order, with the arrays between the two offsets.
SampleCounter AudioBuffer::GatherAudioToBuffer(SampleCounter offset,
                                               const void* const* channelArrays, unsigned int bits,
                                               bool isFloat, SampleCounter sourceOffset,
                                               SampleCounter count) {
  return WithPcmSample(bits, isFloat, kNone, [&](auto type) {
    using T = Sample<decltype(type)>;
    return GatherFromArrays(offset, reinterpret_cast<const T* const*>(channelArrays), sourceOffset,
                            count);
  });
}

// ---- Transfers between buffers. -------------------------------------------
// The source's samples are handed to the typed transfer as caller memory of
// the source's sample type. A source whose bytes lie in this buffer's memory
// is refused: growing would free them, and the routines take no overlap.

SampleCounter AudioBuffer::CopyAudioSamplesFromBufferPartInterleaved(const AudioBuffer& source,
                                                                     SampleCounter sourceOffset,
                                                                     SampleCounter offset,
                                                                     SampleCounter count) {
  // This buffer is checked by the typed transfer.
  PcmLayout from;
  // GetFilledLayout must run first because it fills in from, which the later tests read; it also
  // fails for an empty source. A planar source passes with one channel, where planar and
  // interleaved data are laid out the same, but not with several, whose frames are not contiguous.
  if (!source.GetFilledLayout(from) || from.channels != GetNumChannels() ||
      (from.planar && from.channels > 1) || SharesBytesWith(source) || sourceOffset < 0 ||
      sourceOffset >= from.frames || count < 0)
    return 0;
  // The check above leaves at least one frame behind sourceOffset, so the difference is positive.
  // With 1000 source frames, sourceOffset 900 and count 300, n is 100. A count of 0 stays 0 here,
  // whereas MixSourceWindow takes it to mean the rest.
  const SampleCounter n = std::min(count, from.frames - sourceOffset);
  // The offset is known not to be negative before it is cast to an unsigned type. At 4 bytes a
  // frame, sourceOffset 900 starts 3600 bytes into the source.
  const unsigned char* samples =
      source.memory_->GetMemoryPtr() + static_cast<std::size_t>(sourceOffset) * from.frameBytes;
  // The typed write may grow this buffer and so move its memory. The samples pointer, taken
  // beforehand, stays usable because SharesBytesWith has ruled out common bytes.
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    return PutAudioSamplesToBufferInterleaved(
        reinterpret_cast<const Sample<decltype(type)>*>(samples), offset, n);
  });
}

// Shared start of the three mixes from a buffer part: it checks the source, fills in from, trims
// count in place and returns the first byte to read, or null on refusal. The channel count is left
// to the callers because each has a different rule for it. On refusal count is unchanged, and from
// must not be relied on.
const unsigned char* AudioBuffer::MixSourceWindow(const AudioBuffer& source,
                                                  SampleCounter sourceOffset, SampleCounter& count,
                                                  PcmLayout& from) const {
  // This buffer is checked by the typed transfer.
  if (!source.GetFilledLayout(from) || (from.planar && from.channels > 1) ||
      SharesBytesWith(source) || sourceOffset < 0 || sourceOffset >= from.frames || count < 0)
    return nullptr;
  const SampleCounter rest = from.frames - sourceOffset;
  // With 500 source frames and sourceOffset 200 the rest is 300: count 0 becomes 300, 400 becomes
  // 300 and 100 stays 100. As rest is at least 1, a successful call never leaves count at 0.
  count = count == 0 ? rest : std::min(count, rest);
  return source.memory_->GetMemoryPtr() + static_cast<std::size_t>(sourceOffset) * from.frameBytes;
}

SampleCounter AudioBuffer::MixAudioSamplesFromBufferPartInterleaved(
    const AudioBuffer& source, SampleCounter sourceOffset, SampleCounter offset,
    SampleCounter count, double bufferGain, double sourceGain) {
  PcmLayout from;
  // count is this method's own copy of the argument, so trimming it through the reference does not
  // reach the caller. The typed mix below must get this trimmed value, or it would read past the
  // source's data.
  const unsigned char* samples = MixSourceWindow(source, sourceOffset, count, from);
  // The null test comes first because from has dependable contents only after a successful
  // MixSourceWindow.
  if (!samples || from.channels != GetNumChannels()) return 0;
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    return MixAudioSamplesToBufferInterleaved(
        reinterpret_cast<const Sample<decltype(type)>*>(samples), offset, count, bufferGain,
        sourceGain);
  });
}

SampleCounter AudioBuffer::MixAudioSamplesByMaskFromBufferPartInterleaved(
    const AudioBuffer& source, unsigned int mask, SampleCounter sourceOffset, SampleCounter offset,
    SampleCounter count, double bufferGain, double sourceGain) {
  PcmLayout from;
  const unsigned char* samples = MixSourceWindow(source, sourceOffset, count, from);
  // The source frames are read as the selected channels, packed: the
  // source must have exactly that many.
  if (!samples || from.channels != dsp::MaskToNumChannels(GetNumChannels(), mask)) return 0;
  // bits and isFloat come from the source's layout, not from this buffer's. Converting to the
  // buffer's own sample type is left to the typed mix.
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    return MixAudioSamplesToBufferInterleavedByMask(
        reinterpret_cast<const Sample<decltype(type)>*>(samples), mask, offset, count, bufferGain,
        sourceGain);
  });
}

SampleCounter AudioBuffer::MixChannelsFromBufferPartAndPutToMonoBuffer(const AudioBuffer& source,
                                                                       SampleCounter sourceOffset,
                                                                       SampleCounter offset,
                                                                       SampleCounter count) {
  PcmLayout from;
  const unsigned char* samples = MixSourceWindow(source, sourceOffset, count, from);
  // This buffer must be mono, but the source may have several channels, so the two counts are not
  // compared. The source's count goes to the typed call, which needs it to step from frame to
  // frame.
  if (!samples || GetNumChannels() != 1) return 0;
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    return MixChannelsAndPutToMonoBuffer(reinterpret_cast<const Sample<decltype(type)>*>(samples),
                                         from.channels, offset, count);
  });
}

// Fades the source into samples this buffer already holds, in place and without growing it. Unlike
// the mixes above, it refuses a count that does not fit on either side instead of trimming it.
// factor is both input and output.
SampleCounter AudioBuffer::XFadeAudioSamplesBufferPartInterleaved(const AudioBuffer& source,
                                                                  double& factor, double step,
                                                                  SampleCounter offset,
                                                                  SampleCounter sourceOffset,
                                                                  SampleCounter count) {
  PcmLayout own;
  PcmLayout from;
  // Both layouts are checked here since no typed buffer transfer follows to check this side.
  // GetFilledLayout also proves memory_ is set before the data pointer is taken from it below.
  if (!GetFilledLayout(own) || !own.isFloat || (own.planar && own.channels > 1) ||
      !source.GetFilledLayout(from) || (from.planar && from.channels > 1) ||
      from.channels != own.channels || SharesBytesWith(source))
    return 0;
  // The tests on factor and step are written as negated comparisons so that NaN is refused as
  // well. Offsets are tested before they are subtracted, and count is compared with the remaining
  // frames instead of being added to an offset, so no sum can overflow.
  if (!(factor > 0 && factor <= 1) || !(step > 0) || offset < 0 || sourceOffset < 0 || count < 0 ||
      offset > own.frames || sourceOffset > from.frames || count > own.frames - offset ||
      count > from.frames - sourceOffset)
    return 0;
  // A count of 0 means up to the end, and both buffers must then have the same number of frames
  // left. With 1000 own frames and offset 600 the rest is 400, so a source of 500 frames fits with
  // sourceOffset 100 but not with 0.
  if (count == 0) {
    count = own.frames - offset;
    if (count == 0 || count != from.frames - sourceOffset) return 0;
  }
  unsigned char* data = memory_->GetMemoryPtr() + static_cast<std::size_t>(offset) * own.frameBytes;
  const unsigned char* samples =
      source.memory_->GetMemoryPtr() + static_cast<std::size_t>(sourceOffset) * from.frameBytes;
  // The buffer holds float or double samples, so the routine cannot throw.
  factor = WithPcmSample(from.bits, from.isFloat, factor, [&](auto type) {
    // Only the source's type is picked by the dispatch; the buffer's side goes in as void* with
    // its bits and isFloat. The result is stored in the caller's factor, so a following call can
    // continue the fade where this one stopped.
    return dsp::XFadeInterleavedChannels(static_cast<void*>(data), own.bits, own.isFloat,
                                         reinterpret_cast<const Sample<decltype(type)>*>(samples),
                                         static_cast<unsigned int>(count), own.channels, factor,
                                         step);
  });
  // For a count of 0 this is the number worked out above, so the caller learns how many frames
  // were covered.
  return count;
}

// ---- Whole-content writes from a buffer. ----------------------------------

SampleCounter AudioBuffer::SelectAudioChannelsFrom(const AudioBuffer& source, unsigned int mask) {
  PcmLayout from;
  // An empty source is refused and this buffer keeps its content, unlike in CopyAudioSamplesFrom.
  // Planar sources with several channels are accepted because the whole block is passed along with
  // its planar flag.
  if (!source.GetFilledLayout(from) || SharesBytesWith(source)) return 0;
  const unsigned char* samples = source.memory_->GetMemoryPtr();
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    return SelectAudioChannelsToBuffer(reinterpret_cast<const Sample<decltype(type)>*>(samples),
                                       from.frames, from.channels, mask, from.planar);
  });
}

SampleCounter AudioBuffer::InsertAudioChannelsFrom(const AudioBuffer& source, unsigned int mask) {
  PcmLayout from;
  if (!source.GetFilledLayout(from) || SharesBytesWith(source)) return 0;
  const unsigned char* samples = source.memory_->GetMemoryPtr();
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    // from.frames must be the source's full frame count, as it places the channels of a planar
    // block: with 100 frames of 2-byte samples the second channel starts at byte 200.
    return InsertAudioChannelsToBuffer(reinterpret_cast<const Sample<decltype(type)>*>(samples),
                                       from.frames, from.channels, mask, from.planar);
  });
}

SampleCounter AudioBuffer::CopyAudioSamplesFrom(const AudioBuffer& source) {
  PcmLayout from;
  // GetFilledLayout is not used because an empty source has to get through to the next step. This
  // buffer needs a valid PCM format but no memory yet. The channel counts and the planar flags
  // must match, the latter even with one channel; the sample types may differ.
  if (!format_ || !format_->IsValidAudioFormat() || !IsPcmAudioBuffer() || !source.memory_ ||
      !source.GetPcmLayout(from, true) || from.channels != GetNumChannels() ||
      from.planar != GetPcmFormatInfo(GetAudioCodecType()).IsPlanar || SharesBytesWith(source))
    return 0;
  // This comes after the checks, so a source that does not match cannot empty the buffer.
  if (from.frames == 0) {
    // An empty source empties this buffer.
    if (memory_) (void)memory_->SetDataSize(0);  // a shrink cannot fail
    // The result is 0 as for a refusal, so a caller who must tell the two apart has to look at the
    // buffer.
    return 0;
  }
  const unsigned char* samples = source.memory_->GetMemoryPtr();
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    return CopyBlockToBuffer(reinterpret_cast<const Sample<decltype(type)>*>(samples), from.frames,
                             from.channels, from.planar);
  });
}

// The offsets and count are handed on as given, with this buffer's offset before the source's.
SampleCounter AudioBuffer::CopyAudio(const AudioBuffer& source, SampleCounter offset,
                                     SampleCounter sourceOffset, SampleCounter count) {
  PcmLayout from;
  if (!source.GetFilledLayout(from) || SharesBytesWith(source)) return 0;
  // The pointer stays at the start of the source and sourceOffset is passed separately. In a
  // planar block a frame has one place in each channel, so moving a single pointer forward could
  // not express the offset.
  const unsigned char* samples = source.memory_->GetMemoryPtr();
  return WithPcmSample(from.bits, from.isFloat, kNone, [&](auto type) {
    return PutAudioToBuffer(reinterpret_cast<const Sample<decltype(type)>*>(samples), from.frames,
                            from.channels, from.planar, offset, sourceOffset, count);
  });
}

}  // namespace media
