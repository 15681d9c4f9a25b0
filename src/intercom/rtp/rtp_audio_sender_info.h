#pragma once
// What an RTP audio sender is built from: the stream's stretch-buffer
// context (transport, format, payload plan, stretch type) plus the local
// addresses it sends from, whether its sockets reopen themselves, and an
// optional transformer that may turn each finished packet into others.
// Thread contract: one thread at a time per object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/stretch_buffer_context.h"
#include "net/sockets/packet.h"
#include "net/sockets/sock_addr.h"

namespace Network {

// Turns one finished RTP packet into zero or more packets to send instead.
// Called under the sender's send lock, on the sending thread.
class IRtpPacketTransformer {
 public:
  virtual ~IRtpPacketTransformer() = default;
  virtual void Transform(const Packet& packet, std::vector<std::unique_ptr<Packet>>& out) = 0;
};

struct RtpAudioSenderInfo : StretchBufferContext {
  std::wstring deviceId;
  // The local addresses toward the main and the redundant destination; the
  // sender binds to them with any free port.
  SockAddr localAddr;
  SockAddr localAddr2;
  std::uint8_t selfReopening = 0;
  std::shared_ptr<IRtpPacketTransformer> packetTransformer;
};

}  // namespace Network
