#pragma once
// The local network interfaces as the system lists them now: each interface
// that is up, with its IPv4 addresses and masks and its hardware address,
// and small helpers for IPv4 addresses in text and numeric form. The device
// asks GetMacAddress for the hardware address of the interface that holds
// its own address when it logs in. Nothing is cached: every query reads the
// system anew.
//
//   if (auto mac = Network::GetMacAddress(L"192.168.1.10")) login.mac = mac->ToWString();
//
// Thread contract: any thread (no state).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Network {

// An IPv4 address as four parts, the first dotted number first. Parts
// parsed from text are not limited to 0..255.
struct IpAddrParts {
  IpAddrParts() = default;
  // A 32-bit address in host byte order (the first number in the top byte).
  explicit IpAddrParts(unsigned long value);
  // Four pieces separated by '.', each read as std::stoi does (which throws
  // std::invalid_argument or std::out_of_range); any other number of pieces
  // gives 0.0.0.0.
  explicit IpAddrParts(std::wstring const& text);

  // Whether the address lies in the network: all four parts, the address
  // and the network both masked.
  bool IsIpBelongsToNetwork(IpAddrParts const& network, IpAddrParts const& mask) const;
  // "192.168.0.10".
  std::string ToString() const;

  std::uint16_t parts[4] = {0, 0, 0, 0};
};

// One IPv4 address of an interface, both words in host byte order.
struct InterfaceAddress {
  // Whether ip lies in this address's network (all four octets masked).
  bool IsIpBelongsToNetwork(IpAddrParts const& ip) const;
  std::string IpAddressToString() const;
  std::string MaskToString() const;
  std::wstring IpAddressToWString() const;
  std::wstring MaskToWString() const;

  std::uint32_t address = 0;
  std::uint32_t mask = 0;  // 0 when the system reports none
};

// A hardware address in transmission order; empty when the interface has
// none (an all-zero address, as loopback reports, counts as none).
struct InterfaceMacAddress {
  // "02:1a:b3:00:4c:ff"; empty for no address.
  std::string ToString() const;
  std::wstring ToWString() const;

  std::vector<std::uint8_t> bytes;
};

struct InterfaceConfig {
  std::vector<InterfaceAddress> addresses;  // in the system's order
  InterfaceMacAddress mac;
};

// Interfaces by name.
using InterfaceTable = std::map<std::wstring, InterfaceConfig>;

// The interfaces that are up and have an IPv4 address or a hardware address;
// empty when the system cannot list them.
InterfaceTable get_local_interfaces();
InterfaceTable GetInterfaces();
// The hardware address of the first interface (by name) holding the address,
// given as dotted text and compared as text; empty when none holds it.
std::optional<InterfaceMacAddress> GetMacAddress(std::wstring const& address);
// The pieces between separators: empty pieces stay, a trailing separator
// adds none, an empty text gives none.
std::vector<std::wstring> split(std::wstring const& text, wchar_t separator);

}  // namespace Network
