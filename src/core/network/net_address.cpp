/*
 * Holds an interface address as two heap-allocated Boost.Asio addresses plus plain fields, and
 * converts it to and from JSON and stream text. The text setters and SetFromJson go through
 * ParseAddress, so bad text surfaces as an exception, not a return value. The getters dereference
 * the two pointers unchecked, which relies on each constructor filling them; only a move empties
 * them, in its source.
 */
#include "core/network/net_address.h"

#include <ostream>

#include <boost/asio/ip/address.hpp>

#include "base/json/json_value.h"
#include "base/text/text.h"

namespace Network {

cmn::EnumConvert<AddressScope> const AddressScopeConv({{AddressScope::Abonent, L"Abonent"},
                                                       {AddressScope::Host, L"Host"},
                                                       {AddressScope::Link, L"Link"},
                                                       {AddressScope::Global, L"Global"}});
cmn::EnumConvert<AddressFamily> const AddressFamilyConv({{AddressFamily::Unspecified,
                                                          L"Unspecified"},
                                                         {AddressFamily::V4, L"V4"},
                                                         {AddressFamily::V6, L"V6"}});

namespace {

// Empty text is no address either, so it throws like any malformed text.
NetAddress::AddrImpl ParseAddress(std::wstring const& text) {
  return boost::asio::ip::make_address(text::UTF16_UTF8(text));
}

}  // namespace

// Both pointers are filled even for an empty address, because getters, setters and copies
// dereference them without a check.
NetAddress::NetAddress()
    : ip_(std::make_unique<AddrImpl>(boost::asio::ip::address_v4())),
      broadcast_(std::make_unique<AddrImpl>(boost::asio::ip::address_v4())) {}

NetAddress::NetAddress(NetAddress const& other)
    : family(other.family),
      scope(other.scope),
      flags(other.flags),
      prefixLength(other.prefixLength),
      ip_(std::make_unique<AddrImpl>(*other.ip_)),
      broadcast_(std::make_unique<AddrImpl>(*other.broadcast_)) {}

// Takes over the two pointers without allocating, which is what lets it be noexcept.
NetAddress::NetAddress(NetAddress&& other) noexcept
    : family(other.family),
      scope(other.scope),
      flags(other.flags),
      prefixLength(other.prefixLength),
      ip_(std::move(other.ip_)),
      broadcast_(std::move(other.broadcast_)) {}

// There is no move assignment, so assigning from a temporary also comes here and makes deep
// copies.
NetAddress& NetAddress::operator=(NetAddress const& other) {
  if (this == &other) return *this;
  ip_ = std::make_unique<AddrImpl>(*other.ip_);
  broadcast_ = std::make_unique<AddrImpl>(*other.broadcast_);
  family = other.family;
  scope = other.scope;
  flags = other.flags;
  prefixLength = other.prefixLength;
  return *this;
}

// Defined here because unique_ptr needs the complete address type to delete it, and the header
// only forward-declares it.
NetAddress::~NetAddress() = default;

void NetAddress::setIp(AddrImpl const& ip) { *ip_ = ip; }
void NetAddress::setBroadcast(AddrImpl const& broadcast) { *broadcast_ = broadcast; }
void NetAddress::setIp(std::wstring const& text) { *ip_ = ParseAddress(text); }
void NetAddress::setBroadcast(std::wstring const& text) { *broadcast_ = ParseAddress(text); }

std::string NetAddress::getIpString() const { return ip_->to_string(); }
std::string NetAddress::getBroadcastString() const { return broadcast_->to_string(); }

bool NetAddress::IsIpUnspecified() const { return ip_->is_unspecified(); }
bool NetAddress::IsIpLoopback() const { return ip_->is_loopback(); }
bool NetAddress::IsIpMulticast() const { return ip_->is_multicast(); }

void NetAddress::GetToJson(JSON::Value& out) const {
  out[L"IP"] = text::UTF8_UTF16(getIpString());
  out[L"Broadcast"] = text::UTF8_UTF16(getBroadcastString());
  out[L"Scope"] = AddressScopeConv.Name(scope);
  out[L"Family"] = AddressFamilyConv.Name(family);
  out[L"Flags"] = flags;
  // The field is a character type; the cast passes it on as a number.
  out[L"PrefixLength"] = static_cast<int>(prefixLength);
}

bool NetAddress::SetFromJson(JSON::Value const& in) {
  setIp(in.TryGet<std::wstring>(L"IP", std::wstring()));
  // If this throws, the new IP is already set while the scope, family, flags and prefix length
  // keep their former values.
  setBroadcast(in.TryGet<std::wstring>(L"Broadcast", std::wstring()));
  // A missing "Scope" takes the default name "Abonent", which converts back to that scope;
  // "Family" works likewise with "Unspecified".
  scope = AddressScopeConv.Value(
      in.TryGet<std::wstring>(L"Scope", AddressScopeConv.Name(AddressScope::Abonent)));
  family = AddressFamilyConv.Value(
      in.TryGet<std::wstring>(L"Family", AddressFamilyConv.Name(AddressFamily::Unspecified)));
  flags = in.TryGet<unsigned int>(L"Flags", 0u);
  // Keeps the low eight bits: 24 stays 24, while 280 (0x118) also becomes 24.
  prefixLength = static_cast<std::uint8_t>(in.TryGet<unsigned int>(L"PrefixLength", 0u) & 0xFFu);
  return true;
}

// Two addresses that differ only in prefix length or scope count as equivalent, so an ordered set
// would keep just one of them.
bool operator<(NetAddress const& a, NetAddress const& b) { return a.getIp() < b.getIp(); }

std::ostream& operator<<(std::ostream& out, NetAddress const& address) {
  // Without the cast the prefix length would print as a character.
  return out << address.getIpString() << '/' << static_cast<unsigned>(address.prefixLength);
}

std::ostream& operator<<(std::ostream& out, AddressScope scope) {
  return out << text::UTF16_UTF8(AddressScopeConv.Name(scope));
}

}  // namespace Network
