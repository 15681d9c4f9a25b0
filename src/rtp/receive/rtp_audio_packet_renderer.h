#pragma once
// The step between the receive queue, which releases packets in sequence
// order, and the receiver's decoding: a renderer takes each packet, may
// hold it, combine it with others or add packets of its own, and hands
// complete packets to the receiver's handler. The receiver calls Process
// with no packet for a position the queue gave up as lost, and Reset when
// the queue restarts the stream.
// Thread contract: owner thread (the receiver's packet thread); no lock.

#include <functional>
#include <memory>

#include "base/core/err_info.h"
#include "media/buffer/sample_counter.h"
#include "net/sockets/packet.h"

namespace Network {

class IRtpAudioPacketRenderer {
 public:
  // Takes one complete packet; answers the frames the receiver made of it.
  using Handler = std::function<media::SampleCounter(std::unique_ptr<Packet>)>;

  virtual ~IRtpAudioPacketRenderer() = default;
  virtual void Reset() = 0;
  virtual ErrInfo Init(Handler handler) = 0;
  // Takes the packet (which may be empty) in every case.
  virtual ErrInfo Process(std::unique_ptr<Packet> packet) = 0;
};

}  // namespace Network
