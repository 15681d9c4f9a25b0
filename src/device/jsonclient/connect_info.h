#pragma once
// What the server-message controller tells the JSON client to open, and
// what the client reports back about each connection.
//
// Thread contract: plain values.

#include <cstdint>
#include <string>

namespace VelClient {

// One server connection to open.
struct ConnectInfo {
  // The server's redundancy role text, "A" or "B": both connections to one
  // server carry the same name, which is how their duplicates are found.
  std::wstring name;
  std::wstring serverAddr;
  std::uint32_t serverPort = 0;
  bool secure = false;
  // The local address selects the network; a port of 0 lets the system
  // choose.
  std::wstring selfAddr;
  std::uint32_t selfPort = 0;
  // Packet pipes bound to the connection; empty for none.
  std::wstring sendPipeId;
  std::wstring recvPipeId;

  bool operator==(const ConnectInfo&) const = default;
};

// The state of one connection: 0 not connected (or no connection object),
// 1 connect under way, 2 connected.
struct ConnectStateInfo {
  std::wstring addr;
  std::uint32_t port = 0;
  std::int32_t state = 0;

  bool operator==(const ConnectStateInfo&) const = default;
};

}  // namespace VelClient
