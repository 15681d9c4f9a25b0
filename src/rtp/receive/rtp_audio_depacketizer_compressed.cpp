/*
 * Turns one received packet with a coded payload into samples through the stream's shared decoder.
 * The decoder first reads the frame's channel and sample counts from the payload; those counts are
 * checked against the stream's format or the decoding result, and every mismatch ends as 0 frames.
 * One GetFrameFromRtpPacket overload decodes straight into the caller's buffer, the other into a
 * temporary float buffer from which the wanted range is copied. Without a decoder both give 0.
 */
#include "rtp/receive/rtp_audio_depacketizer_compressed.h"

#include <algorithm>

#include "media/format/audio_codec_type.h"
#include "media/format/audio_format.h"

namespace Network {

RtpAudioDepacketizerCompressed::RtpAudioDepacketizerCompressed(
    const RtpPacketView& packet, const RtpTransportContext& context,
    std::shared_ptr<media::IAudioStreamDecoderSync> decoder)
    : RtpAudioPacketView(packet, context), decoder_(std::move(decoder)) {}

// The null test comes first because a lost frame has no payload_. Both GetFrameFromRtpPacket
// overloads ask this before they dereference payload_ for the decoder.
bool RtpAudioDepacketizerCompressed::HasCompressedPayload() const {
  return payload_ && payload_->IsValidAudioBuffer() && payload_->IsCompressedAudioBuffer();
}

unsigned int RtpAudioDepacketizerCompressed::GetNumOfChannels() const {
  if (!decoder_) return 0;
  return payload_ ? decoder_->GetNumEncodedChannels(packet_.PayloadPtr(), packet_.PayloadSize())
                  : decoder_->GetNumEncodedChannels(nullptr, 0);
}

media::SampleCounter RtpAudioDepacketizerCompressed::GetNumOfSamples() const {
  if (!decoder_) return 0;
  return payload_ ? decoder_->GetNumEncodedSamples(packet_.PayloadPtr(), packet_.PayloadSize())
                  : decoder_->GetNumEncodedSamples(nullptr, 0);
}

media::SampleCounter RtpAudioDepacketizerCompressed::GetFrameFromRtpPacket(
    media::AudioBuffer& destination, const media::SampleCounter& /*count*/,
    const media::SampleCounter& /*sourceOffset*/, const media::SampleCounter& destinationOffset) {
  if (!decoder_) return 0;
  const media::AudioFormat& format = context_.audioFormat;
  const bool opus = format.GetCodecType() == media::AudioCodecType::OPUS;
  if (!payload_) {
    // A lost frame: Opus conceals it, the other codecs have nothing to give.
    return opus ? decoder_->Decode({}, destination, destinationOffset) : 0;
  }
  if (!HasCompressedPayload()) return 0;
  // This and the Opus length check run before Decode, so a frame refused here leaves the
  // destination untouched.
  if (GetNumOfChannels() != format.GetNumberOfChannels()) return 0;
  const media::SampleCounter frames = GetNumOfSamples();
  if (opus && decoder_->GetNumSamplesPerFrame() != frames) return 0;
  if (decoder_->Decode(payload_->GetBufferPtr(), destination, destinationOffset) != frames)
    return 0;
  return frames;
}

media::SampleCounter RtpAudioDepacketizerCompressed::GetFrameFromRtpPacket(
    float* const* channels, unsigned int channelCount, const media::SampleCounter& count,
    const media::SampleCounter& sourceOffset, const media::SampleCounter& destinationOffset) {
  // A lost frame ends here with 0 for Opus too; only the AudioBuffer overload asks the decoder for
  // a substitute.
  if (channelCount == 0 || channels == nullptr || !decoder_ || !HasCompressedPayload()) return 0;
  const media::SampleCounter frames = GetNumOfSamples();
  if (frames <= 0) return 0;
  auto format = context_.audioFormat.Clone();
  format->SetCodecType(media::AudioCodecType::PCM32Float);
  // The decoder delivers the whole frame, while the caller may want only part of it, so the
  // samples go through a buffer sized for the full frame.
  const media::AudioBufferPtr decoded =
      media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(format), frames);
  if (!decoded) return 0;
  // A failed frame must not reach the mixer as whatever the buffer held.
  if (decoder_->Decode(payload_->GetBufferPtr(), *decoded, 0) != frames) return 0;
  // Limits the copy to what the frame still holds: with 960 frames, sourceOffset 900 and count
  // 120, n is 60. At sourceOffset 960 nothing is left and the result is 0.
  const media::SampleCounter n = std::min(count, frames - sourceOffset);
  if (n <= 0) return 0;
  return decoded->ScatterAudioFromBuffer(reinterpret_cast<void* const*>(channels), 32, true,
                                         destinationOffset, n, sourceOffset);
}

void RtpAudioDepacketizerCompressed::GetPcmAudioChannel(float* /*destination*/,
                                                        unsigned int /*channel*/,
                                                        unsigned int /*step*/,
                                                        unsigned int /*frameOffset*/,
                                                        unsigned int /*count*/) {}

}  // namespace Network
