#pragma once
// Where one direction of an RTP stream goes: one or two UDP endpoints (main
// and redundant, one per network), or a named in-process packet pipe when
// RTP rides inside the TCP link to the server; with the receive delay and
// its maximum in milliseconds. Its equality takes part in deciding whether
// the audio path is rebuilt. Also the two numbers an RTP manager cannot run
// without.
// Thread contract: one thread at a time per object.

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "intercom/rtp/payload_type_plan.h"
#include "net/sockets/sock_addr.h"

namespace Network {

class PacketPipeManager;

struct RtpTransportInfo {
  SockAddr addr;
  SockAddr addr2;  // the redundant network's
  // Passed with the addresses to the sender's socket set-up; not compared.
  bool socketFlag = true;
  std::uint32_t socketNumber = 100;
  bool viaPacketPipe = false;
  PacketPipeManager* pipeManager = nullptr;  // not owned
  std::wstring pipeName;
  std::uint32_t recvDelayMs = 5;
  std::uint32_t recvDelayMaxMs = 9;

  // Addresses, delays, pipe flag, pipe name and the very same manager.
  bool operator==(const RtpTransportInfo& other) const;
  bool operator!=(const RtpTransportInfo& other) const { return !(*this == other); }

  // Over a pipe: a manager and a pipe name; otherwise one address set.
  bool IsValid() const;

  // UDP: each address from its text and the port, or cleared for an empty
  // text; the pipe flag and manager are dropped. The pipe name, the socket
  // set-up values and the delays stay.
  void Init(const std::wstring& address, const std::wstring& redundantAddress, unsigned int port);
  void Init(const std::wstring& address, const std::wstring& redundantAddress, unsigned int port,
            unsigned int redundantPort);
  // A packet pipe: both addresses cleared; socket set-up values and delays
  // stay.
  void Init(PacketPipeManager* manager, const std::wstring& name);
};

// One receive channel of an RTP channel manager: the local addresses its
// two sockets bind to, and the payload type it carries (None: not given).
struct RtpRecvChanInfo : RtpTransportInfo {
  RtpPayloadType payloadType = RtpPayloadType::None;
};

// One send channel: its two destinations and its payload type; the other
// numbers are carried for the channel's owner.
struct RtpSendChanInfo : RtpTransportInfo {
  RtpPayloadType payloadType = RtpPayloadType::None;
  std::uint8_t sendFlag = 1;
  std::uint32_t sendNumber = 100;
  std::uint32_t sendOption = 0;
};

// The settings of an RTP channel manager: parallel streams of one rate and
// packet length, received into reorder rings of `queueSize` packets that
// are read `initDelay` packets behind the newest.
struct RtpManagerInfo {
  std::uint32_t sampleFreq = 0;      // Hz
  std::uint32_t packetSmplSize = 0;  // samples per packet
  std::uint32_t queueSize = 9;       // packets
  std::uint32_t initDelay = 5;       // packets
  std::vector<RtpRecvChanInfo> recvChans;
  std::vector<RtpSendChanInfo> sendChans;
  bool selfReopening = false;

  ErrInfo IsValid() const;
};

}  // namespace Network
