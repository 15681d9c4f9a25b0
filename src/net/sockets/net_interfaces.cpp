/*
 * Reads the interface list from the system into a table by name and answers hardware address
 * queries from it. Each query builds its own table, so no state is shared. IPv4 words are turned
 * to host byte order on reading, because the octet, mask and text helpers take the first number
 * from the top byte.
 */
#include "net/sockets/net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "base/text/text.h"

namespace Network {

namespace {

// True for an empty range too, which is how a hardware address without bytes becomes empty text.
bool IsAllZero(std::uint8_t const* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

// For 0x01020304 and index 1 the shift is 16, which leaves 2.
std::uint16_t Octet(std::uint32_t word, int index) {
  return static_cast<std::uint16_t>((word >> (24 - 8 * index)) & 0xFF);
}

}  // namespace

IpAddrParts::IpAddrParts(unsigned long value) {
  auto const word = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) parts[i] = Octet(word, i);
}

IpAddrParts::IpAddrParts(std::wstring const& text) {
  std::vector<std::wstring> const pieces = split(text, L'.');
  // "1.2.3.4." passes, since a trailing separator adds no piece; "1..2.3" has four pieces as well,
  // and std::stoi throws on the empty one.
  if (pieces.size() != 4) return;
  for (int i = 0; i < 4; ++i)
    parts[i] = static_cast<std::uint16_t>(std::stoi(pieces[static_cast<std::size_t>(i)]));
}

// A last mask octet of 192 turns 10 into 0 and 70 into 64, so two addresses that differ in just
// that way lie in different networks.
bool IpAddrParts::IsIpBelongsToNetwork(IpAddrParts const& network, IpAddrParts const& mask) const {
  for (int i = 0; i < 4; ++i)
    if ((parts[i] & mask.parts[i]) != (network.parts[i] & mask.parts[i])) return false;
  return true;
}

std::string IpAddrParts::ToString() const {
  // Four parts of up to five digits, three dots and the terminator need 24 characters.
  char text[32];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", unsigned{parts[0]}, unsigned{parts[1]},
                unsigned{parts[2]}, unsigned{parts[3]});
  return text;
}

bool InterfaceAddress::IsIpBelongsToNetwork(IpAddrParts const& ip) const {
  for (int i = 0; i < 4; ++i) {
    std::uint16_t const m = Octet(mask, i);
    if ((ip.parts[i] & m) != (Octet(address, i) & m)) return false;
  }
  return true;
}

std::string InterfaceAddress::IpAddressToString() const { return IpAddrParts(address).ToString(); }

std::string InterfaceAddress::MaskToString() const { return IpAddrParts(mask).ToString(); }

std::wstring InterfaceAddress::IpAddressToWString() const {
  return text::UTF8_UTF16(IpAddressToString());
}

std::wstring InterfaceAddress::MaskToWString() const { return text::UTF8_UTF16(MaskToString()); }

std::string InterfaceMacAddress::ToString() const {
  if (IsAllZero(bytes.data(), bytes.size())) return {};
  std::string text;
  char pair[4];
  for (std::uint8_t const b : bytes) {
    if (!text.empty()) text += ':';
    std::snprintf(pair, sizeof(pair), "%02x", unsigned{b});
    text += pair;
  }
  return text;
}

std::wstring InterfaceMacAddress::ToWString() const { return text::UTF8_UTF16(ToString()); }

// The system lists an interface once per address, so one name may come up several times; the
// lookup with [] gathers those entries in one record. It comes after the checks, so a skipped
// entry creates no record.
InterfaceTable get_local_interfaces() {
  InterfaceTable table;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return table;
  for (ifaddrs const* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    int const family = entry->ifa_addr->sa_family;
    if (family == AF_INET) {
      InterfaceAddress address;
      address.address =
          ntohl(reinterpret_cast<sockaddr_in const*>(entry->ifa_addr)->sin_addr.s_addr);
      if (entry->ifa_netmask != nullptr)
        address.mask =
            ntohl(reinterpret_cast<sockaddr_in const*>(entry->ifa_netmask)->sin_addr.s_addr);
      table[text::UTF8_UTF16(entry->ifa_name)].addresses.push_back(address);
    } else if (family == AF_PACKET) {
      auto const* link = reinterpret_cast<sockaddr_ll const*>(entry->ifa_addr);
      // Bounds the reported length by the size of sll_addr, so that the test and the copy stay
      // inside the array.
      std::size_t const length = std::min<std::size_t>(link->sll_halen, sizeof(link->sll_addr));
      // Only an all-zero address means none; a leading 0 byte is a real
      // (for example locally assigned) address.
      if (length == 0 || IsAllZero(link->sll_addr, length)) continue;
      InterfaceMacAddress& mac = table[text::UTF8_UTF16(entry->ifa_name)].mac;
      mac.bytes.assign(link->sll_addr, link->sll_addr + length);
    }
  }
  ::freeifaddrs(list);
  return table;
}

InterfaceTable GetInterfaces() { return get_local_interfaces(); }

// The match is on text, so a number written with leading zeros finds nothing. An interface without
// a hardware address still gives a value, one with no bytes in it.
std::optional<InterfaceMacAddress> GetMacAddress(std::wstring const& address) {
  InterfaceTable const table = get_local_interfaces();
  for (auto const& [name, config] : table)
    for (InterfaceAddress const& entry : config.addresses)
      if (text::UTF8_UTF16(entry.IpAddressToString()) == address) return config.mac;
  return std::nullopt;
}

// With '.', "a..b" gives "a", an empty piece and "b", while "a." gives just "a".
std::vector<std::wstring> split(std::wstring const& text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  std::wistringstream stream(text);
  std::wstring piece;
  while (std::getline(stream, piece, separator)) pieces.push_back(piece);
  return pieces;
}

}  // namespace Network
