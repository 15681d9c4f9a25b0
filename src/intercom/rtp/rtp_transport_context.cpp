/*
 * Works out how many frames a packet holds and how large a payload block can get for one RTP
 * stream direction, and compares and describes such directions. The frame counts come back empty
 * when the format gives nothing to compute from, while the block length substitutes a fixed size
 * instead. The file-local helpers fetch codec parameters and sample sizes for these sums. The
 * sizing methods read the object without changing it, so they can be called in any order.
 */
#include "intercom/rtp/rtp_transport_context.h"

#include <algorithm>
#include <cstdint>

#include "base/text/string_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"

namespace Network {

namespace {

// The Opus parameters a format carries, or null.
const media::OpusAudioCodecParameters* OpusParams(const media::AudioFormat& format) {
  // The cast below is static and checks nothing at run time, so this test must come first:
  // parameters of another codec would be read as the wrong type.
  if (format.GetCodecType() != media::AudioCodecType::OPUS) return nullptr;
  const auto pars = format.GetCodecSpecificParameters();
  return pars ? static_cast<media::OpusAudioCodecParameters*>(*pars) : nullptr;
}

const media::CompressedPcmAudioCodecParameters* CompressedPcmParams(
    const media::AudioFormat& format) {
  if (format.GetCodecType() != media::AudioCodecType::CompressedPCM) return nullptr;
  const auto pars = format.GetCodecSpecificParameters();
  return pars ? static_cast<media::CompressedPcmAudioCodecParameters*>(*pars) : nullptr;
}

std::uint32_t BytesPerSample(media::AudioCodecType type) {
  return media::GetPcmFormatInfo(type).BytesPerSample;
}

}  // namespace

bool RtpTransportContext::operator==(const RtpTransportContext& other) const {
  // The transport part uses its own operator, which leaves out the socket set-up values; contexts
  // that differ just there are equal.
  return transport == other.transport && payloadProtocolVersion == other.payloadProtocolVersion &&
         syncProtocolVersion == other.syncProtocolVersion && audioFormat == other.audioFormat &&
         rtpFrameLengthMs == other.rtpFrameLengthMs && transportOption == other.transportOption &&
         syncScheme == other.syncScheme && resamplerType == other.resamplerType;
}

std::optional<std::uint32_t> RtpTransportContext::CalculateMaxPcmSamplesPerUdpPacket() const {
  if (audioFormat.IsCompressedAudioFormat()) return std::nullopt;
  // 64-bit, so that a huge channel count cannot wrap the divisor to 0.
  const std::uint64_t frameBytes =
      std::uint64_t{BytesPerSample(audioFormat.GetCodecType())} * audioFormat.GetNumberOfChannels();
  if (frameBytes == 0) return std::nullopt;
  // Rounds down to whole frames: two channels of 2-byte samples make 4 bytes a frame, so 1420 / 4
  // = 355. A frame wider than 1420 bytes gives 0, not an empty result.
  return static_cast<std::uint32_t>(kMaxUdpPcmBytes / frameBytes);
}

std::optional<std::uint32_t> RtpTransportContext::CalculatePacketSizeSamples() const {
  const std::uint32_t rate = audioFormat.GetSampleFrequency();
  if (const auto* opus = OpusParams(audioFormat)) {
    // The frame size is in microseconds: 20000 at 48000 Hz is 20000 * 48 / 1000 = 960 frames.
    // Dividing the rate first keeps the product small.
    const std::uint32_t mks = opus->GetFrameSizeMks();
    // The "Default" frame size has no duration of its own (the coder's
    // argument decides); it is sized like a format without parameters.
    if (mks != opus::GetFrameSizeMks(opus::FrameSize::Default)) return mks * (rate / 1000) / 1000;
  } else if (const auto* pcm = CompressedPcmParams(audioFormat)) {
    // The rate is cut to whole kilohertz before the multiplication, so 10 ms at 44100 Hz gives 440
    // here, while the RTP frame length below multiplies first and gives 441.
    return pcm->FrameLengthMs * (rate / 1000);
  }
  if (!rtpFrameLengthMs) return std::nullopt;
  return *rtpFrameLengthMs * rate / 1000;
}

// Callers size buffers by the block and divide by it: a block that comes
// out as 0 or past 32 bits could not be computed and takes the fallback.
std::uint32_t RtpTransportContext::GetMaxRtpBlockLengthBytes() const {
  // Protocol generations up to 2 take the UDP limit before codec or transport is looked at, so a
  // packet pipe does not enlarge their block.
  if (ToNumber(payloadProtocolVersion) <= 2) return kMaxUdpPcmBytes;
  const std::uint32_t rate = audioFormat.GetSampleFrequency();
  const std::uint32_t channels = audioFormat.GetNumberOfChannels();
  const auto positiveOr = [](std::uint64_t bytes, std::uint32_t fallback) {
    return bytes == 0 || bytes > UINT32_MAX ? fallback : static_cast<std::uint32_t>(bytes);
  };
  if (audioFormat.IsPcmAudioFormat()) {
    // A UDP packet bounds the block whatever the frame length. Over a pipe the block holds a whole
    // frame: 20 ms of 2-channel, 2-byte PCM at 48000 Hz is 960 * 4 = 3840 bytes.
    if (!transport.viaPacketPipe || !rtpFrameLengthMs) return kMaxUdpPcmBytes;
    // The frames as the transport counts them (32 bits), the bytes in 64.
    const std::uint64_t frames = *rtpFrameLengthMs * rate / 1000;
    return positiveOr(BytesPerSample(audioFormat.GetCodecType()) * std::uint64_t{channels} * frames,
                      kMaxUdpPcmBytes);
  }
  switch (audioFormat.GetCodecType()) {
    case media::AudioCodecType::CompressedPCM: {
      const auto* pcm = CompressedPcmParams(audioFormat);
      if (pcm == nullptr) return kFallbackBlockBytes;
      const std::uint64_t frames = pcm->FrameLengthMs * rate / 1000;
      const std::uint64_t block =
          BytesPerSample(pcm->PcmCodecType) * std::uint64_t{channels} * frames + 2;
      // Over UDP the packet limit caps the block, over a pipe the coder's largest encoded length
      // does. For mono 2-byte samples at 48000 Hz, 10 ms needs 480 * 2 + 2 = 962 bytes and fits a
      // UDP packet, while 20 ms needs 1922 and is cut to 1420.
      const std::uint32_t cap = transport.viaPacketPipe ? pcm->MaxEncodedLength : kMaxUdpPcmBytes;
      return positiveOr(std::min<std::uint64_t>(block, cap), kFallbackBlockBytes);
    }
    case media::AudioCodecType::G726:
      return kMaxUdpPcmBytes;
    case media::AudioCodecType::OPUS: {
      const auto* opus = OpusParams(audioFormat);
      // The coder's own maximum is used for UDP and pipe alike; the 1420-byte cap is not applied
      // here.
      return opus == nullptr ? kFallbackBlockBytes
                             : positiveOr(opus->MaxEncodedLength, kFallbackBlockBytes);
    }
    default:
      return kFallbackBlockBytes;
  }
}

std::wstring RtpTransportContext::GetTransportDescriptionString() const {
  std::wstring text = wstring_format(
      L"[%ls], transport=%ls, protocol=%d, sync=[%ls:%ls]",
      audioFormat.GetCodecDecriptionString().c_str(), transport.viaPacketPipe ? L"TCP" : L"UDP",
      static_cast<int>(ToNumber(payloadProtocolVersion)),
      RtpIoStreamSyncScheme2Str(syncScheme).c_str(), AudioResamplerType2Str(resamplerType).c_str());
  if (rtpFrameLengthMs) {
    // The text so far goes in as an argument, not as the format, so a percent sign in the codec
    // description is not interpreted.
    text =
        wstring_format(L"%ls, rtp_frame=[%dms]", text.c_str(), static_cast<int>(*rtpFrameLengthMs));
  }
  return text;
}

}  // namespace Network
