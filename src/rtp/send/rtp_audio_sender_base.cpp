#include "rtp/send/rtp_audio_sender_base.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text/string_format.h"
#include "media/format/audio_format.h"
#include "net/sockets/net_manager_interfaces.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/packet/rtp_packet.h"

namespace Network {

namespace {

bool SenderLogOn(const std::shared_ptr<IDebugLog>& log, const std::wstring& name) {
  return log && (log->IsLogEnabled(name + L".Log") || log->IsLogEnabled(L"*.Sender.Log"));
}

// The packets a synchronous sender keeps ready: one in flight and a spare
// for each destination.
constexpr std::size_t kReadyPackets = 4;
// Over the server link the packets wait in the link's queue until its
// socket thread has written them into the system's send buffer. A new
// connection's window opens over its first round trips, and its send buffer
// grows with it: a stream that starts at once queues on the link meanwhile,
// some hundred milliseconds for a round trip of 100 ms. The pool holds a
// second of the stream, made at Init (about 1.7 MB for 17 channels at
// 48 kHz in 1 ms packets); the link itself refuses frames past a thousand,
// a second of 1 ms packets (its queue's drain rule). A link that falls
// further behind, or one that does not get its packets out at all (a
// server that stops reading), costs the stream what it cannot take, as a
// network that loses packets would, and the realtime thread nothing.
constexpr std::size_t kLinkSecondsOfPackets = 1;
// Packets a second of a stream takes whose packet length is not known: 1 ms
// packets, the shortest the device sends; also the most a second may take.
constexpr std::size_t kMostPacketsPerSecond = 1000;
// A binary frame of the server link carries at most this many bytes.

// Packets a second of the stream takes at its packet length.
std::size_t PacketsPerSecond(const RtpAudioSenderInfo& info) {
  const std::size_t rate = info.audioFormat.GetSampleFrequency();
  const std::optional<std::uint32_t> frames = info.CalculatePacketSizeSamples();
  if (rate == 0 || !frames || *frames == 0) return kMostPacketsPerSecond;
  return std::clamp<std::size_t>((rate + *frames - 1) / *frames, 1, kMostPacketsPerSecond);
}

// Room for a packet of `bytes`: a datagram at least, or over the link as
// much as a frame carries.
std::uint32_t PacketRoom(const RtpAudioSenderInfo& info, std::uint64_t bytes) {
  if (bytes <= RtpPacket::kMaxDatagramBytes || !info.transport.viaPacketPipe)
    return RtpPacket::kMaxDatagramBytes;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, RtpPacket::kMaxLinkPacketBytes));
}

}  // namespace

RtpAudioSenderBase::RtpAudioSenderBase(metrics::Registry& registry, const metrics::Labels& labels,
                                       const ComponentInfo& component, INetManager& netManager)
    : RtpAudioSenderMetrics(registry, labels),
      log_(ProcessDebugLog()),
      name_(component.name + L".Sender"),
      registry_(registry),
      labels_(labels),
      netManager_(netManager),
      logOn_(SenderLogOn(log_, name_)) {
  if (logOn_) log_->LogRecord(component.name + L".AudioSender created", 5);
}

RtpAudioSenderBase::~RtpAudioSenderBase() {
  RtpAudioSenderBase::Deinit();
  ReleasePipe();
}

bool RtpAudioSenderBase::CollectStatistics(std::wostringstream& out) {
  return RtpAudioSenderMetrics::CollectStatistics(out);
}

void RtpAudioSenderBase::ReleasePipe() {
  if (pipe_) pipe_->Release(reinterpret_cast<std::uintptr_t>(this));
  pipe_.reset();
}

ErrInfo RtpAudioSenderBase::Init(const RtpAudioSenderInfo& info) {
  ErrInfo err("RtpAudioSenderBase::Init", __FILE__, __LINE__);
  if (!media::IsValidAudioType(info.audioFormat.GetCodecType()))
    return err.StrError("Can't initialize RtpAudioSender: audio format is invalid");
  // An old renderer's clock must not tick into a sender being rebuilt.
  DropChannelsRenderer();
  info_ = info;
  if (info.transport.pipeManager != nullptr && !info.transport.pipeName.empty()) {
    const auto user = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    std::shared_ptr<PacketPipe> pipe =
        info.transport.pipeManager->GetPipe(info.transport.pipeName, user);
    ReleasePipe();
    pipe_ = std::move(pipe);
  }
  if (!info.transport.viaPacketPipe) {
    unsigned int opened = 0;
    OpenSocket(0, opened);
    OpenSocket(1, opened);
    if (opened == 0) return err.StrError("Couldn't open any of the requested sockets");
  }
  // A packet may go back to the pool once the send returns unless a socket
  // queue or a transformer may still hold it.
  pooled_ = !info.packetTransformer && (info.transport.viaPacketPipe || info.transport.socketFlag);
  // Room for the largest packet a PCM stream makes: the whole block its
  // transport allows; an encoder may ask for more (MakeRoomForPackets).
  if (pooled_)
    ReservePackets(
        PacketRoom(info, std::uint64_t{info.GetMaxRtpBlockLengthBytes()} + RtpHeader::kSize));
  {
    os::MutexLock lock(sendMutex_);
    packets_ = 0;
  }
  timestamp_ = 0;
  const SockAddr& main = info.transport.addr;
  ssrc_ = main.IsSet() && !info.transport.viaPacketPipe ? main.GetPort() : 0;
  return err;
}

void RtpAudioSenderBase::ReservePackets(std::uint32_t room) {
  pool_.Reserve(info_.transport.viaPacketPipe
                    ? std::max(kReadyPackets, kLinkSecondsOfPackets * PacketsPerSecond(info_))
                    : kReadyPackets,
                room);
  unsent_ = std::make_shared<Packet>(room);
}

void RtpAudioSenderBase::MakeRoomForPackets(std::uint32_t bytes) {
  const std::uint32_t room = PacketRoom(info_, bytes);
  if (pooled_ && room > pool_.Capacity()) ReservePackets(room);
}

void RtpAudioSenderBase::OpenSocket(unsigned int index, unsigned int& opened) {
  if (sockets_[index]) {
    sockets_[index]->Close();
    sockets_[index].reset();
  }
  const SockAddr& destination = index == 0 ? info_.transport.addr : info_.transport.addr2;
  if (!destination.IsAddressAndPortSet()) return;
  UdpSockInfo socket;
  socket.RecvAddr = index == 0 ? info_.localAddr : info_.localAddr2;
  socket.RecvAddr.sin_port = 0;
  socket.SendAddr = destination;
  socket.MaxDatagramSize = RtpPacket::kMaxDatagramBytes;
  socket.LoadFactor = 1000;
  socket.SyncSend = info_.transport.socketFlag;
  socket.SendOnly = true;
  socket.QueueSize = info_.transport.socketNumber;
  // The sending thread is the realtime DMA thread: a full system buffer
  // drops the datagram rather than holding the thread.
  socket.WaitWhenBlocked = false;
  if (log_) {
    // Without a local address of its own the output opens unbound.
    const std::wstring from =
        socket.RecvAddr.IsSet() ? socket.RecvAddr.ToString() : std::wstring(L"any address");
    log_->LogRecord(
        wstring_format(L"RtpAudioSender \"%ls\": Init: RTP %ls output #%u from %ls to %ls",
                       name_.c_str(),
                       media::AudioCodecTypeToName(info_.audioFormat.GetCodecType()).c_str(), index,
                       from.c_str(), destination.ToString().c_str()),
        2);
  }
  sockets_[index] =
      info_.selfReopening != 0 ? CreateUdpSockAuto(netManager_) : CreateUdpSock(netManager_);
  // A failed open logs itself; the socket stays and the other destination
  // still gets the stream.
  if (sockets_[index]) (void)sockets_[index]->Open(socket);
  ++opened;
}

ErrInfo RtpAudioSenderBase::StartChannelsRenderer() {
  if (info_.Type != StretchBufferType::Channels)
    return ErrInfo("StartChannelsRenderer", __FILE__, __LINE__);
  renderer_ = CreateRtpChannelsRenderer(registry_, labels_, ComponentInfo{name_}, this, log_);
  return renderer_->Init(info_);
}

void RtpAudioSenderBase::DropChannelsRenderer() {
  if (!renderer_) return;
  renderer_->Deinit();
  renderer_.reset();
}

void RtpAudioSenderBase::Deinit() {
  DropChannelsRenderer();
  for (auto& socket : sockets_) {
    if (socket) socket->Close();
    socket.reset();
  }
}

unsigned int RtpAudioSenderBase::BlockMicroseconds(media::SampleCounter frames) const {
  const long long rate = info_.audioFormat.GetSampleFrequency();
  return rate == 0 ? 0 : static_cast<unsigned int>(frames * 1000000 / rate);
}

void RtpAudioSenderBase::SendAudio(const media::AudioBuffer& buffer) {
  if (!buffer.IsValidAudioBuffer()) return;
  // Each sender measures its own send, as on the channel-array path: a
  // second measurement here counted every block's audio twice and read the
  // clock twice more on the realtime thread.
  _sendAudio(buffer);
}

void RtpAudioSenderBase::SendAudio(const std::vector<float*>& channels,
                                   const media::SampleCounter& frames) {
  _sendAudio(channels, frames);
}

void RtpAudioSenderBase::SendAudioChan(const float* samples, const media::SampleCounter& frames,
                                       unsigned int channel) {
  if (renderer_) renderer_->AppendAudioChannel(samples, frames, channel);
}

std::shared_ptr<Packet> RtpAudioSenderBase::TakeZeroPacket(unsigned int size) {
  std::shared_ptr<Packet> packet;
  if (pooled_) {
    packet = pool_.Take(size);
    if (!packet) {
      // Filled as any other, so that the stream's numbers and times run on
      // as for a packet lost on the way; the send drops it.
      packet = unsent_;
      packet->SetDataSize(0);
      packet->SetDataSize(size);
    }
  } else {
    packet = std::make_shared<Packet>(size);
    packet->SetDataSize(size);
  }
  if (size >= RtpHeader::kSize) RtpHeader::Over(packet->GetDataPtr()).Clear(2);
  return packet;
}

void RtpAudioSenderBase::_sendPacket(std::shared_ptr<Packet> packet) {
  if (!packet || packet->GetDataSize() < RtpHeader::kSize) return;
  (void)_sendPacketAt(std::move(packet), MetricsClock());
}

long long RtpAudioSenderBase::_sendPacketAt(std::shared_ptr<Packet> packet, long long startedAt) {
  if (!packet || packet->GetDataSize() < RtpHeader::kSize) return startedAt;
  os::MutexLock lock(sendMutex_);
  RtpHeader& header = RtpHeader::Over(packet->GetDataPtr());
  header.SetSeqNum(static_cast<std::uint16_t>(packets_));
  header.SetTimestamp(static_cast<std::uint32_t>(timestamp_));
  header.SetSSrc(ssrc_);
  ++packets_;
  if (packet == unsent_) {
    // The pool had no packet free: the link still holds them all.
    OnMetricsDropPacket();
    return startedAt;
  }
  OnMetricsSendPacketsStartedAt(startedAt);
  const std::uint32_t size = packet->GetDataSize();
  const bool taken = SendToTransport(packet);
  const long long completedAt = MetricsClock();
  if (taken)
    OnMetricsSendPacketsCompletedAt(size, completedAt);
  else
    OnMetricsSendPacketsRefusedAt(completedAt);
  return completedAt;
}

bool RtpAudioSenderBase::SendToTransport(const std::shared_ptr<Packet>& packet) {
  const bool viaPipe = info_.transport.viaPacketPipe;
  if (info_.packetTransformer) {
    transformed_.clear();
    info_.packetTransformer->Transform(*packet, transformed_);
    for (std::unique_ptr<Packet>& out : transformed_) {
      if (!out) continue;
      if (viaPipe) {
        if (pipe_) pipe_->Send(std::move(out));
        continue;
      }
      for (auto& socket : sockets_) {
        if (socket)
          (void)socket->Send(reinterpret_cast<const char*>(out->GetDataPtr()), out->GetDataSize(),
                             SockAddr());
      }
    }
    transformed_.clear();
    return true;
  }
  if (viaPipe) {
    // The link queues the pooled packet itself, without a copy; the pool
    // hands it out again once the link's socket has written it. A link
    // that cannot take it (one that falls so far behind that it drains its
    // queue first, or has no room) drops it: it is the stream's loss.
    return pipe_ && pipe_->SendShared(packet) == SharedOffer::kTaken;
  }
  for (auto& socket : sockets_) {
    if (socket) (void)socket->Send(packet, SockAddr());
  }
  return true;
}

}  // namespace Network
