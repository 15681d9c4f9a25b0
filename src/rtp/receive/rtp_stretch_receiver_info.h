#pragma once
// What the stretch receiver is set up from: its stretch buffer's context,
// the settings of its receive queue and whether its sockets reopen
// themselves after a failure.
// Thread contract: a plain record (one thread at a time).

#include "intercom/rtp/stretch_buffer_context.h"
#include "rtp/receive/rtp_in_queue.h"

namespace Network {

struct RtpStretchReceiverInfo : StretchBufferContext {
  RtpInQueueInfo inQueue;
  bool selfReopening = false;
};

}  // namespace Network
