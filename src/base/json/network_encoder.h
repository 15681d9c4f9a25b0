#pragma once
// Optional transformation of the bytes of JSON messages on a connection,
// given to the message stream parser by the network layer.
//
// Thread contract: the thread of the connection that owns it.

#include <string>

#include "base/core/err_info.h"

namespace Network {

class INetworkEncoder {
 public:
  virtual ~INetworkEncoder() = default;
  // Turns the bytes of one received message (without its terminating 0
  // byte) into the bytes to parse; out is empty on entry.
  virtual ErrInfo Decode(const std::string& in, std::string& out) = 0;
};

}  // namespace Network
