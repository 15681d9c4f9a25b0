/*
 * Compares two stream descriptions, first their transport context and then member by member,
 * stopping at the first difference.
 */
#include "intercom/rtp/rtp_io_info.h"

namespace Network {

bool RtpIoInfo::operator==(const RtpIoInfo& other) const {
  // The cast picks the base's comparison; without it this operator would call itself endlessly. A
  // new member has to be added here by hand, or changes to it go unnoticed.
  return static_cast<const RtpTransportContext&>(*this) == other && streamId == other.streamId &&
         recvTransport == other.recvTransport && sendTransport == other.sendTransport &&
         carriedList == other.carriedList && senderFlagA == other.senderFlagA &&
         senderNumber == other.senderNumber && commonFlag == other.commonFlag &&
         receiverFlag == other.receiverFlag && senderFlagB == other.senderFlagB &&
         serverSide == other.serverSide && receiverEnabled == other.receiverEnabled &&
         senderEnabled == other.senderEnabled;
}

}  // namespace Network
