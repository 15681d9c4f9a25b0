/*
 * Decodes one packet per call into the caller's PCM buffer. Decode has ReadPcmPacket parse the
 * header into a layout, then hands it to the routine for its kind, which writes from the given
 * offset and returns the packet's frame count or 0. Decode alone sets the final output length
 * afterwards. Setup must succeed first, as it supplies the frame length the parser is given. The
 * native and masked paths share the scratch buffer behind AlignedSamples, so a pointer from it
 * holds only until the next packet.
 */
#include "codecs/cpcm/audio_decoder_sync_compressed_pcm.h"

#include <algorithm>

#include "codecs/cpcm/pcm_packet_layout.h"
#include "codecs/internal/pcm_output.h"
#include "dsp/convert/sample_convert.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/compressed_pcm_parameters.h"

namespace media {

namespace {

// Callers get only a pointer to the first entry, so the closing Undefined is what marks the end.
const AudioCodecType kCompressedPcmDecoderTypes[] = {
    AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed, AudioCodecType::Undefined};

}  // namespace

AudioDecoderSyncCompressedPcm::AudioDecoderSyncCompressedPcm() = default;
AudioDecoderSyncCompressedPcm::~AudioDecoderSyncCompressedPcm() = default;

bool AudioDecoderSyncCompressedPcm::Setup(const AudioFormat& format) {
  format_ = format;
  // Cleared before the checks, so a rejected format also ends an earlier successful set-up and
  // Decode returns 0 from then on.
  setUp_ = false;
  const auto shared = format.GetCodecSpecificParameters();
  const CompressedPcmAudioCodecParameters* pars =
      shared ? static_cast<CompressedPcmAudioCodecParameters*>(*shared) : nullptr;
  // The order matters: pars is dereferenced only once the codec type is known to be CompressedPCM,
  // as the cast above does not check the type itself.
  if (!format.IsValidAudioFormat() || format.GetCodecType() != AudioCodecType::CompressedPCM ||
      pars == nullptr || !pars->IsValid(format))
    return false;
  rate_ = format.GetSampleFrequency();
  // Multiplying before dividing keeps the precision, and the result is rounded down: 48000 Hz and
  // 20 ms give 960 frames, 11025 Hz and 20 ms give 220.
  frameSamples_ = SampleCounter{rate_} * pars->FrameLengthMs / 1000;
  setUp_ = true;
  return true;
}

const AudioCodecType* AudioDecoderSyncCompressedPcm::GetSupportedSampleFormatList() const {
  return kCompressedPcmDecoderTypes;
}

SampleCounter AudioDecoderSyncCompressedPcm::GetNumEncodedSamples(const unsigned char* data,
                                                                  unsigned int size) const {
  return ReadPcmPacket(data, size, frameSamples_).frames;
}

// Reads just the first two bytes, the kind and the channel count; the rest of the packet is not
// checked, so a non-zero result does not mean that Decode will accept it.
unsigned int AudioDecoderSyncCompressedPcm::GetNumEncodedChannels(const unsigned char* data,
                                                                  unsigned int size) const {
  if (!setUp_ || data == nullptr || size < 2) return 0;
  PcmCompressedTOC toc;
  toc.value = data[0];
  return toc.GetKind() == PcmPacketKind::None ? 0 : data[1];
}

bool AudioDecoderSyncCompressedPcm::Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& packet,
                                               AudioBuffer& out, const SampleCounter& offset) {
  return packet && codecs_internal::IsValidPcm(out) && setUp_ && offset >= 0;
}

SampleCounter AudioDecoderSyncCompressedPcm::Decode(
    const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& out,
    const SampleCounter& offset) {
  if (!Preprocess(packet, out, offset)) return 0;
  const PcmPacketLayout layout =
      ReadPcmPacket(packet->GetMemoryPtr(), packet->GetDataSize(), frameSamples_);
  SampleCounter frames = 0;
  // A layout without frames skips the switch, so the routines below can rely on at least one
  // frame.
  if (layout.frames > 0) {
    switch (layout.kind) {
      case PcmPacketKind::Silent:
        frames = DecodeSilent(layout, out, offset);
        break;
      case PcmPacketKind::Native:
        frames = DecodeNative(layout, out, offset);
        break;
      case PcmPacketKind::Compressed:
        frames = DecodeMasked(layout, out, offset);
        break;
      default:
        break;
    }
  }
  // Runs after a failed decode too, with frames at 0. At offset 960, a packet of 480 frames gives
  // length 1440 and a failed one gives 960, so samples past the end of this packet are cut off in
  // both cases.
  codecs_internal::SetPcmLength(out, offset + frames);
  return frames;
}

const std::uint8_t* AudioDecoderSyncCompressedPcm::AlignedSamples(const PcmPacketLayout& packet,
                                                                  std::size_t bytes) {
  // Three-byte samples have no native type to align for, so any address will do. Samples that
  // start 2 bytes past a 4-byte boundary are used in place if 16-bit and copied if 32-bit.
  const std::size_t alignment = packet.sampleBytes == 3 ? 1 : packet.sampleBytes;
  if (reinterpret_cast<std::uintptr_t>(packet.samples) % alignment == 0) return packet.samples;
  if (!aligned_.PutDataToBuffer(0, packet.samples, static_cast<unsigned int>(bytes)))
    return nullptr;
  return aligned_.GetMemoryPtr();
}

SampleCounter AudioDecoderSyncCompressedPcm::DecodeSilent(const PcmPacketLayout& packet,
                                                          AudioBuffer& out, SampleCounter offset) {
  const SampleCounter end = offset + packet.frames;
  // The size is only ever raised here, never lowered; Decode sets the exact length once the frames
  // are written.
  if (!out.SetPcmSampleSize(std::max(out.GetNumPcmSamples(), end), false)) return 0;
  out.ClearAudioSamples(offset, packet.frames);
  return packet.frames;
}

SampleCounter AudioDecoderSyncCompressedPcm::DecodeNative(const PcmPacketLayout& packet,
                                                          AudioBuffer& out, SampleCounter offset) {
  if (packet.channels != out.GetNumChannels()) return 0;
  const PcmFormatInfo& wire = GetPcmFormatInfo(packet.wireType);
  const std::uint8_t* samples = AlignedSamples(
      packet, static_cast<std::size_t>(packet.frames) * packet.channels * packet.sampleBytes);
  if (samples == nullptr) return 0;
  const SampleCounter copied =
      out.PutAudioToBuffer(samples, wire.BitsPerSample, wire.IsFloat, packet.frames,
                           packet.channels, false, offset, 0, packet.frames);
  // A partial copy counts as failure, so Decode sets the length back to the offset instead of
  // keeping part of a packet.
  return copied == packet.frames ? copied : 0;
}

SampleCounter AudioDecoderSyncCompressedPcm::DecodeMasked(const PcmPacketLayout& packet,
                                                          AudioBuffer& out, SampleCounter offset) {
  const unsigned int channels = packet.channels;
  if (channels != out.GetNumChannels()) return 0;
  const SampleCounter frames = packet.frames;
  const PcmFormatInfo& wire = GetPcmFormatInfo(packet.wireType);
  const PcmFormatInfo& to = GetPcmFormatInfo(out.GetAudioCodecType());
  // The payload holds samples of the present channels only: 480 frames with 3 of 6 channels
  // present at 2 bytes each are 2880 bytes.
  const std::uint8_t* source = AlignedSamples(
      packet, static_cast<std::size_t>(frames) * packet.present * packet.sampleBytes);
  if (source == nullptr) return 0;
  const SampleCounter end = offset + frames;
  if (!out.SetPcmSampleSize(std::max(out.GetNumPcmSamples(), end), false)) return 0;
  // Absent channels are silence.
  out.ClearAudioSamples(offset, frames);
  const std::size_t toBytes = to.BytesPerSample;
  // Fetched after SetPcmSampleSize, because growing the buffer may move its memory.
  unsigned char* const memory = out.GetMemoryPtr();
  // A single planar channel is laid out just like interleaved mono, so it can take this path.
  if (!to.IsPlanar || channels == 1) {
    PresentRun runs[kMaxPresentRuns];
    // Neighbouring present channels are converted in one call. With channels 0, 1 and 4 present
    // the runs are 0 to 1 and 4, and source moves on by 3 samples per frame while frame moves on
    // by all channels.
    const unsigned int runCount = FindPresentRuns(packet.mask, channels, runs);
    unsigned char* frame = memory + static_cast<std::size_t>(offset) * channels * toBytes;
    for (SampleCounter f = 0; f < frames; ++f, frame += channels * toBytes) {
      for (unsigned int r = 0; r < runCount; ++r) {
        dsp::CopyConvertSamples(frame + runs[r].first * toBytes, to.BitsPerSample, to.IsFloat,
                                source, wire.BitsPerSample, wire.IsFloat, runs[r].count, 1);
        source += runs[r].count * wire.BytesPerSample;
      }
    }
    return frames;
  }
  // Planar output: each present channel gathers its samples from the
  // interleaved payload into its own block.
  const auto stride = static_cast<std::size_t>(out.GetNumPcmSamples());
  const std::size_t payloadFrame = std::size_t{packet.present} * wire.BytesPerSample;
  unsigned int taken = 0;
  for (unsigned int c = 0; c < channels; ++c) {
    if (!IsChannelPresent(packet.mask, c)) continue;
    // taken counts present channels, not channel numbers: with 0, 1 and 4 present, channel 4
    // starts at sample 2 of each payload frame.
    const std::uint8_t* from = source + std::size_t{taken++} * wire.BytesPerSample;
    // With a stride of 1440 and offset 480, channel 2 starts at sample 2 * 1440 + 480 = 3360.
    unsigned char* to0 = memory + (c * stride + static_cast<std::size_t>(offset)) * toBytes;
    for (SampleCounter f = 0; f < frames; ++f, from += payloadFrame, to0 += toBytes)
      dsp::CopyConvertSamples(to0, to.BitsPerSample, to.IsFloat, from, wire.BitsPerSample,
                              wire.IsFloat, 1, 1);
  }
  return frames;
}

}  // namespace media
