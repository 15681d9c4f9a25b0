#pragma once
// The names of the packet pipes that carry RTP inside the JSON TCP link. A
// device sends through <name>.to_tcp.<role> (the redundancy role of the
// server, "A" or "B") and receives through <name>.from_tcp; a server names
// its pipes <name>.to_tcp and <name>.from_tcp.
// Thread contract: any thread (pure functions).

#include <string>

#include "core/storage/redundancy_enums.h"

namespace Network {

std::wstring GetClientSendPipeId(const std::wstring& name, Redundancy::RedundancyRole role);
std::wstring GetClientRecvPipeId(const std::wstring& name);
std::wstring GetServerSendPipeId(const std::wstring& name);
std::wstring GetServerRecvPipeId(const std::wstring& name);

}  // namespace Network
