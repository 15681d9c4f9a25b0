/*
 * Fills a connection record with local defaults and copies it to and from JSON, using the member
 * names as keys.
 */
#include "intercom/device/connection_info.h"

#include "base/json/json_value.h"

namespace Velmora::Core {

// Overwrites every member, so nothing set earlier survives. Servers A and B share one port number
// and differ by their loopback address.
void ConnectionInfo::InitNewStruct() {
  SelfIpAddr1 = L"127.0.0.1";
  SelfIpAddr2.clear();
  SelfRtpPort = 17777;
  ServerIpAddrA1 = L"127.0.0.1";
  ServerIpAddrA2.clear();
  ServerTcpPortA = 15352;
  ServerIpAddrB1 = L"127.0.0.3";
  ServerIpAddrB2.clear();
  ServerTcpPortB = 15352;
  ServerSecureTcpA = true;
  ServerSecureTcpB = true;
}

// Keys already in `out` under other names stay. An unset second address is written as an empty
// text, not left out.
void ConnectionInfo::GetToJson(JSON::Value& out) const {
  out[L"SelfIpAddr1"] = SelfIpAddr1;
  out[L"SelfIpAddr2"] = SelfIpAddr2;
  out[L"SelfRtpPort"] = SelfRtpPort;
  out[L"ServerIpAddrA1"] = ServerIpAddrA1;
  out[L"ServerIpAddrA2"] = ServerIpAddrA2;
  out[L"ServerTcpPortA"] = ServerTcpPortA;
  out[L"ServerIpAddrB1"] = ServerIpAddrB1;
  out[L"ServerIpAddrB2"] = ServerIpAddrB2;
  out[L"ServerTcpPortB"] = ServerTcpPortB;
  out[L"ServerSecureTcpA"] = ServerSecureTcpA;
  out[L"ServerSecureTcpB"] = ServerSecureTcpB;
}

// Replaces the whole record and never merges: reading an empty object after InitNewStruct leaves
// all addresses empty, the three ports 0 and both secure flags false.
bool ConnectionInfo::SetFromJson(const JSON::Value& in) {
  const std::wstring none;
  SelfIpAddr1 = in.TryGet(L"SelfIpAddr1", none);
  SelfIpAddr2 = in.TryGet(L"SelfIpAddr2", none);
  SelfRtpPort = in.TryGet<unsigned short>(L"SelfRtpPort", 0);
  ServerIpAddrA1 = in.TryGet(L"ServerIpAddrA1", none);
  ServerIpAddrA2 = in.TryGet(L"ServerIpAddrA2", none);
  ServerTcpPortA = in.TryGet<unsigned short>(L"ServerTcpPortA", 0);
  ServerIpAddrB1 = in.TryGet(L"ServerIpAddrB1", none);
  ServerIpAddrB2 = in.TryGet(L"ServerIpAddrB2", none);
  ServerTcpPortB = in.TryGet<unsigned short>(L"ServerTcpPortB", 0);
  ServerSecureTcpA = in.TryGet(L"ServerSecureTcpA", false);
  ServerSecureTcpB = in.TryGet(L"ServerSecureTcpB", false);
  return true;
}

}  // namespace Velmora::Core
