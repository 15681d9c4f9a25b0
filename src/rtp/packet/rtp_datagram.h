#pragma once
// A received datagram read as an RTP packet of any conformant sender: a
// list of contributing sources, a header extension and padding may follow
// or end the fixed header. The receive path reads the payload right after
// the fixed 12 bytes, so a datagram is brought to that form first: the
// sources and the extension are skipped by their own lengths and the
// padding is cut off.
//
//   if (!TrimToRtpPayload(*packet, fragmentsKept)) { /* not RTP: count, drop */ }
//
// The compressed sender's fragments carry an extension of profile 1 and
// length 0 whose four bytes are followed by the fragment index and count;
// where the stream reassembles fragments, such an extension stays in place
// for the reassembly to read.
// Thread contract: the caller's packet, one thread at a time; no
// allocation.

#include "net/sockets/packet.h"

namespace Network {

// False, and the packet unchanged, for a datagram that is no RTP packet of
// version 2 or whose source list, extension or padding does not fit in it.
// Otherwise the packet holds the fixed header (its source count and padding
// bit cleared, its extension bit cleared unless a fragment's extension was
// kept) followed by the payload.
bool TrimToRtpPayload(Packet& packet, bool keepFragmentExtension);

}  // namespace Network
