#pragma once
// The general RTP channel managers: a set of parallel RTP streams
// ("channels"), each on its own pair of UDP sockets (main and redundant
// network), numbered from one shared sequence and timestamp space. Receive
// channels feed reorder rings that a consumer drains one packet per channel
// per packet period; send channels transmit one packet per channel per
// call. The manager is a media-clock source driven by the received
// timestamps. The audio manager puts float channel buffers on top.
//
// Thread contract: datagrams arrive on the socket manager's thread;
// RecvPackets / RecvAudio from one consumer thread, SendPackets / SendAudio
// from one producer thread; configuration (Init, Stop, the setters,
// AddTarget, DelTarget) while no traffic call runs.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/err_info.h"
#include "core/timers/sync_source.h"
#include "intercom/rtp/payload_type_plan.h"
#include "intercom/rtp/rtp_transport_info.h"
#include "net/sockets/packet.h"
#include "net/sockets/sock_addr.h"
#include "rtp/packet/rtp_packet.h"

namespace Network {

class RtpRecvChan;

// Where a receive channel hands its datagrams.
class IRtpReceiver {
 public:
  virtual ~IRtpReceiver() = default;
  virtual void OnRtpPacketReceived(RtpRecvChan& channel, std::unique_ptr<Packet> packet,
                                   const SockAddr& from) = 0;
};

// May replace each outgoing packet: result 0 sends the packets put in
// `out` instead; any other result sends the packet as it is.
class IRtpIoProcessor {
 public:
  virtual ~IRtpIoProcessor() = default;
  virtual int ProcessPacket(RtpPacket& packet, std::vector<RtpPacket>& out) = 0;
};

class IRtpManager : public ISyncSource {
 public:
  ~IRtpManager() override = default;
  // Validates, then rebuilds every channel and opens its sockets.
  virtual ErrInfo Init(const RtpManagerInfo& info) = 0;
  virtual ErrInfo Start() = 0;
  // Closes and drops every channel; traffic needs a new Init.
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  virtual unsigned int RecvChannelsCount() const = 0;
  virtual unsigned int SendChannelsCount() const = 0;
  // Destination and local address of send channel `index`, socket 0 (main)
  // or 1 (redundant).
  virtual ErrInfo SetSendChanAddr(unsigned int index, const SockAddr& destination,
                                  const SockAddr& local) = 0;
  virtual ErrInfo SetSendChanAddr2(unsigned int index, const SockAddr& destination,
                                   const SockAddr& local) = 0;
  virtual ErrInfo SetPayloadType(unsigned int index, RtpPayloadType type) = 0;
  // One packet (or none) per receive channel, then the read position moves
  // on by one.
  virtual void RecvPackets(std::vector<std::shared_ptr<Packet>>& packets) = 0;
  // One packet per send channel, stamped with the shared sequence number
  // and timestamp.
  virtual void SendPackets(const std::vector<std::shared_ptr<Packet>>& packets) = 0;
  virtual void SetIoProcessor(IRtpIoProcessor* processor) = 0;
  // Whether the last packet receive channel `index` handed out was there.
  virtual bool IsStreamOk(unsigned int index) const = 0;
};

// Float channel buffers to and from the packets: one array per audio
// channel, the RTP channels' audio channels taken in order; an entry may be
// null (no buffer for that audio channel).
class IRtpAudio {
 public:
  virtual ~IRtpAudio() = default;
  virtual void RecvAudio(const std::vector<float*>& buffers, std::uint32_t frames) = 0;
  virtual void SendAudio(const std::vector<float*>& buffers, std::uint32_t frames) = 0;
};

class IRtpAudioManager : public IRtpManager, public IRtpAudio {
 public:
  ~IRtpAudioManager() override = default;
};

}  // namespace Network
