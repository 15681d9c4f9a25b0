/*
 * Fills a PCM payload frame by frame. The three PutFrameToRtpPacket overloads check the payload,
 * limit the frame count and copy at writePosition_, then hand the number of frames copied to
 * Advance, which puts those frames in wire order and moves the position. ZeroPcmAudioChannel and
 * PutPcmAudioChannel go another way: they find one channel's samples through WalkChannel, write in
 * place and leave the position alone, so PutPcmAudioChannel has to pick the byte order itself.
 */
#include "rtp/packet/rtp_audio_packetizer_pcm.h"

#include <algorithm>
#include <cstring>

#include "media/format/audio_format.h"
#include "rtp/internal/pcm_samples.h"

namespace Network {

namespace s = rtp_samples;

RtpAudioPacketizerPcm::RtpAudioPacketizerPcm(const RtpPacketView& packet,
                                             const RtpTransportContext& context,
                                             media::AudioBuffer::FormatPtr payloadFormat)
    : RtpAudioPacketView(packet, context, std::move(payloadFormat)) {
  SwapBytesForLegacyPcm24();
}

void RtpAudioPacketizerPcm::Rebind(const RtpPacketView& packet) {
  RtpAudioPacketView::Rebind(packet);
  // Free room is the payload length less this position, so a value left from the previous packet
  // would shrink or use up the room in the new one.
  writePosition_ = 0;
  SwapBytesForLegacyPcm24();
}

// The swap needs the old position: with 160 frames written and 160 more just copied, it must cover
// frames 160 to 319, so the position moves last. A copy that placed nothing leaves everything as
// it was.
media::SampleCounter RtpAudioPacketizerPcm::Advance(media::SampleCounter written) {
  if (written <= 0) return 0;
  SwapLegacyFrames(writePosition_, written);
  WriteBackStaging();
  writePosition_ += written;
  return written;
}

media::SampleCounter RtpAudioPacketizerPcm::PutFrameToRtpPacket(
    const media::AudioBuffer& source, const media::SampleCounter& count,
    const media::SampleCounter& sourceOffset) {
  if (!HasPcmPayload()) return 0;
  // With 240 payload frames and 160 written, a count of 160 is cut to 80. The caller learns this
  // only from the return value and has to offer the rest again.
  const media::SampleCounter n = std::min(count, GetFreeFrames());
  if (n <= 0) return 0;
  return Advance(payload_->CopyAudio(source, writePosition_, sourceOffset, n));
}

media::SampleCounter RtpAudioPacketizerPcm::PutFrameToRtpPacket(
    const float* const* channels, unsigned int channelCount, const media::SampleCounter& count,
    const media::SampleCounter& sourceOffset) {
  // The channel count must match both the payload and the context's format, since it tells how
  // many pointers the array holds.
  if (!HasPcmPayload() || channels == nullptr || channelCount != payload_->GetNumChannels() ||
      channelCount != context_.audioFormat.GetNumberOfChannels())
    return 0;
  const media::SampleCounter n = std::min(count, GetFreeFrames());
  if (n <= 0) return 0;
  return Advance(payload_->GatherAudioToBuffer(
      writePosition_, reinterpret_cast<const void* const*>(channels), 32, true, sourceOffset, n));
}

media::SampleCounter RtpAudioPacketizerPcm::PutFrameToRtpPacket(const media::AudioBuffer& source) {
  if (!HasPcmPayload() || !source.IsValidAudioBuffer() ||
      source.GetNumChannels() != payload_->GetNumChannels())
    return 0;
  // Unlike the other overloads, this one does not split a source over the room left. With 240
  // payload frames, a source of 480 at position 0 is cut to 240, but a source of 160 at position
  // 160 writes nothing because only 80 are free.
  const media::SampleCounter n = std::min(source.GetNumPcmSamples(), GetPayloadFrames());
  if (n <= 0 || n > GetFreeFrames()) return 0;
  return Advance(payload_->CopyAudio(source, writePosition_, 0, n));
}

namespace {

// The interleaved per-channel walk of a payload: the first byte of the
// channel's sample in frame `offset` and the frames from there, cut to the
// end; nothing for a planar or non-PCM payload or a channel it lacks.
struct ChannelWalk {
  std::uint8_t* first = nullptr;
  std::size_t stride = 0;
  // Stays 0 when the walk is refused, so the callers' loops never touch the null pointer.
  unsigned frames = 0;
  media::PcmFormatInfo info{};
};

ChannelWalk WalkChannel(const media::AudioBufferPtr& payload, unsigned channel, unsigned offset,
                        unsigned count) {
  ChannelWalk walk;
  if (!payload || !payload->IsPcmAudioBuffer()) return walk;
  walk.info = media::GetPcmFormatInfo(payload->GetAudioCodecType());
  const unsigned channels = payload->GetNumChannels();
  const auto frames = static_cast<unsigned>(payload->GetNumPcmSamples());
  if (walk.info.IsPlanar || channel >= channels || offset >= frames) return walk;
  // For 24-bit stereo the stride is 6 bytes, so channel 1 at offset 10 starts at byte 10 x 6 + 3 =
  // 63.
  walk.stride = std::size_t{walk.info.BytesPerSample} * channels;
  walk.first = payload->GetMemoryPtr() + offset * walk.stride +
               std::size_t{channel} * walk.info.BytesPerSample;
  walk.frames = std::min(count, frames - offset);
  return walk;
}

}  // namespace

void RtpAudioPacketizerPcm::ZeroPcmAudioChannel(unsigned int channel, unsigned int frameOffset,
                                                unsigned int count) {
  const ChannelWalk walk = WalkChannel(payload_, channel, frameOffset, count);
  // Zero bytes read the same in either byte order, so no swap is needed here.
  for (unsigned k = 0; k < walk.frames; ++k)
    std::memset(walk.first + k * walk.stride, 0, walk.info.BytesPerSample);
  WriteBackStaging();
}

void RtpAudioPacketizerPcm::PutPcmAudioChannel(const float* samples, unsigned int channel,
                                               unsigned int frameOffset, unsigned int count) {
  if (samples == nullptr) return;
  const ChannelWalk walk = WalkChannel(payload_, channel, frameOffset, count);
  // These samples do not pass through Advance, so the order that protocol versions 0 and 1 need is
  // applied as each 24-bit sample is stored.
  const bool msbFirst = ToNumber(context_.payloadProtocolVersion) <= 1;
  for (unsigned k = 0; k < walk.frames; ++k) {
    std::uint8_t* p = walk.first + k * walk.stride;
    const float v = samples[k];
    switch (walk.info.BytesPerSample) {
      case 2:
        s::Store16(p, s::FloatTo16(v));
        break;
      case 3:
        s::Store24(p, s::FloatTo24(v), msbFirst);
        break;
      case 4:
        if (walk.info.IsFloat)
          s::StoreFloat(p, v);
        else
          s::Store32(p, s::FloatTo32(v));
        break;
      default:
        return;
    }
  }
  WriteBackStaging();
}

}  // namespace Network
