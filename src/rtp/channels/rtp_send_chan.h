#pragma once
// One send channel of an RTP channel manager: up to two UDP sockets, one
// per destination (main and redundant), each bound to the local address of
// the receive channel with the same index and any free port; every packet
// goes to both.
// Thread contract: Send from the manager's one producer thread;
// SetSendAddr and destruction while no Send runs.

#include <memory>
#include <string>

#include "base/core/err_info.h"
#include "intercom/rtp/rtp_transport_info.h"
#include "net/sockets/udp_sock_interfaces.h"

class IDebugLog;

namespace Network {

class RtpSendChan {
 public:
  // "RtpSendChan" when `name` is empty. Opens a socket for each
  // destination of `info` that is set, bound to the paired receive
  // channel's address of the same index.
  RtpSendChan(const std::wstring& name, const RtpSendChanInfo& info,
              const RtpRecvChanInfo& pairedRecv, INetManager& net, bool selfReopening);
  virtual ~RtpSendChan();
  RtpSendChan(const RtpSendChan&) = delete;
  RtpSendChan& operator=(const RtpSendChan&) = delete;

  // Socket `index` (0 main, 1 redundant) sends to `destination`, bound to
  // `local` with any port; an unset destination closes it.
  ErrInfo SetSendAddr(unsigned int index, const SockAddr& destination, const SockAddr& local);
  // The packet's bytes to every open socket's destination.
  ErrInfo Send(const std::shared_ptr<Packet>& packet);
  bool HasDestination() const { return sockets_[0] || sockets_[1]; }

  const RtpSendChanInfo& GetSendChanInfo() const { return info_; }
  void SetPayloadType(RtpPayloadType type) { info_.payloadType = type; }
  const std::wstring& GetName() const { return name_; }

 private:
  const std::wstring name_;
  RtpSendChanInfo info_;
  INetManager& net_;
  const bool selfReopening_;
  const std::shared_ptr<IDebugLog> log_;
  std::shared_ptr<IUdpSock> sockets_[2];
};

}  // namespace Network
