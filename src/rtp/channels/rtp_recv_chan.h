#pragma once
// One receive channel of an RTP channel manager: up to two UDP sockets
// (main and redundant address) whose datagrams go to the manager, and the
// channel's reorder ring, which the manager fills and drains under its own
// lock.
// Thread contract: the ring and the stream flag under the manager's
// receive lock; InitSockets and Stop on the manager's configuring thread;
// OnDatagramReceived on the socket manager's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_transport_info.h"
#include "net/sockets/udp_sock_interfaces.h"

class IDebugLog;

namespace Network {

class IRtpReceiver;

struct RtpRecvChanInfoEx : RtpRecvChanInfo {
  IRtpReceiver* receiver = nullptr;  // not owned
  std::uint32_t ringSize = 9;        // packets
};

class RtpRecvChan : public IUdpReceiver, public std::enable_shared_from_this<RtpRecvChan> {
 public:
  // "RtpRecvChan" when `name` is empty.
  static std::shared_ptr<RtpRecvChan> Create(const std::wstring& name,
                                             const RtpRecvChanInfoEx& info, INetManager& net,
                                             bool selfReopening);
  ~RtpRecvChan() override;
  RtpRecvChan(const RtpRecvChan&) = delete;
  RtpRecvChan& operator=(const RtpRecvChan&) = delete;

  // Opens a socket on each address that is set; a failure logs itself.
  void InitSockets();
  // Closes and drops the sockets.
  void Stop();

  // Under the manager's receive lock: the head packet (maybe none), its
  // slot cleared and the head moved on; and a packet `position` slots
  // after the head (ignored at or past the ring size).
  std::shared_ptr<Packet> GetPacket();
  void AddPacket(std::shared_ptr<Packet> packet, std::uint32_t position);
  std::uint32_t RingSize() const { return std::uint32_t(ring_.size()); }
  // Under the manager's receive lock: whether the last packet handed out
  // was there; logs a change unless the "RtpStreams" switch is off.
  void SetStreamState(bool present);
  bool StreamOk() const { return streamOk_; }

  const std::wstring& GetName() const { return name_; }
  const RtpRecvChanInfoEx& GetInfo() const { return info_; }

  void OnDatagramReceived(IUdpSock* sock, std::unique_ptr<Packet> packet,
                          const SockAddr& from) override;
  void OnError(IUdpSock*, ErrInfo) override {}

 private:
  RtpRecvChan(const std::wstring& name, const RtpRecvChanInfoEx& info, INetManager& net,
              bool selfReopening);

  const std::wstring name_;
  const RtpRecvChanInfoEx info_;
  INetManager& net_;
  const bool selfReopening_;
  const std::shared_ptr<IDebugLog> log_;
  const bool logStreams_;
  std::shared_ptr<IUdpSock> sockets_[2];
  std::vector<std::shared_ptr<Packet>> ring_;
  std::uint32_t head_ = 0;
  bool streamOk_ = false;
};

}  // namespace Network
