// The audio manager's network side following the stored records: the
// stream description, and the transceiver kept, restarted or rebuilt.

#include "audio/manager/audio_manager.h"
#include "base/text/string_format.h"
#include "core/brain/base_brain.h"
#include "intercom/rtp/rtp_io.h"
#include "intercom/rtp/rtp_params_manager.h"
#include "messages/core/pipe_names.h"

namespace VelClient {

Network::RtpIoInfo AudioManager::MakeRtpIoInfo(ConnectionInfo const& info,
                                               ConnectionState const& state,
                                               DeviceInfo const& device, DeviceState const& apply,
                                               Network::PacketPipeManager* pipes) {
  Network::RtpIoInfo rtp;
  rtp.audioFormat.Setup(apply.rtp_audio_codec_type, apply.audio_sampling_rate,
                        static_cast<unsigned>(apply.abonents_data.size()),
                        apply.RtpAudioCodecParams);
  rtp.streamId = apply.unit_name;
  if (apply.StreamingProtocol == Velmora::Core::StreamingProtocol::RtpOverTcp) {
    rtp.recvTransport.Init(pipes, Network::GetClientRecvPipeId(device.unique_unit_id));
    rtp.sendTransport.Init(pipes,
                           Network::GetClientSendPipeId(device.unique_unit_id, state.redu_role));
  } else {
    rtp.recvTransport.Init(info.self_ip_addr, info.self_ip_addr2, info.self_rtp_port);
    if (state.redu_role == Redundancy::RedundancyRole::A)
      rtp.sendTransport.Init(info.server_ip_addr, info.server_ip_addr2, state.server_rtp_port);
    else
      rtp.sendTransport.Init(info.server_b_ip_addr, info.server_b_ip_addr2, state.server_rtp_port);
  }
  Velmora::Core::RtpQueueData queue = apply.rtp_queue_params;
  unsigned int const packet = VelmoraCommon::GetMinRtpAudioDataLengthByDeviceType(type_);
  if (auto const corrected = VelmoraCommon::ValidateRtpQueueParams(queue, packet, type_)) {
    Log(wstring_format(L"stored receive delays %u and %u are refused (%ls); %u and %u are used",
                       queue.RecvDelay, queue.RecvDelayMax,
                       corrected->second.GetErrorsString().c_str(), corrected->first.RecvDelay,
                       corrected->first.RecvDelayMax));
    queue = corrected->first;
  }
  rtp.recvTransport.recvDelayMs = queue.RecvDelay;
  rtp.recvTransport.recvDelayMaxMs = queue.RecvDelayMax;
  rtp.syncScheme = apply.rtp_io_sync_params.first;
  rtp.resamplerType = apply.rtp_io_sync_params.second;
  rtp.rtpFrameLengthMs = 1;
  // The sockets reopen themselves; the receiver is pulled at the network
  // rate, so it needs no resampling of its own.
  rtp.commonFlag = true;
  rtp.receiverFlag = false;
  return rtp;
}

// The network audio belongs to the DMA thread, which works on it outside
// the lock: the next cycle clears it, so the mixer does not repeat what the
// stopped transceiver last gave.
void AudioManager::StopAndClear() {
  rtpIo_->Stop();
  clearPending_.store(true, std::memory_order_relaxed);
}

void AudioManager::NoteRtpState() {
  rtpRunning_.store(rtpIo_->IsStarted(), std::memory_order_release);
}

void AudioManager::ReportReceiveRing(Network::RtpIoInfo const& description) {
  if (rtpIo_->HasReceiveRing()) {
    (void)brain_.RemoveError(kErrorReceiveRing);
    return;
  }
  brain_.ReplaceError(
      kErrorReceiveRing,
      wstring_format(L"Cannot have the memory of the receive ring for \"rtp-delay\" %u and "
                     L"\"rtp-delay-max\" %u",
                     description.recvTransport.recvDelayMs,
                     description.recvTransport.recvDelayMaxMs));
}

ErrInfo AudioManager::Reconfigure(ConnectionInfo const& info, ConnectionState const& state,
                                  DeviceInfo const& device, DeviceState const&,
                                  DeviceState const& apply, Network::PacketPipeManager* pipes) {
  ErrInfo result(__func__, __FILE__, __LINE__);
  // A failure logs itself when dropped here.
  static_cast<void>(ResetRtp(info, state, device, apply, pipes));
  return result;
}

// The layout follows the rate being applied whenever it differs from the
// one in place, also on the first reconfiguration after Init (whose layout
// came from the debug settings), so the buffers always match the stream the
// transceiver is given. The cycle takes a new layout at its start and hands
// its buffers over only while the layout it took is the one published
// (LayoutIsCurrent): publishing the rate under the lock, once the
// transceiver is stopped or built for it, keeps every buffer of one rate
// away from a transceiver of the other.
ErrInfo AudioManager::ResetRtp(ConnectionInfo const& info, ConnectionState const& state,
                               DeviceInfo const& device, DeviceState const& apply,
                               Network::PacketPipeManager* pipes) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  std::uint32_t const rate = LayoutRateFor(apply.audio_sampling_rate);
  if (!rtpIo_) {
    networkRate_.store(rate, std::memory_order_release);
    return err;
  }
  if (state.server_rtp_port == 0 || state.server_rtp_port > 65535) {
    {
      os::MutexLock lock(rtpMutex_);
      if (rtpIo_->IsStarted()) StopAndClear();
      NoteRtpState();
      networkRate_.store(rate, std::memory_order_release);
    }
    return err.StrError(kNotConnected);
  }
  Network::RtpIoInfo description = MakeRtpIoInfo(info, state, device, apply, pipes);
  // A rate the buffers cannot take was refused for the layout; the stream
  // carries the layout's rate, so the transceiver's blocks match the
  // buffers it is handed.
  if (description.audioFormat.GetSampleFrequency() != rate)
    description.audioFormat.SetSampleFrequency(rate);
  // Nothing changed for a running transceiver: the DMA thread's lock is
  // left alone, so an unchanged configuration costs the audio nothing.
  if (rtpRunning_.load(std::memory_order_acquire) &&
      networkRate_.load(std::memory_order_acquire) == rate && rtpDescription_ == description)
    return err;
  os::MutexLock lock(rtpMutex_);
  if (description == rtpIo_->GetInfo()) {
    networkRate_.store(rate, std::memory_order_release);
    rtpDescription_ = description;
    if (rtpIo_->IsStarted()) {
      NoteRtpState();
      return err;
    }
    ErrInfo started = rtpIo_->Start();
    NoteRtpState();
    return started;
  }
  if (rtpIo_->IsStarted()) StopAndClear();
  ErrInfo init = rtpIo_->Init(description);
  ReportReceiveRing(description);
  networkRate_.store(rate, std::memory_order_release);
  if (!init) {
    rtpDescription_.reset();
    NoteRtpState();
    return init;
  }
  rtpDescription_ = description;
  ErrInfo started = rtpIo_->Start();
  NoteRtpState();
  return started;
}

}  // namespace VelClient
