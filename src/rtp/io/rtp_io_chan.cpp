/*
 * Adapts the stream interface to an RTP audio manager, which does the packet work. Init turns the
 * stream description into manager settings through ManagerInfo and DelayPackets; Start, Stop and
 * the float calls are then passed on. A send from an AudioBuffer is first brought to planar float,
 * so both send forms reach the manager as one pointer per channel. The manager is made once in the
 * constructor, and the calls that use it test for null first.
 */
#include "rtp/io/rtp_io_chan.h"

#include <algorithm>
#include <stdexcept>

#include "intercom/rtp/rtp_factory.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "rtp/channels/rtp_audio_manager.h"
#include "rtp/packet/rtp_header.h"

namespace Network {

namespace {

// The creators are installed before the factory is asked, since the factory is expected to make
// the manager through them.
std::shared_ptr<IRtpAudioManager> MakeAudioManager(INetManager& net, const std::wstring& name) {
  InstallRtpManagerCreators();
  return RtpFactory::CreateRtpAudioManager(ComponentInfo{name.empty() ? L"RtpIoChan" : name}, net);
}

}  // namespace

RtpIoChan::RtpIoChan(INetManager& net, const std::wstring& name)
    : audio_(MakeAudioManager(net, name)) {}

bool RtpIoChan::CollectStatistics(std::wostringstream&) { return false; }

// Rounds up by adding one less than the divisor. 10 ms at 44100 Hz in packets of 64 frames: 441000
// and 64000, so (441000 + 63999) / 64000 = 7, where plain division would give 6. The products are
// 64-bit because at 48000 Hz a 32-bit one overflows above 89478 ms. A packet size of 0 returns the
// milliseconds unchanged instead of dividing by zero.
std::uint32_t RtpIoChan::DelayPackets(std::uint32_t ms, std::uint32_t rate,
                                      std::uint32_t packetFrames) {
  if (packetFrames == 0) return ms;
  const std::uint64_t frames = std::uint64_t(ms) * rate;
  const std::uint64_t perPacket = std::uint64_t(packetFrames) * 1000;
  return static_cast<std::uint32_t>((frames + perPacket - 1) / perPacket);
}

RtpManagerInfo RtpIoChan::ManagerInfo(const RtpIoInfo& info) {
  RtpManagerInfo manager;
  manager.sampleFreq = info.audioFormat.GetSampleFrequency();
  manager.packetSmplSize = info.CalculatePacketSizeSamples().value_or(0);
  manager.initDelay =
      DelayPackets(info.recvTransport.recvDelayMs, manager.sampleFreq, manager.packetSmplSize);
  // The ring must outlast the initial delay. With 1 ms packets, a delay of 5 and a maximum of 3
  // give max(3, 6) = 6 packets.
  manager.queueSize = std::max(
      DelayPackets(info.recvTransport.recvDelayMaxMs, manager.sampleFreq, manager.packetSmplSize),
      manager.initDelay + 1);
  manager.selfReopening = info.commonFlag;
  // Both directions carry the same payload type, chosen from the sample rate and channel count.
  const RtpPayloadType type = RtpHeader::AudioGetPayloadType(
      info.audioFormat.GetSampleFrequency(), info.audioFormat.GetNumberOfChannels());
  RtpRecvChanInfo recv;
  recv.addr = info.recvTransport.addr;
  recv.addr2 = info.recvTransport.addr2;
  recv.payloadType = type;
  manager.recvChans.push_back(recv);
  RtpSendChanInfo send;
  send.addr = info.sendTransport.addr;
  send.addr2 = info.sendTransport.addr2;
  send.payloadType = type;
  manager.sendChans.push_back(send);
  return manager;
}

ErrInfo RtpIoChan::Init(const RtpIoInfo& info) {
  ErrInfo err("RtpIoChan::Init", __FILE__, __LINE__);
  if (!info.audioFormat.IsValidAudioFormat())
    return err.StrError("Can't init RtpIoChan: media::AudioFormat not initialized yet");
  // Stored before the manager's Init runs, so GetInfo returns this description even when that Init
  // fails.
  info_ = info;
  if (!audio_) return err.StrError("Can't init RtpIoChan: no RTP audio manager");
  return audio_->Init(ManagerInfo(info_));
}

ErrInfo RtpIoChan::Start() {
  if (!audio_) return ErrInfo("RtpIoChan::Start", __FILE__, __LINE__);
  return audio_->Start();
}

void RtpIoChan::Stop() {
  if (audio_) audio_->Stop();
}

bool RtpIoChan::IsStarted() const { return audio_ && audio_->IsStarted(); }

bool RtpIoChan::IsStreamOk() const {
  // ManagerInfo sets up a single receive channel, hence index 0; the count is tested first so that
  // index is not asked for when there is none.
  return audio_ && audio_->RecvChannelsCount() != 0 && audio_->IsStreamOk(0);
}

// Nothing to read into a buffer: the float form is this path's receive.
bool RtpIoChan::RecvAudio(media::AudioBuffer&) { return false; }

void RtpIoChan::RecvAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) {
  if (audio_) audio_->RecvAudio(channels, static_cast<std::uint32_t>(frames));
}

void RtpIoChan::SendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) {
  if (audio_) audio_->SendAudio(channels, static_cast<std::uint32_t>(frames));
}

bool RtpIoChan::SendAudio(const media::AudioBuffer& buffer) {
  if (!audio_ || !buffer.IsValidAudioBuffer() || !buffer.IsPcmAudioBuffer()) return false;
  const media::SampleCounter frames = buffer.GetNumPcmSamples();
  const media::AudioBuffer* planar = &buffer;
  media::AudioBufferPtr converted;
  if (buffer.GetAudioCodecType() != media::AudioCodecType::PCM32FloatP) {
    // The codec type is changed on a clone, so the format of the caller's buffer stays as it was.
    std::shared_ptr<media::AudioFormat> format = buffer.GetAudioFormatPtr()->Clone();
    format->SetCodecType(media::AudioCodecType::PCM32FloatP);
    converted =
        media::AudioBuffer::Allocate(std::shared_ptr<const media::AudioFormat>(format), frames);
    // A conversion that yields fewer frames than the source is refused, so no partly filled block
    // is sent.
    if (!converted || converted->CopyAudio(buffer, 0, 0, 0) != frames) return false;
    planar = converted.get();
  }
  std::vector<float*> channels(planar->GetNumChannels());
  // Planar channels lie one after another: with 48 frames, channel 1 starts at float 48.
  // `converted` must stay in scope until the send below, as these pointers may lead into it.
  for (std::size_t c = 0; c < channels.size(); ++c)
    channels[c] = reinterpret_cast<float*>(planar->GetMemoryPtr()) + c * std::size_t(frames);
  audio_->SendAudio(channels, static_cast<std::uint32_t>(frames));
  // True means the block was handed to the manager, not that a packet went out.
  return true;
}

void RtpIoChan::RecvAudioChan(float*, const media::SampleCounter&, unsigned int) {
  throw std::logic_error("Not implemented!");
}

void RtpIoChan::SendAudioChan(const float*, const media::SampleCounter&, unsigned int) {
  throw std::logic_error("Not implemented!");
}

std::shared_ptr<IRtpIo> CreateRtpIoChan(INetManager& net, const std::wstring& name) {
  return std::make_shared<RtpIoChan>(net, name);
}

}  // namespace Network
