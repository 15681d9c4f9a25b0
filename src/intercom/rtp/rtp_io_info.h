#pragma once
// The complete description of one RTP stream set, receiving and sending.
// The audio engine builds one from the stored records and rebuilds its
// running path only when the new one differs from the running one, so its
// equality decides when audio is interrupted: every member takes part but
// the carried number and the shared sender object.
// Thread contract: one thread at a time per object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_transport_context.h"

namespace Network {

struct RtpIoInfo : RtpTransportContext {
  // The device_id label of the stream's metrics and its stretch buffer's id.
  std::wstring streamId;
  // Where the receiver listens, with its receive delays; the sender copies
  // its two addresses.
  RtpTransportInfo recvTransport;
  RtpTransportInfo sendTransport;
  // The meaning of the following numbers and flags belongs to the
  // transport; only their part in equality is fixed here.
  std::uint32_t carriedNumber = 0;  // not compared
  std::vector<std::optional<std::uint32_t>> carriedList;
  bool senderFlagA = true;
  std::uint32_t senderNumber = 100;
  bool commonFlag = false;
  bool receiverFlag = false;
  bool senderFlagB = false;
  std::shared_ptr<void> sharedSenderObject;  // not compared
  // Picks the server-side stretch-buffer rule instead of the client's.
  bool serverSide = false;
  bool receiverEnabled = true;
  bool senderEnabled = true;

  bool operator==(const RtpIoInfo& other) const;
  bool operator!=(const RtpIoInfo& other) const { return !(*this == other); }
};

}  // namespace Network
