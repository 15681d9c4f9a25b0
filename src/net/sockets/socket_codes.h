#pragma once
// The numbers the socket manager and its sockets share: the handler event
// bits a manager passes to a socket's HandleSocketEvents (and a socket asks
// for with GetHandlerEventMask), the socket type codes of GetType, and the
// connect states of a TCP connection.
//
// Thread contract: any thread (constants only).

#include <cstdint>

namespace Network {

// Handler event bits.
inline constexpr unsigned IDLE = 0x0001;        // queued outbound data; a queued send to run
inline constexpr unsigned FD_READ = 0x0002;     // readable (data or end of stream)
inline constexpr unsigned FD_WRITE = 0x0004;    // writable
inline constexpr unsigned FD_OOB = 0x0008;      // urgent data
inline constexpr unsigned FD_CLOSE = 0x0010;    // the peer hung up
inline constexpr unsigned FD_ACCEPT = 0x0020;   // a connection waits on a listening socket
inline constexpr unsigned FD_CONNECT = 0x0040;  // a non-blocking connect completed without error
inline constexpr unsigned SOCK_ERR = 0x8000;    // the descriptor reports an error (manager only)

// Socket type codes (GetType).
enum SocketType : int {
  kSockTypeBase = 0,
  kSockTypeUdp = 1,
  kSockTypeTcp = 3,
  kSockTypeTls = 4,
  kSockTypeListen = 5,
};

// Connect states of a TCP or TLS connection (GetConnectState).
enum ConnectState : std::int32_t {
  kDisconnected = 0,
  kConnecting = 1,
  kConnected = 2,
};

}  // namespace Network
