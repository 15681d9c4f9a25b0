#include "rtp/send/rtp_audio_sender_pcm.h"

#include <algorithm>

#include "base/text/string_format.h"
#include "media/format/audio_format.h"
#include "rtp/packet/rtp_header.h"

namespace Network {

RtpAudioSenderPcm::~RtpAudioSenderPcm() {
  DropChannelsRenderer();
  os::MutexLock lock(assemblyMutex_);
  packetizer_.reset();
  pending_.reset();
}

ErrInfo RtpAudioSenderPcm::Init(const RtpAudioSenderInfo& info) {
  ErrInfo err("RtpAudioSenderPcm::Init", __FILE__, __LINE__);
  if (!media::IsPcmAudioType(info.audioFormat.GetCodecType())) {
    return err.StrError(
        wstring_format(L"Can't init RtpAudioSenderPcm with the following codec: %ls",
                       info.audioFormat.GetCodecDecriptionString().c_str()));
  }
  {
    os::MutexLock lock(assemblyMutex_);
    packetizer_.reset();
    pending_.reset();
  }
  ErrInfo base = RtpAudioSenderBase::Init(info);
  if (!base.IsOk()) return base;
  payloadFormat_ = RtpAudioPacketView::PayloadFormat(info_.audioFormat);
  payloadType_ = IRtpIo::AudioFormatToPayloadType(info_.audioFormat, info_.payloadProtocolVersion);
  return StartChannelsRenderer();
}

std::shared_ptr<Packet> RtpAudioSenderPcm::_prepareZeroPacket(unsigned int size) {
  std::shared_ptr<Packet> packet = TakeZeroPacket(size);
  // A PCM stream has no fallback type: the plan's answer goes out, 0 too.
  if (size >= RtpHeader::kSize) RtpHeader::Over(packet->GetDataPtr()).SetPayloadType(payloadType_);
  return packet;
}

void RtpAudioSenderPcm::_sendAudio(const media::AudioBuffer& buffer) {
  DoSendAudio(
      [&buffer](RtpAudioPacketizerPcm& packetizer, media::SampleCounter count,
                media::SampleCounter offset) {
        return packetizer.PutFrameToRtpPacket(buffer, count, offset);
      },
      buffer.GetNumPcmSamples());
}

void RtpAudioSenderPcm::_sendAudio(const std::vector<float*>& channels,
                                   const media::SampleCounter& frames) {
  const media::AudioFormat& format = info_.audioFormat;
  const bool fits = format.IsPcmAudioFormat() && format.GetNumberOfChannels() == channels.size();
  DoSendAudio(
      [&channels, fits](RtpAudioPacketizerPcm& packetizer, media::SampleCounter count,
                        media::SampleCounter offset) -> media::SampleCounter {
        if (!fits) return 0;
        return packetizer.PutFrameToRtpPacket(
            channels.data(), static_cast<unsigned int>(channels.size()), count, offset);
      },
      frames);
}

template <class Writer>
void RtpAudioSenderPcm::DoSendAudio(const Writer& writer, media::SampleCounter frames) {
  // The block is measured from here to the end of its last packet's send.
  // Marks with no work between them share one clock reading.
  long long now = MetricsClock();
  OnMetricsSendAudioStartedAt(now);
  SendPackets(writer, frames, now);
  OnMetricsSendAudioCompletedAt(BlockMicroseconds(frames), now);
}

template <class Writer>
void RtpAudioSenderPcm::SendPackets(const Writer& writer, media::SampleCounter frames,
                                    long long& now) {
  const media::AudioFormat& format = info_.audioFormat;
  const unsigned int channels = format.GetNumberOfChannels();
  if (channels == 0 || frames <= 0) return;
  const std::uint64_t frameBytes =
      std::uint64_t{media::GetPcmFormatInfo(format.GetCodecType()).BytesPerSample} * channels;
  if (frameBytes == 0) return;
  const auto largest =
      static_cast<media::SampleCounter>(info_.GetMaxRtpBlockLengthBytes() / frameBytes);
  const std::optional<std::uint32_t> fixed = info_.CalculatePacketSizeSamples();
  const media::SampleCounter length =
      std::min(fixed ? media::SampleCounter(*fixed) : frames, largest);
  // A packet of no frames would never fill: nothing can be sent.
  if (length <= 0) return;

  media::SampleCounter remaining = frames;
  media::SampleCounter offset = 0;
  while (remaining > 0) {
    os::MutexLock lock(assemblyMutex_);
    const media::SampleCounter chunk = remaining <= largest ? remaining : length;
    OnMetricsEncodingStartedAt(now);
    if (!pending_) {
      pending_ = _prepareZeroPacket(
          static_cast<unsigned int>(length * media::SampleCounter(frameBytes) + RtpHeader::kSize));
      // The packetizer goes on from packet to packet: a payload buffer made
      // for each packet cost about a sixth of what the sender adds to a
      // bare send.
      if (packetizer_)
        packetizer_->Rebind(RtpPacketView(*pending_));
      else
        packetizer_.emplace(RtpPacketView(*pending_), info_, payloadFormat_);
    }
    const media::SampleCounter written = writer(*packetizer_, chunk, offset);
    now = MetricsClock();
    OnMetricsEncodingCompletedAt(now);
    offset += written;
    remaining -= written;
    // A packet goes when full by its own length, also one begun by a call
    // of another length.
    if (packetizer_->GetFreeFrames() == 0) {
      const media::SampleCounter carried = packetizer_->GetWritePosition();
      now = _sendPacketAt(std::move(pending_), now);
      pending_.reset();
      AdvanceTimestamp(carried);
    }
    // A writer that places nothing would otherwise turn this realtime
    // thread round the loop for ever; the rest of the call is dropped.
    if (written <= 0) break;
  }
}

}  // namespace Network
