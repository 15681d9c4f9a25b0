/*
 * Receives one RTP stream on up to two UDP sockets and holds its packets in a ring until they are
 * due. Datagrams from either socket go to the receiver, which comes back through AddPacket with a
 * distance from the ring's head; GetPacket empties the head slot and steps on. These methods take
 * no lock themselves, so the caller must serialize them, as RtpManager does with its receive lock.
 */
#include "rtp/channels/rtp_recv_chan.h"

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "rtp/channels/rtp_manager_interfaces.h"
#include "rtp/packet/rtp_packet.h"

namespace Network {

namespace {

// The stream OK / ERROR lines are on unless switched off.
bool StreamLinesOn(const std::shared_ptr<IDebugLog>& log) {
  return log && log->GetLogStreamState(L"RtpStreams") != 1;
}

}  // namespace

std::shared_ptr<RtpRecvChan> RtpRecvChan::Create(const std::wstring& name,
                                                 const RtpRecvChanInfoEx& info, INetManager& net,
                                                 bool selfReopening) {
  return std::shared_ptr<RtpRecvChan>(new RtpRecvChan(name, info, net, selfReopening));
}

RtpRecvChan::RtpRecvChan(const std::wstring& name, const RtpRecvChanInfoEx& info, INetManager& net,
                         bool selfReopening)
    : name_(name.empty() ? L"RtpRecvChan" : name),
      info_(info),
      net_(net),
      selfReopening_(selfReopening),
      log_(ProcessDebugLog()),
      logStreams_(StreamLinesOn(log_)),
      ring_(info.ringSize) {}

RtpRecvChan::~RtpRecvChan() { Stop(); }

void RtpRecvChan::InitSockets() {
  for (unsigned int index = 0; index < 2; ++index) {
    const SockAddr& address = index == 0 ? info_.addr : info_.addr2;
    // An unset address leaves its slot null, so a channel may run on one network only.
    if (!address.IsSet()) continue;
    if (log_) {
      log_->LogRecord(wstring_format(L"RtpRecvChan \"%ls\": Init: RTP input #%u at %ls",
                                     name_.c_str(), index, address.ToString().c_str()),
                      2);
    }
    std::shared_ptr<IUdpSock> socket =
        selfReopening_ ? CreateUdpSockAuto(net_) : CreateUdpSock(net_);
    if (!socket) continue;
    UdpSockInfo open;
    open.RecvAddr = address;
    open.MaxDatagramSize = RtpPacket::kMaxDatagramBytes;
    open.LoadFactor = 1000;
    // This is empty until a shared_ptr owns the channel, so the sockets cannot be opened from the
    // constructor. Being weak, it does not let the channel's own sockets keep it alive.
    open.Receiver = weak_from_this();
    open.SyncSend = true;
    open.QueueSize = 100;
    open.WaitWhenBlocked = true;
    // A failed open logs itself; the other address may still serve.
    (void)socket->Open(open);
    sockets_[index] = std::move(socket);
  }
}

void RtpRecvChan::Stop() {
  for (unsigned int index = 0; index < 2; ++index) {
    // Moving the pointer out makes a second Stop, such as the destructor's, find nothing to close.
    std::shared_ptr<IUdpSock> socket = std::move(sockets_[index]);
    if (!socket) continue;
    if (log_) {
      log_->LogRecord(
          wstring_format(L"RtpRecvChan \"%ls\": Stop: RTP input #%u at %ls", name_.c_str(), index,
                         socket->GetUdpSockInfo().RecvAddr.ToString().c_str()),
          2);
    }
    // Waits for a delivery in progress: none comes after it.
    socket->Close();
  }
}

std::shared_ptr<Packet> RtpRecvChan::GetPacket() {
  // An empty ring would make the modulo below divide by zero.
  if (ring_.empty()) return nullptr;
  std::shared_ptr<Packet> packet = std::move(ring_[head_]);
  // After the step this slot is the farthest one: in a ring of 9 it goes from distance 0 to 8. A
  // packet left in it would come out again a round later.
  ring_[head_].reset();
  head_ = (head_ + 1) % RingSize();
  return packet;
}

void RtpRecvChan::AddPacket(std::shared_ptr<Packet> packet, std::uint32_t position) {
  // This also rejects every position when the ring is empty, before the modulo.
  if (position >= RingSize()) return;
  // With 9 slots and the head at 7, position 4 lands in slot 2. A second packet for the same
  // position replaces the first.
  ring_[(head_ + position) % RingSize()] = std::move(packet);
}

void RtpRecvChan::SetStreamState(bool present) {
  // Only a change is logged, not every packet period.
  if (present == streamOk_) return;
  streamOk_ = present;
  if (logStreams_ && log_) {
    log_->LogRecord(wstring_format(L"%ls: Stream %ls", name_.c_str(), present ? L"OK" : L"ERROR"),
                    2);
  }
}

void RtpRecvChan::OnDatagramReceived(IUdpSock*, std::unique_ptr<Packet> packet,
                                     const SockAddr& from) {
  // Without a receiver the packet is freed on return.
  if (info_.receiver != nullptr)
    info_.receiver->OnRtpPacketReceived(*this, std::move(packet), from);
}

}  // namespace Network
