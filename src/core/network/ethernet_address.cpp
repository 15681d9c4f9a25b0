/*
 * Converts six-byte addresses to and from text, classifies them by their bytes and hashes them.
 * Parsing is strict: the scan must match the whole text, then separators and values are checked,
 * and a failure yields the null address. A caller therefore can't tell bad text from a parsed
 * 00:00:00:00:00:00.
 */
#include "core/network/ethernet_address.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include <boost/container_hash/hash.hpp>

namespace Network::ethernet {

Address::Address(std::uint8_t const* bytes) { std::memcpy(bytes_.data(), bytes, bytes_.size()); }

bool Address::IsBroadcast() const {
  for (std::uint8_t const byte : bytes_)
    if (byte != 0xFF) return false;
  return true;
}

bool Address::IsMulticast() const { return (bytes_[0] & 0x01) != 0; }

bool Address::IsNull() const {
  for (std::uint8_t const byte : bytes_)
    if (byte != 0) return false;
  return true;
}

std::string Address::ToString(char separator) const {
  // Twelve digits, five separators and the terminator make 18.
  char text[18];
  std::snprintf(text, sizeof(text), "%02x%c%02x%c%02x%c%02x%c%02x%c%02x", bytes_[0], separator,
                bytes_[1], separator, bytes_[2], separator, bytes_[3], separator, bytes_[4],
                separator, bytes_[5]);
  return text;
}

Address Address::FromString(std::string const& text) {
  unsigned short groups[6] = {};
  // Each entry holds one separator character and the terminator that %[ appends.
  char separators[5][2] = {};
  int consumed = 0;
  int const items =
      std::sscanf(text.c_str(), "%2hx%1[:-]%2hx%1[:-]%2hx%1[:-]%2hx%1[:-]%2hx%1[:-]%2hx%n",
                  &groups[0], separators[0], &groups[1], separators[1], &groups[2], separators[2],
                  &groups[3], separators[3], &groups[4], separators[4], &groups[5], &consumed);
  // %n is no conversion: a whole match counts 11 items. An embedded zero
  // ends the scan early and so fails the length test.
  if (items != 11 || consumed < 0 || static_cast<std::size_t>(consumed) != text.size())
    return Address();
  // "01:02-03:04:05:06" passes the scan but is refused here.
  for (auto const& separator : separators)
    if (separator[0] != separators[0][0]) return Address();
  Address address;
  for (int i = 0; i < 6; ++i) {
    // The two-character width admits a sign: "-1" scans as 0xFFFF, and the cast alone would turn
    // that into ff.
    if (groups[i] > 0xFF) return Address();
    address.bytes_[i] = static_cast<std::uint8_t>(groups[i]);
  }
  return address;
}

Address GetBroadcastAddress() { return Address(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF); }

Address GetDefaultMulticastAddress() { return Address(0x01, 0x00, 0x5e, 0x00, 0x17, 0xaa); }

std::ostream& operator<<(std::ostream& out, Address const& address) {
  return out << address.ToString(':');
}

}  // namespace Network::ethernet

std::size_t std::hash<Network::ethernet::Address>::operator()(
    Network::ethernet::Address const& address) const noexcept {
  // Hashes the same six bytes that operator== compares, so equal addresses get equal hashes.
  return boost::hash_range(address.Bytes().begin(), address.Bytes().end());
}
