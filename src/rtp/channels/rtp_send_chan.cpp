/*
 * Hands one packet to up to two UDP sockets, one per destination. Opening, redirecting and closing
 * go through SetSendAddr: the constructor calls it with the configured addresses, the destructor
 * with unset ones. Send then walks the slots that hold a socket. Nothing here locks, so the two
 * must not overlap.
 */
#include "rtp/channels/rtp_send_chan.h"

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "rtp/packet/rtp_packet.h"

namespace Network {

RtpSendChan::RtpSendChan(const std::wstring& name, const RtpSendChanInfo& info,
                         const RtpRecvChanInfo& pairedRecv, INetManager& net, bool selfReopening)
    : name_(name.empty() ? L"RtpSendChan" : name),
      info_(info),
      net_(net),
      selfReopening_(selfReopening),
      log_(ProcessDebugLog()) {
  // A socket that cannot open logs itself; the channel sends on the other.
  (void)SetSendAddr(0, info.addr, pairedRecv.addr);
  (void)SetSendAddr(1, info.addr2, pairedRecv.addr2);
}

RtpSendChan::~RtpSendChan() {
  // Closing gives nothing to report.
  (void)SetSendAddr(0, SockAddr(), SockAddr());
  (void)SetSendAddr(1, SockAddr(), SockAddr());
}

ErrInfo RtpSendChan::SetSendAddr(unsigned int index, const SockAddr& destination,
                                 const SockAddr& local) {
  ErrInfo err("RtpSendChan::SetSendAddr", __FILE__, __LINE__);
  // Checked before info_ or a socket is touched, so a bad index changes nothing.
  if (index > 1) return err.StrError("Invalid socket index");
  (index == 0 ? info_.addr : info_.addr2) = destination;
  std::shared_ptr<IUdpSock>& socket = sockets_[index];
  if (!destination.IsSet()) {
    if (socket) socket->Close();
    socket.reset();
    return err;
  }
  if (log_) {
    log_->LogRecord(wstring_format(L"RtpSendChan \"%ls\": Init: RTP output #%u to %ls",
                                   name_.c_str(), index, destination.ToString().c_str()),
                    2);
  }
  // An existing socket only gets the new destination; `local` counts just when a socket is created
  // below.
  if (socket) return socket->SetSendAddr(destination);
  socket = selfReopening_ ? CreateUdpSockAuto(net_) : CreateUdpSock(net_);
  if (!socket) return err.StrError("Can not create a UDP socket");
  UdpSockInfo open;
  open.RecvAddr = local;
  // Port 0 lets the system choose; keeping the port copied from `local` would ask for the receive
  // channel's own.
  open.RecvAddr.sin_port = 0;
  open.SendAddr = destination;
  open.MaxDatagramSize = RtpPacket::kMaxDatagramBytes;
  open.LoadFactor = 1000;
  open.SyncSend = true;
  open.QueueSize = 100;
  open.WaitWhenBlocked = true;
  return socket->Open(open);
}

// Only a null packet gives an error: the sockets' results are dropped, and having no socket open
// is no error either.
ErrInfo RtpSendChan::Send(const std::shared_ptr<Packet>& packet) {
  ErrInfo err("RtpSendChan::Send", __FILE__, __LINE__);
  if (!packet) return err.StrError("Can not send empty packet");
  for (auto& socket : sockets_) {
    // A failed send logs itself; the other destination still gets it.
    if (socket) (void)socket->Send(packet, SockAddr());
  }
  return err;
}

}  // namespace Network
