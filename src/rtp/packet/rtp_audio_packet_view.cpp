/*
 * Lays an audio buffer over the payload of one RTP packet. The constructor and Rebind both go
 * through Attach, which picks the memory and the usable length: the packet's own bytes when they
 * are aligned, or else a copy in staging_. stagedBytes_ is nonzero only for such a copy and tells
 * writers how much to put back. payload_ is null when there is no usable payload, and the query
 * and swap methods test for that.
 */
#include "rtp/packet/rtp_audio_packet_view.h"

#include <cstring>
#include <utility>

#include "intercom/rtp/rtp_io.h"
#include "media/format/audio_format.h"

namespace Network {

media::AudioBuffer::FormatPtr RtpAudioPacketView::PayloadFormat(
    const media::AudioFormat& streamFormat) {
  // A clone, because the codec type is changed next and the stream's own format must keep its byte
  // order.
  std::shared_ptr<media::AudioFormat> format = streamFormat.Clone();
  format->SetCodecType(IRtpIo::ToIntelByteOrder(format->GetCodecType()));
  return format;
}

RtpAudioPacketView::RtpAudioPacketView(const RtpPacketView& packet,
                                       const RtpTransportContext& context,
                                       media::AudioBuffer::FormatPtr payloadFormat)
    : packet_(packet), context_(context), format_(std::move(payloadFormat)) {
  // Taken even for an empty first packet: a Rebind onto a full one needs it.
  if (!format_) format_ = PayloadFormat(context.audioFormat);
  if (packet.PayloadSize() == 0) return;
  Attach();
}

void RtpAudioPacketView::Rebind(const RtpPacketView& packet) {
  packet_ = packet;
  // Attach sets this only when it stages. A count left from the last packet would make
  // WriteBackStaging copy old bytes into the new one.
  stagedBytes_ = 0;
  if (packet.PayloadSize() == 0) {
    payload_.reset();
    return;
  }
  Attach();
}

void RtpAudioPacketView::Attach() {
  const std::uint32_t bytes = packet_.PayloadSize();
  if (!format_->IsValidAudioFormat()) {
    payload_.reset();
    return;
  }
  std::uint32_t room = bytes;
  std::uint8_t* memory = packet_.PayloadPtr();
  if (format_->IsPcmAudioFormat()) {
    const media::PcmFormatInfo& info = media::GetPcmFormatInfo(format_->GetCodecType());
    // Widened to 64 bits so that the product cannot wrap and slip past the size test below.
    const std::uint64_t frameBytes =
        std::uint64_t{info.BytesPerSample} * format_->GetNumberOfChannels();
    if (frameBytes == 0 || frameBytes > bytes) {
      payload_.reset();
      return;
    }
    // Rounds down to whole frames: 100 bytes of stereo 24-bit audio, at 6 bytes a frame, give 16
    // frames or 96 bytes.
    room = static_cast<std::uint32_t>(bytes / frameBytes * frameBytes);
    // 2-, 4- and 8-byte samples need their own alignment; 3-byte ones are
    // read bytewise.
    const unsigned width = info.BytesPerSample;
    const bool aligned =
        (width & (width - 1)) != 0 || reinterpret_cast<std::uintptr_t>(memory) % width == 0;
    if (!aligned) {
      // Never a part of it: the frames left out would be lost unseen.
      if (room > sizeof staging_) {
        payload_.reset();
        return;
      }
      std::memcpy(staging_, memory, room);
      memory = staging_;
      stagedBytes_ = room;
    }
  }
  // A view that moves on keeps its buffer where no one else holds it.
  if (payload_ && payload_.use_count() == 1 && payload_->ReattachMemory(memory, room, 0)) return;
  payload_ =
      media::AudioBuffer::AllocateAndAttachMemory(format_, static_cast<void*>(memory), room, 0u);
}

void RtpAudioPacketView::WriteBackStaging() {
  if (stagedBytes_ != 0) std::memcpy(packet_.PayloadPtr(), staging_, stagedBytes_);
}

bool RtpAudioPacketView::IsValidRtpFormat() const {
  return payload_ && payload_->IsValidAudioBuffer();
}

media::SampleCounter RtpAudioPacketView::GetPayloadFrames() const {
  return payload_ ? payload_->GetNumPcmSamples() : 0;
}

bool RtpAudioPacketView::IsLegacyPcm24() const {
  if (ToNumber(context_.payloadProtocolVersion) > 1 || !payload_) return false;
  const media::PcmFormatInfo& info = media::GetPcmFormatInfo(payload_->GetAudioCodecType());
  return info.BytesPerSample == 3 && !info.IsPlanar;
}

void RtpAudioPacketView::SwapBytesForLegacyPcm24() {
  if (IsLegacyPcm24()) SwapLegacyFrames(0, GetPayloadFrames());
}

void RtpAudioPacketView::SwapLegacyFrames(media::SampleCounter first, media::SampleCounter frames) {
  // Tested here as well as in SwapBytesForLegacyPcm24, since derived classes can call this
  // directly with a range of their own.
  if (!IsLegacyPcm24() || frames <= 0) return;
  const std::size_t channels = payload_->GetNumChannels();
  std::uint8_t* p = payload_->GetMemoryPtr() + static_cast<std::size_t>(first) * channels * 3;
  const std::size_t samples = static_cast<std::size_t>(frames) * channels;
  // Only the outer bytes trade places: 01 02 03 becomes 03 02 01. Swapping the same range twice
  // restores it, so each frame must be covered once.
  for (std::size_t i = 0; i < samples; ++i, p += 3) std::swap(p[0], p[2]);
}

}  // namespace Network
