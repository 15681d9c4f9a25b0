#pragma once
// One network interface of the host: index, name, link type, the kernel's
// interface flags, operational state, MTU, link-layer addresses and its IP
// addresses keyed by their text, with the JSON form the stored network
// state uses and an `ip addr`-like text form for diagnostics.
// Thread contract: value type; one thread per object (const reads from any thread).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>

#include "base/text/enum_convert.h"
#include "core/network/ethernet_address.h"
#include "core/network/net_address.h"

namespace Network {

enum class InterfaceType : std::int32_t { Undefined = -1, Loopback = 0, Ethernet = 1 };
enum class InterfaceState : std::int32_t {
  Undefined = -1,
  Down = 0,
  NoCarrier = 1,
  Dormant = 2,
  Running = 3
};

// "Undefined", "Loopback", "Ethernet"; "Undefined", "Down", "NoCarrier",
// "Dormant", "Running".
extern cmn::EnumConvert<InterfaceType> const IfaceTypeConv;
extern cmn::EnumConvert<InterfaceState> const IfaceStateConv;

// The kernel's values the monitor compares with.
namespace linux_if {
// Operational states (RFC 2863).
inline constexpr std::uint8_t OPER_STATE_UNKNOWN = 0;
inline constexpr std::uint8_t OPER_STATE_NOTPRESENT = 1;
inline constexpr std::uint8_t OPER_STATE_DOWN = 2;
inline constexpr std::uint8_t OPER_STATE_LOWERLAYERDOWN = 3;
inline constexpr std::uint8_t OPER_STATE_TESTING = 4;
inline constexpr std::uint8_t OPER_STATE_DORMANT = 5;
inline constexpr std::uint8_t OPER_STATE_UP = 6;
// Interface flags above the classic sixteen.
inline constexpr std::uint32_t FLAG_LOWER_UP = 0x10000;
inline constexpr std::uint32_t FLAG_DORMANT = 0x20000;
inline constexpr std::uint32_t FLAG_ECHO = 0x40000;
}  // namespace linux_if

class NetInterface {
 public:
  // IP text (getIpString) to the address.
  using AddressTable = std::unordered_map<std::string, NetAddress>;

  NetInterface() = default;

  void SetIndex(int index) { index_ = index; }
  void SetName(std::string const& name) { name_ = name; }
  void SetType(InterfaceType type) { type_ = type; }
  void SetFlags(unsigned flags) { flags_ = flags; }
  void SetEthernetAddress(ethernet::Address const& address) { ethernetAddress_ = address; }
  void SetEthernetBroadcastAddress(ethernet::Address const& address) {
    ethernetBroadcastAddress_ = address;
  }
  // True when the value changed.
  bool SetState(InterfaceState state);
  bool SetMtu(unsigned mtu);

  int GetIndex() const { return index_; }
  std::string const& GetName() const { return name_; }
  InterfaceType GetType() const { return type_; }
  unsigned GetFlags() const { return flags_; }
  InterfaceState GetState() const { return state_; }
  unsigned GetMtu() const { return mtu_; }
  ethernet::Address const& GetEthernetAddress() const { return ethernetAddress_; }
  ethernet::Address const& GetEthernetBroadcastAddress() const { return ethernetBroadcastAddress_; }
  AddressTable const& GetAddresses() const { return addresses_; }

  bool IsUp() const { return (flags_ & 0x1u) != 0; }
  bool CanBroadcast() const { return (flags_ & 0x2u) != 0; }
  bool IsLoopback() const { return (flags_ & 0x8u) != 0; }
  bool IsPointToPoint() const { return (flags_ & 0x10u) != 0; }
  bool CanMulticast() const { return (flags_ & 0x1000u) != 0; }

  bool HasAddress(std::string const& ipText) const;
  // Refuses an unspecified IP (0.0.0.0, ::) and an IP already listed.
  bool AddNetworkAddress(NetAddress const& address);
  // True when an entry with the address's IP was erased.
  bool RemoveNetworkAddress(NetAddress const& address);

  // "Index", "Name", "Flags", "Type", "State", "MTU", "EthernetAddress",
  // "BroadbandAddress", "Addresses".
  void GetToJson(JSON::Value& out) const;
  // A missing "Addresses" throws JSON::Exception after the other fields
  // were stored; an address element that cannot be read gives false.
  bool SetFromJson(JSON::Value const& in);

 private:
  int index_ = 0;
  std::string name_;
  InterfaceType type_ = InterfaceType::Undefined;
  unsigned flags_ = 0;
  InterfaceState state_ = InterfaceState::Undefined;
  unsigned mtu_ = 0;
  ethernet::Address ethernetAddress_;
  ethernet::Address ethernetBroadcastAddress_;
  AddressTable addresses_;
};

std::wstring InterfaceType2Str(InterfaceType type);
std::wstring InterfaceState2Str(InterfaceState state);
// A text not in the table gives 0 ("Loopback", "Down").
InterfaceType Str2InterfaceType(std::wstring const& text);
InterfaceState Str2InterfaceState(std::wstring const& text);

// Writes the name of `flag` when it is set in `flags` and clears it there,
// followed by "," when bits remain.
void printFlag(std::ostream& out, unsigned& flags, unsigned flag, char const* name);

// 2: eth0: <UP,BROADCAST,RUNNING,MULTICAST,LOWER_UP> state Running mtu 1500
//     link/Ethernet 00:1a:2b:3c:4d:5e brd ff:ff:ff:ff:ff:ff
//     inet 192.168.1.10/24 brd 192.168.1.255 scope Global
std::ostream& operator<<(std::ostream& out, NetInterface const& interface);
std::ostream& operator<<(std::ostream& out, InterfaceType type);
std::ostream& operator<<(std::ostream& out, InterfaceState state);

}  // namespace Network
