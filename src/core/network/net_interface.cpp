/*
 * Holds the record of one host interface and converts it to and from JSON and into readable text.
 * The address table is keyed by IP text, and adding, removing, looking up and loading all go
 * through that key. The two name tables serve the JSON form, the string helpers and the stream
 * operators alike, so these agree on spelling. SetFromJson reads the keys GetToJson writes and
 * replaces the whole record rather than merging into it.
 */
#include "core/network/net_interface.h"

#include <list>
#include <ostream>

#include "base/json/json_value.h"
#include "base/text/text.h"

namespace Network {

// These names are also the stored JSON text. If one is renamed, records saved under the old name
// no longer match and fall back to the value 0, Loopback here and Down for the states.
cmn::EnumConvert<InterfaceType> const IfaceTypeConv({{InterfaceType::Undefined, L"Undefined"},
                                                     {InterfaceType::Loopback, L"Loopback"},
                                                     {InterfaceType::Ethernet, L"Ethernet"}});
cmn::EnumConvert<InterfaceState> const IfaceStateConv({{InterfaceState::Undefined, L"Undefined"},
                                                       {InterfaceState::Down, L"Down"},
                                                       {InterfaceState::NoCarrier, L"NoCarrier"},
                                                       {InterfaceState::Dormant, L"Dormant"},
                                                       {InterfaceState::Running, L"Running"}});

bool NetInterface::SetState(InterfaceState state) {
  // Setting Running twice gives true and then false, so a caller can tell a real change from a
  // repeat.
  if (state == state_) return false;
  state_ = state;
  return true;
}

bool NetInterface::SetMtu(unsigned mtu) {
  if (mtu == mtu_) return false;
  mtu_ = mtu;
  return true;
}

bool NetInterface::HasAddress(std::string const& ipText) const {
  // The match is on exact text: pass the spelling getIpString gives, as another spelling of the
  // same IPv6 address is not found.
  return addresses_.find(ipText) != addresses_.end();
}

bool NetInterface::AddNetworkAddress(NetAddress const& address) {
  if (address.IsIpUnspecified()) return false;
  // emplace leaves an existing entry untouched, so adding a listed IP with other details does not
  // update it; remove it first.
  return addresses_.emplace(address.getIpString(), address).second;
}

bool NetInterface::RemoveNetworkAddress(NetAddress const& address) {
  // Only the IP text is compared, so the other fields of the argument need not match the stored
  // entry.
  return addresses_.erase(address.getIpString()) != 0;
}

void NetInterface::GetToJson(JSON::Value& out) const {
  out[L"Index"] = index_;
  out[L"Name"] = text::UTF8_UTF16(name_);
  out[L"Flags"] = flags_;
  out[L"Type"] = IfaceTypeConv.Name(type_);
  out[L"State"] = IfaceStateConv.Name(state_);
  out[L"MTU"] = mtu_;
  out[L"EthernetAddress"] = text::UTF8_UTF16(ethernetAddress_.ToString(':'));
  out[L"BroadbandAddress"] = text::UTF8_UTF16(ethernetBroadcastAddress_.ToString(':'));
  JSON::Value& addresses = out[L"Addresses"];
  // Makes the value an array before the loop, so an interface without addresses still writes the
  // key that SetFromJson requires.
  addresses.SetTypeArray();
  unsigned int index = 0;
  // Elements follow the hash table's order, which is unspecified, so equal records may list their
  // addresses differently.
  for (auto const& entry : addresses_) entry.second.GetToJson(addresses[index++]);
}

namespace {

ethernet::Address ReadMac(JSON::Value const& in, wchar_t const* key) {
  auto const text = in.TryGetOpt<std::wstring>(key);
  return text ? ethernet::Address::FromString(text::UTF16_UTF8(*text)) : ethernet::Address();
}

template <class E>
E ReadEnum(JSON::Value const& in, wchar_t const* key, cmn::EnumConvert<E> const& table) {
  // No text gives Undefined, while a text the table does not know gives 0, so the two cases stay
  // distinct.
  auto const text = in.TryGetOpt<std::wstring>(key);
  return text ? table.Value(*text) : E::Undefined;
}

}  // namespace

bool NetInterface::SetFromJson(JSON::Value const& in) {
  index_ = in.TryGet<int>(L"Index", -1);
  name_ = text::UTF16_UTF8(in.TryGet<std::wstring>(L"Name", std::wstring()));
  flags_ = in.TryGet<unsigned int>(L"Flags", 0u);
  type_ = ReadEnum(in, L"Type", IfaceTypeConv);
  state_ = ReadEnum(in, L"State", IfaceStateConv);
  mtu_ = static_cast<unsigned>(in.TryGet<int>(L"MTU", 0));
  ethernetAddress_ = ReadMac(in, L"EthernetAddress");
  ethernetBroadcastAddress_ = ReadMac(in, L"BroadbandAddress");

  JSON::Value const& elements = in[L"Addresses"];  // throws when missing
  // A list keeps each element where it was made: the one being read when
  // something throws is kept as far as it was read.
  std::list<NetAddress> read;
  bool result = true;
  // With three elements of which the second throws, the first and the partly read second are kept,
  // the third is not read and the result is false.
  try {
    unsigned long long const count = elements.ArraySize();
    for (unsigned long long i = 0; i < count; ++i) {
      read.emplace_back();
      read.back().SetFromJson(elements[i]);
    }
  } catch (...) {
    result = false;
  }
  // The old addresses go only here, after reading, so they survive when the missing key throws
  // above. Of two elements with the same IP the later one wins.
  addresses_.clear();
  for (NetAddress const& address : read)
    addresses_.insert_or_assign(address.getIpString(), address);
  return result;
}

std::wstring InterfaceType2Str(InterfaceType type) { return IfaceTypeConv.Name(type); }
std::wstring InterfaceState2Str(InterfaceState state) { return IfaceStateConv.Name(state); }
InterfaceType Str2InterfaceType(std::wstring const& text) { return IfaceTypeConv.Value(text); }
InterfaceState Str2InterfaceState(std::wstring const& text) { return IfaceStateConv.Value(text); }

// With flags 0x3, UP prints as "UP," because 0x2 remains, then BROADCAST prints without a comma.
void printFlag(std::ostream& out, unsigned& flags, unsigned flag, char const* name) {
  if ((flags & flag) == 0) return;
  out << name;
  flags &= ~flag;
  if (flags != 0) out << ',';
}

namespace {

struct FlagName {
  unsigned flag;
  char const* name;
};

// The order here is the print order, not the numeric one: MULTICAST (0x1000) comes before MASTER
// (0x400).
constexpr FlagName kFlagNames[] = {
    {0x1, "UP"},           {0x2, "BROADCAST"},   {0x4, "DEBUG"},        {0x8, "LOOPBACK"},
    {0x10, "POINTOPOINT"}, {0x20, "NOTRAILERS"}, {0x40, "RUNNING"},     {0x80, "NOARP"},
    {0x100, "PROMISC"},    {0x200, "ALLMULTI"},  {0x1000, "MULTICAST"}, {0x400, "MASTER"},
    {0x800, "SLAVE"},      {0x2000, "PORTSEL"},  {0x4000, "AUTOMEDIA"}, {0x8000, "DYNAMIC"},
    {0x10000, "LOWER_UP"}, {0x20000, "DORMANT"}, {0x40000, "ECHO"},
};

}  // namespace

std::ostream& operator<<(std::ostream& out, NetInterface const& interface) {
  out << interface.GetIndex() << ": " << interface.GetName() << ": <";
  // A local copy, because printFlag clears each bit it prints.
  unsigned flags = interface.GetFlags();
  for (FlagName const& entry : kFlagNames) printFlag(out, flags, entry.flag, entry.name);
  // Bits without a name end the list in hex, so 0x80001 prints as "UP,80000". Without the return
  // to decimal, the MTU below would print in hex too.
  if (flags != 0) out << std::hex << flags << std::dec;
  out << ">"
      << " state " << interface.GetState() << " mtu " << interface.GetMtu() << "\n";
  out << "    link/" << interface.GetType() << " " << interface.GetEthernetAddress() << " brd "
      << interface.GetEthernetBroadcastAddress() << "\n";
  for (auto const& [key, address] : interface.GetAddresses()) {
    out << "    " << (address.family == AddressFamily::V4 ? "inet " : "inet6 ") << address;
    // AddNetworkAddress refuses unspecified IPs but SetFromJson does not, so the table can hold
    // one.
    if (interface.CanBroadcast() && !address.IsIpUnspecified())
      out << " brd " << address.getBroadcastString();
    out << " scope " << address.scope << "\n";
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, InterfaceType type) {
  return out << text::UTF16_UTF8(IfaceTypeConv.Name(type));
}

std::ostream& operator<<(std::ostream& out, InterfaceState state) {
  return out << text::UTF16_UTF8(IfaceStateConv.Name(state));
}

}  // namespace Network
