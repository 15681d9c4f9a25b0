/*
 * Builds pipe names by adding fixed suffixes: for L"x" and role B the client's send name is
 * L"x.to_tcp.B", while the other three names carry no role.
 */
#include "messages/core/pipe_names.h"

namespace Network {

std::wstring GetClientSendPipeId(const std::wstring& name, Redundancy::RedundancyRole role) {
  return name + L".to_tcp." + Redundancy::RedundancyRole2Str(role);
}

std::wstring GetClientRecvPipeId(const std::wstring& name) { return name + L".from_tcp"; }

std::wstring GetServerSendPipeId(const std::wstring& name) { return name + L".to_tcp"; }

std::wstring GetServerRecvPipeId(const std::wstring& name) { return name + L".from_tcp"; }

}  // namespace Network
