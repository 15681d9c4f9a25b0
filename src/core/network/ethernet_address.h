#pragma once
// A six-byte link-layer (MAC) address with its colon or dash text form.
// Thread contract: value type; one thread per object (const reads from any thread).

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Network::ethernet {

class Address {
 public:
  Address() = default;
  Address(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
          std::uint8_t b5)
      : bytes_{b0, b1, b2, b3, b4, b5} {}
  // Copies six bytes, the first octet first.
  explicit Address(std::uint8_t const* bytes);

  bool IsBroadcast() const;
  // The group bit (bit 0 of the first octet).
  bool IsMulticast() const;
  bool IsNull() const;

  // Two lower-case hexadecimal digits per byte, `separator` between them.
  std::string ToString(char separator) const;
  // Six groups of one or two hexadecimal digits separated by one ':' or '-'
  // (the same one throughout); any other text gives the all-zero address.
  static Address FromString(std::string const& text);

  std::array<std::uint8_t, 6> const& Bytes() const { return bytes_; }
  bool operator==(Address const&) const = default;

 private:
  std::array<std::uint8_t, 6> bytes_{};
};

// ff:ff:ff:ff:ff:ff
Address GetBroadcastAddress();
// 01:00:5e:00:17:aa
Address GetDefaultMulticastAddress();

// The colon form.
std::ostream& operator<<(std::ostream& out, Address const& address);

}  // namespace Network::ethernet

template <>
struct std::hash<Network::ethernet::Address> {
  std::size_t operator()(Network::ethernet::Address const& address) const noexcept;
};
