#pragma once
// One IP address of a network interface: the address, its IPv4 broadcast
// address, family, scope, the kernel's address flags and the prefix length,
// with its JSON form. The addresses are Boost.Asio addresses (IPv6 with a
// scope id); this header only forward-declares them.
// Thread contract: value type; one thread per object (const reads from any thread).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/text/enum_convert.h"

namespace boost::asio::ip {
class address;
}
namespace JSON {
class Value;
}

namespace Network {

// The monitor maps the kernel's scopes: host 1, link 2, nowhere 0, any
// other 3.
enum class AddressScope : std::int32_t { Abonent = 0, Host = 1, Link = 2, Global = 3 };
enum class AddressFamily : std::int32_t { Unspecified = 0, V4 = 1, V6 = 2 };

// "Abonent", "Host", "Link", "Global"; "Unspecified", "V4", "V6".
extern cmn::EnumConvert<AddressScope> const AddressScopeConv;
extern cmn::EnumConvert<AddressFamily> const AddressFamilyConv;

class NetAddress {
 public:
  using AddrImpl = boost::asio::ip::address;

  // IP and broadcast 0.0.0.0, everything else 0.
  NetAddress();
  NetAddress(NetAddress const& other);
  // The source keeps no addresses: it may only be destroyed.
  NetAddress(NetAddress&& other) noexcept;
  NetAddress& operator=(NetAddress const& other);
  virtual ~NetAddress();

  void setIp(AddrImpl const& ip);
  void setBroadcast(AddrImpl const& broadcast);
  // Parse IPv4 or IPv6 text (an IPv6 zone after "%" included); any other
  // text throws boost::system::system_error and leaves the address as it was.
  void setIp(std::wstring const& text);
  void setBroadcast(std::wstring const& text);
  AddrImpl const& getIp() const { return *ip_; }
  AddrImpl const& getBroadcast() const { return *broadcast_; }
  std::string getIpString() const;
  std::string getBroadcastString() const;

  bool IsIpUnspecified() const;
  bool IsIpLoopback() const;
  bool IsIpMulticast() const;

  // "IP", "Broadcast", "Scope", "Family", "Flags", "PrefixLength".
  void GetToJson(JSON::Value& out) const;
  // Reads the keys in that order and returns true; a missing or bad "IP"
  // or "Broadcast" throws boost::system::system_error out of it.
  bool SetFromJson(JSON::Value const& in);

  AddressFamily family = AddressFamily::Unspecified;
  AddressScope scope = AddressScope::Abonent;
  // The kernel's IFA_F_ flags as received.
  std::uint32_t flags = 0;
  std::uint8_t prefixLength = 0;

 private:
  std::unique_ptr<AddrImpl> ip_;
  std::unique_ptr<AddrImpl> broadcast_;
};

// By IP address alone (IPv4 before IPv6).
bool operator<(NetAddress const& a, NetAddress const& b);
// 192.168.1.10/24
std::ostream& operator<<(std::ostream& out, NetAddress const& address);
std::ostream& operator<<(std::ostream& out, AddressScope scope);

}  // namespace Network
