#pragma once
// The send queue of a socket: shared packets on a ring that only grows, so
// that packets are taken and dropped without allocating. A socket's queue
// is made with its working length, and the audio thread, which fills it
// over the server link, adds only where there is room.
//
// Thread contract: owner thread (the socket's queue mutex serialises its users).

#include <memory>

#include "base/core/growing_ring.h"
#include "net/sockets/packet.h"

namespace Network {

using PacketQueue = os::GrowingRing<std::shared_ptr<Packet>>;

}  // namespace Network
