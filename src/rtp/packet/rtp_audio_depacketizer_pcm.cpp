/*
 * Copies samples out of one PCM packet payload: into another audio buffer, into planar float
 * arrays, or one channel at a time into consecutive floats. The constructor settles the byte order
 * of older 24-bit payloads through the base view, so the reads need no version check. Each read
 * tests the payload first and copies nothing when it is missing or not PCM.
 */
#include "rtp/packet/rtp_audio_depacketizer_pcm.h"

#include <algorithm>

#include "media/format/audio_format.h"
#include "rtp/internal/pcm_samples.h"

namespace Network {

namespace s = rtp_samples;

RtpAudioDepacketizerPcm::RtpAudioDepacketizerPcm(const RtpPacketView& packet,
                                                 const RtpTransportContext& context,
                                                 media::AudioBuffer::FormatPtr payloadFormat)
    : RtpAudioPacketView(packet, context, std::move(payloadFormat)) {
  // Must run once per packet: the swap is its own inverse, so a second depacketizer built over the
  // same bytes would turn them back.
  SwapBytesForLegacyPcm24();
}

unsigned int RtpAudioDepacketizerPcm::GetNumOfChannels() const {
  return payload_ ? payload_->GetNumChannels() : 0;
}

media::SampleCounter RtpAudioDepacketizerPcm::GetNumOfSamples() const { return GetPayloadFrames(); }

media::SampleCounter RtpAudioDepacketizerPcm::GetFrameFromRtpPacket(
    media::AudioBuffer& destination, const media::SampleCounter& count,
    const media::SampleCounter& sourceOffset, const media::SampleCounter& destinationOffset) {
  if (!payload_ || !payload_->IsPcmAudioBuffer()) return 0;
  return destination.CopyAudio(*payload_, destinationOffset, sourceOffset, count);
}

media::SampleCounter RtpAudioDepacketizerPcm::GetFrameFromRtpPacket(
    float* const* channels, unsigned int /*channelCount*/, const media::SampleCounter& count,
    const media::SampleCounter& sourceOffset, const media::SampleCounter& destinationOffset) {
  if (!IsValidRtpFormat() || !payload_->IsPcmAudioBuffer() || channels == nullptr) return 0;
  // Limits the copy to the frames behind sourceOffset. With 240 frames, offset 200 and count 100,
  // n is 40; an offset at or past the end gives zero or less, and nothing is written.
  const media::SampleCounter n = std::min(count, GetPayloadFrames() - sourceOffset);
  if (n <= 0) return 0;
  return payload_->ScatterAudioFromBuffer(reinterpret_cast<void* const*>(channels), 32, true,
                                          destinationOffset, n, sourceOffset);
}

void RtpAudioDepacketizerPcm::GetPcmAudioChannel(float* destination, unsigned int channel,
                                                 unsigned int /*step*/, unsigned int frameOffset,
                                                 unsigned int count) {
  const RtpHeader* header = packet_.GetHeader();
  if (destination == nullptr || header == nullptr || !header->IsAudioPayload() ||
      !IsValidRtpFormat() || !payload_->IsPcmAudioBuffer() ||
      payload_->GetDataSize() != packet_.PayloadSize())
    return;
  const media::PcmFormatInfo& info = media::GetPcmFormatInfo(payload_->GetAudioCodecType());
  const unsigned channels = payload_->GetNumChannels();
  const auto frames = static_cast<unsigned>(GetPayloadFrames());
  if (info.IsPlanar || channel >= channels || frameOffset >= frames) return;
  const unsigned remain = frames - frameOffset;
  // A count of zero or beyond the end means all that remain. With 48 frames and offset 40, counts
  // 0 and 20 both give 8, and count 5 gives 5.
  const unsigned n = count != 0 && count <= remain ? count : remain;
  // The distance between two samples of one channel. For stereo 24-bit it is 6 bytes, so channel 1
  // of frame 2 starts at 2 * 6 + 3 = 15.
  const std::size_t stride = std::size_t{info.BytesPerSample} * channels;
  const std::uint8_t* p =
      payload_->GetMemoryPtr() + frameOffset * stride + std::size_t{channel} * info.BytesPerSample;
  for (unsigned k = 0; k < n; ++k, p += stride) {
    switch (info.BytesPerSample) {
      case 2:
        destination[k] = s::From16(s::Load16(p));
        break;
      case 3:
        destination[k] = s::From24(s::Load24(p, false));
        break;
      case 4:
        destination[k] = info.IsFloat ? s::LoadFloat(p) : s::From32(s::Load32(p));
        break;
      default:
        return;
    }
  }
}

// The caller keeps ownership of the memory, which must hold frames times channels floats and
// outlive the returned buffer.
media::AudioBufferPtr RtpAudioDepacketizerPcm::CreateInterimBufferFromData(float* memory,
                                                                           bool planar) const {
  const media::SampleCounter frames = GetPayloadFrames();
  if (memory == nullptr || frames <= 0) return {};
  // Cloned so that setting the codec type leaves the shared context's format unchanged.
  auto format = context_.audioFormat.Clone();
  format->SetCodecType(planar ? media::AudioCodecType::PCM32FloatP
                              : media::AudioCodecType::PCM32Float);
  return media::AudioBuffer::AllocateAndAttachMemory(media::AudioBuffer::FormatPtr(format), memory,
                                                     frames, frames);
}

}  // namespace Network
