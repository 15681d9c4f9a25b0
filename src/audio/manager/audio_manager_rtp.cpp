// The audio manager's network side following the stored records: the
// stream description, and the transceiver kept, restarted or rebuilt.

#include "audio/manager/audio_manager.h"
#include "intercom/rtp/rtp_io.h"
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
  rtp.recvTransport.recvDelayMs = apply.rtp_queue_params.RecvDelay;
  rtp.recvTransport.recvDelayMaxMs = apply.rtp_queue_params.RecvDelayMax;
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

ErrInfo AudioManager::Reconfigure(ConnectionInfo const& info, ConnectionState const& state,
                                  DeviceInfo const& device, DeviceState const&,
                                  DeviceState const& apply, Network::PacketPipeManager* pipes) {
  ErrInfo result(__func__, __FILE__, __LINE__);
  // The layout follows the rate being applied whenever it differs from the
  // one in place, also on the first reconfiguration after Init (whose
  // layout came from the debug settings), so the buffers always match the
  // stream the transceiver is given.
  if (apply.audio_sampling_rate != networkRate_.load(std::memory_order_acquire))
    ConfigureAudioBuffers(apply.audio_sampling_rate);
  // A failure logs itself when dropped here.
  static_cast<void>(ResetRtp(info, state, device, apply, pipes));
  return result;
}

ErrInfo AudioManager::ResetRtp(ConnectionInfo const& info, ConnectionState const& state,
                               DeviceInfo const& device, DeviceState const& apply,
                               Network::PacketPipeManager* pipes) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (!rtpIo_) return err;
  if (state.server_rtp_port == 0 || state.server_rtp_port > 65535) {
    {
      os::MutexLock lock(rtpMutex_);
      if (rtpIo_->IsStarted()) StopAndClear();
    }
    return err.StrError(kNotConnected);
  }
  Network::RtpIoInfo description = MakeRtpIoInfo(info, state, device, apply, pipes);
  // A rate the buffers cannot take was refused for the layout; the stream
  // carries the layout's rate, so the transceiver's blocks match the
  // buffers it is handed.
  std::uint32_t const rate = description.audioFormat.GetSampleFrequency();
  if (rate != 16000 && rate != 48000)
    description.audioFormat.SetSampleFrequency(networkRate_.load(std::memory_order_acquire));
  os::MutexLock lock(rtpMutex_);
  if (description == rtpIo_->GetInfo()) {
    if (rtpIo_->IsStarted()) return err;
    return rtpIo_->Start();
  }
  if (rtpIo_->IsStarted()) StopAndClear();
  if (ErrInfo init = rtpIo_->Init(description); !init) return init;
  return rtpIo_->Start();
}

}  // namespace VelClient
