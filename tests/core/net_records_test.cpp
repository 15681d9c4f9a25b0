/*
 * Checks the value types for Ethernet addresses, IP address records and interface records: how
 * they parse, print, compare and pass through JSON. The tests start at the smallest type and go up
 * to the interface, whose table holds the address records. Two helpers, MakeAddress and MakeEth0,
 * build the records that the interface tests fill in and then print, write or read back. Expected
 * texts are compared exactly, so a change of key names, key order or spacing shows up here. The
 * failure cases also pin down what a record holds after a read stopped halfway.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/container_hash/hash.hpp>
#include <boost/system/system_error.hpp>

#include "base/json/json_value.h"
#include "core/network/ethernet_address.h"
#include "core/network/net_address.h"
#include "core/network/net_interface.h"

namespace {

using Network::AddressFamily;
using Network::AddressScope;
using Network::InterfaceState;
using Network::InterfaceType;
using Network::NetAddress;
using Network::NetInterface;
using Network::ethernet::Address;

// A text that fails to parse gives the null address, so the failing rows expect all zeros instead
// of an exception. Groups of one digit are accepted and printed with two, as in "0:1:2:3:4:5". The
// last check passes the length 18 explicitly, 17 characters and the zero byte; without it the
// string would end at the zero and hold a valid address.
TEST(EthernetAddress, ParsesSixGroupsWithOneKindOfSeparator) {
  struct Case {
    char const* text;
    char const* expected;
  } const cases[] = {
      {"00-1A-2b-3c-4d-5e", "00:1a:2b:3c:4d:5e"},
      {"0:1:2:3:4:5", "00:01:02:03:04:05"},
      {"ff:ff:ff:ff:ff:ff", "ff:ff:ff:ff:ff:ff"},
      {" 00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},  // white space before a group
      {"00:1a-2b:3c:4d:5e", "00:00:00:00:00:00"},   // mixed separators
      {"00:1a:2b:3c:4d:5e ", "00:00:00:00:00:00"},  // trailing space
      {"00:1a:2b:3c:4d", "00:00:00:00:00:00"},      // five groups
      {"000:1a:2b:3c:4d:5e", "00:00:00:00:00:00"},  // three digits
      {"00.1a.2b.3c.4d.5e", "00:00:00:00:00:00"},
      {"", "00:00:00:00:00:00"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Address::FromString(c.text).ToString(':'), c.expected) << '"' << c.text << '"';
  // A zero byte inside the text ends the scan short of the text's length.
  EXPECT_TRUE(Address::FromString(std::string("00:1a:2b:3c:4d:5e\0", 18)).IsNull());
}

TEST(EthernetAddress, TextFormsTestsAndHash) {
  Address const multicast = Network::ethernet::GetDefaultMulticastAddress();
  EXPECT_EQ(multicast.ToString('-'), "01-00-5e-00-17-aa");
  EXPECT_TRUE(multicast.IsMulticast());
  EXPECT_FALSE(multicast.IsBroadcast());
  Address const broadcast = Network::ethernet::GetBroadcastAddress();
  EXPECT_TRUE(broadcast.IsBroadcast());
  // The lowest bit of the first byte marks a group address. 0xff has it set, so broadcast counts
  // as multicast too.
  EXPECT_TRUE(broadcast.IsMulticast());
  EXPECT_TRUE(Address().IsNull());
  EXPECT_FALSE(Address(0, 0, 0, 0, 0, 1).IsNull());
  // 0x02 has that lowest bit clear, while the 0x01 that starts the default multicast address has
  // it set.
  EXPECT_FALSE(Address(0x02, 0, 0, 0, 0, 1).IsMulticast());

  std::uint8_t const bytes[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  Address const fromBytes(bytes);
  std::ostringstream text;
  text << fromBytes;
  EXPECT_EQ(text.str(), "00:1a:2b:3c:4d:5e");
  // Ties the hash to the six raw bytes in order, so equal addresses hash alike whichever
  // constructor made them.
  EXPECT_EQ(std::hash<Address>()(fromBytes), boost::hash_range(bytes, bytes + 6));
}

TEST(NetAddress, DefaultWritesZerosAndAbonentScopeAndReadsBack) {
  NetAddress const address;
  JSON::Value json;
  address.GetToJson(json);
  // The whole text is compared, which fixes the alphabetical key order and the number format as
  // well as the values.
  EXPECT_EQ(json.GetString(),
            L"{\"Broadcast\":\"0.0.0.0\",\"Family\":\"Unspecified\",\"Flags\":0,\"IP\":\"0.0.0.0\","
            L"\"PrefixLength\":0,\"Scope\":\"Abonent\"}");
  // The target starts with another IP and scope, so the checks below show that reading overwrites
  // them and doesn't just leave defaults in place.
  NetAddress read;
  read.setIp(L"10.0.0.1");
  read.scope = AddressScope::Global;
  EXPECT_TRUE(read.SetFromJson(json));
  EXPECT_EQ(read.getIpString(), "0.0.0.0");
  EXPECT_EQ(read.getBroadcastString(), "0.0.0.0");
  EXPECT_EQ(read.scope, AddressScope::Abonent);
  EXPECT_EQ(read.family, AddressFamily::Unspecified);
  EXPECT_EQ(read.flags, 0u);
  EXPECT_EQ(read.prefixLength, 0);
}

TEST(NetAddress, JsonKeepsIpv6AndReadsUnknownOrMissingTextsAsZero) {
  NetAddress address;
  // A link-local scope index may be printed as an interface's name if one has that index; a free
  // index keeps the text numeric.
  address.setIp(L"fe80::1%999");  // no interface has that index
  address.family = AddressFamily::V6;
  address.scope = AddressScope::Link;
  address.flags = 0x80;
  address.prefixLength = 64;
  JSON::Value json;
  address.GetToJson(json);
  NetAddress read;
  ASSERT_TRUE(read.SetFromJson(json));
  EXPECT_EQ(read.getIpString(), "fe80::1%999");
  EXPECT_EQ(read.family, AddressFamily::V6);
  EXPECT_EQ(read.scope, AddressScope::Link);
  EXPECT_EQ(read.flags, 0x80u);
  EXPECT_EQ(read.prefixLength, 64);

  json[L"Family"] = L"V7";
  json[L"Scope"] = 3;             // no string: the text of 0
  json[L"PrefixLength"] = 0x140;  // cut to its low 8 bits
  json[L"Flags"] = -1;            // out of the unsigned range
  ASSERT_TRUE(read.SetFromJson(json));
  EXPECT_EQ(read.family, AddressFamily::Unspecified);
  EXPECT_EQ(read.scope, AddressScope::Abonent);
  // 0x140 is 320; its low 8 bits are 0x40, that is 64.
  EXPECT_EQ(read.prefixLength, 0x40);
  EXPECT_EQ(read.flags, 0u);
}

TEST(NetAddress, BadIpOrBroadcastTextThrowsAndKeepsWhatWasAlreadySet) {
  NetAddress address;
  address.setIp(L"192.168.1.10");
  address.prefixLength = 24;
  JSON::Value noIp;
  noIp[L"Broadcast"] = L"192.168.1.255";
  EXPECT_THROW(address.SetFromJson(noIp), boost::system::system_error);
  EXPECT_EQ(address.getIpString(), "192.168.1.10");
  EXPECT_EQ(address.getBroadcastString(), "0.0.0.0");
  EXPECT_EQ(address.prefixLength, 24);

  JSON::Value badBroadcast;
  badBroadcast[L"IP"] = L"10.1.2.3";
  badBroadcast[L"Broadcast"] = L"10.1.2";
  // Here the IP was valid and is stored before the broadcast fails, so the record is left half
  // updated: new IP, old prefix length 24. A caller that needs all or nothing must read into a
  // separate record.
  EXPECT_THROW(address.SetFromJson(badBroadcast), boost::system::system_error);
  EXPECT_EQ(address.getIpString(), "10.1.2.3");
  EXPECT_EQ(address.prefixLength, 24);

  // Empty text is an error and doesn't clear the IP.
  EXPECT_THROW(address.setIp(L""), boost::system::system_error);
  EXPECT_EQ(address.getIpString(), "10.1.2.3");
}

TEST(NetAddress, CopiesAreDeepAndOrderIsByIpAlone) {
  NetAddress original;
  original.setIp(L"10.0.0.2");
  original.prefixLength = 8;
  NetAddress copy(original);
  // Changing the source after the copy shows whether the two share storage; the assignment below
  // is tested in the same way through the broadcast.
  original.setIp(L"10.0.0.9");
  EXPECT_EQ(copy.getIpString(), "10.0.0.2");
  NetAddress assigned;
  assigned = copy;
  copy.setBroadcast(L"10.255.255.255");
  EXPECT_EQ(assigned.getBroadcastString(), "0.0.0.0");
  NetAddress moved(std::move(assigned));
  EXPECT_EQ(moved.getIpString(), "10.0.0.2");

  NetAddress v6;
  v6.setIp(L"::1");
  // A prefix shorter than that of the original, 1 against 8, so an order that looked at prefixes
  // would put v6 first.
  v6.prefixLength = 1;
  EXPECT_TRUE(copy < original);
  EXPECT_FALSE(original < copy);
  EXPECT_TRUE(original < v6);  // IPv4 first
  NetAddress sameIp = copy;
  sameIp.prefixLength = 30;
  // Neither is less than the other, so an ordered container using this operator treats them as the
  // same entry despite prefixes 8 and 30.
  EXPECT_FALSE(copy < sameIp);
  EXPECT_FALSE(sameIp < copy);

  std::ostringstream text;
  text << copy << ' ' << AddressScope::Host;
  EXPECT_EQ(text.str(), "10.0.0.2/8 Host");
  EXPECT_TRUE(v6.IsIpLoopback());
  EXPECT_FALSE(v6.IsIpMulticast());
}

// Sets the IP alone; the other fields keep their defaults, among them broadcast 0.0.0.0. Bad text
// throws out of setIp.
NetAddress MakeAddress(wchar_t const* ip) {
  NetAddress address;
  address.setIp(ip);
  return address;
}

// The table is keyed by the IP text. The two records differ in their flags only, which tells which
// of them was kept.
TEST(NetInterface, AddressTableRefusesUnspecifiedAndDuplicates) {
  NetInterface interface;
  EXPECT_FALSE(interface.AddNetworkAddress(MakeAddress(L"0.0.0.0")));
  EXPECT_FALSE(interface.AddNetworkAddress(MakeAddress(L"::")));
  NetAddress first = MakeAddress(L"192.168.1.10");
  first.flags = 1;
  EXPECT_TRUE(interface.AddNetworkAddress(first));
  NetAddress second = MakeAddress(L"192.168.1.10");
  second.flags = 2;
  EXPECT_FALSE(interface.AddNetworkAddress(second));
  EXPECT_EQ(interface.GetAddresses().at("192.168.1.10").flags, 1u);
  EXPECT_TRUE(interface.HasAddress("192.168.1.10"));
  // Removal goes by IP, so the record that was refused still removes the stored one, and the
  // second attempt finds nothing.
  EXPECT_TRUE(interface.RemoveNetworkAddress(second));
  EXPECT_FALSE(interface.RemoveNetworkAddress(first));
  EXPECT_FALSE(interface.HasAddress("192.168.1.10"));
}

TEST(NetInterface, SettersReportChangeAndEnumTextsConvertBothWays) {
  NetInterface interface;
  EXPECT_EQ(interface.GetState(), InterfaceState::Undefined);
  // A setter returns true only if the value differs from the stored one.
  EXPECT_TRUE(interface.SetState(InterfaceState::Running));
  EXPECT_FALSE(interface.SetState(InterfaceState::Running));
  EXPECT_TRUE(interface.SetMtu(1500));
  EXPECT_FALSE(interface.SetMtu(1500));

  // A text without an entry falls back to a real enumerator, not to Undefined: Loopback for types,
  // Down for states.
  EXPECT_EQ(Network::Str2InterfaceType(L"Token ring"), InterfaceType::Loopback);
  EXPECT_EQ(Network::Str2InterfaceState(L"Up"), InterfaceState::Down);
  EXPECT_EQ(Network::Str2InterfaceState(L"NoCarrier"), InterfaceState::NoCarrier);
  // A number without a name gives empty text, while Undefined has a name of its own.
  EXPECT_EQ(Network::InterfaceType2Str(static_cast<InterfaceType>(5)), L"");
  EXPECT_EQ(Network::InterfaceType2Str(InterfaceType::Undefined), L"Undefined");
  EXPECT_EQ(Network::InterfaceState2Str(InterfaceState::Dormant), L"Dormant");
  EXPECT_EQ(Network::AddressScopeConv.Name(AddressScope::Abonent), L"Abonent");
  EXPECT_EQ(Network::AddressFamilyConv.Value(L"V6"), AddressFamily::V6);

  // The Linux interface flag bits, in order: up, broadcast, loopback, point-to-point and
  // multicast.
  interface.SetFlags(0x1 | 0x2 | 0x8 | 0x10 | 0x1000);
  EXPECT_TRUE(interface.IsUp() && interface.CanBroadcast() && interface.IsLoopback() &&
              interface.IsPointToPoint() && interface.CanMulticast());
  interface.SetFlags(0);
  EXPECT_FALSE(interface.IsUp() || interface.CanBroadcast() || interface.IsLoopback() ||
               interface.IsPointToPoint() || interface.CanMulticast());
}

// A running Ethernet link with an empty address table; tests add the addresses they need.
NetInterface MakeEth0() {
  NetInterface interface;
  interface.SetIndex(2);
  interface.SetName("eth0");
  interface.SetType(InterfaceType::Ethernet);
  // 0x11043 is UP 0x1, BROADCAST 0x2, RUNNING 0x40, MULTICAST 0x1000 and LOWER_UP 0x10000, the
  // five names the text form prints.
  interface.SetFlags(0x11043);
  interface.SetState(InterfaceState::Running);
  interface.SetMtu(1500);
  interface.SetEthernetAddress(Address(0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e));
  interface.SetEthernetBroadcastAddress(Network::ethernet::GetBroadcastAddress());
  return interface;
}

TEST(NetInterface, TextFormLikeIpAddr) {
  NetInterface interface = MakeEth0();
  NetAddress address = MakeAddress(L"192.168.1.10");
  address.setBroadcast(L"192.168.1.255");
  // The family selects the word "inet" or "inet6" in the text, so it must be set beside the IP.
  address.family = AddressFamily::V4;
  address.scope = AddressScope::Global;
  address.prefixLength = 24;
  ASSERT_TRUE(interface.AddNetworkAddress(address));
  std::ostringstream text;
  text << interface;
  EXPECT_EQ(text.str(),
            "2: eth0: <UP,BROADCAST,RUNNING,MULTICAST,LOWER_UP> state Running mtu 1500\n"
            "    link/Ethernet 00:1a:2b:3c:4d:5e brd ff:ff:ff:ff:ff:ff\n"
            "    inet 192.168.1.10/24 brd 192.168.1.255 scope Global\n");

  // Leftover bits in hexadecimal; the numbers after them decimal again.
  interface.SetFlags(0x80001);
  // Without this the IPv4 line would be printed as well.
  interface.RemoveNetworkAddress(address);
  NetAddress v6 = MakeAddress(L"fe80::1");
  v6.family = AddressFamily::V6;
  v6.scope = AddressScope::Link;
  v6.prefixLength = 64;
  interface.AddNetworkAddress(v6);
  std::ostringstream other;
  other << interface;
  // 0x80001 is UP and 0x80000, a bit that gets no name and is printed as 80000. The IPv6 address
  // has no broadcast set, so its line has no "brd" part.
  EXPECT_EQ(other.str(),
            "2: eth0: <UP,80000> state Running mtu 1500\n"
            "    link/Ethernet 00:1a:2b:3c:4d:5e brd ff:ff:ff:ff:ff:ff\n"
            "    inet6 fe80::1/64 scope Link\n");
}

TEST(NetInterface, JsonRoundTripKeepsEveryFieldUnderItsStoredKey) {
  NetInterface interface = MakeEth0();
  NetAddress v4 = MakeAddress(L"192.168.1.10");
  v4.family = AddressFamily::V4;
  v4.prefixLength = 24;
  interface.AddNetworkAddress(v4);
  JSON::Value json;
  interface.GetToJson(json);
  // The broadcast address is stored under this key. Writer and reader must agree on it, or the
  // address would be lost in a round trip.
  EXPECT_EQ(static_cast<std::wstring const&>(json[L"BroadbandAddress"]), L"ff:ff:ff:ff:ff:ff");
  EXPECT_EQ(static_cast<std::wstring const&>(json[L"EthernetAddress"]), L"00:1a:2b:3c:4d:5e");
  EXPECT_EQ(static_cast<std::wstring const&>(json[L"State"]), L"Running");
  EXPECT_EQ(static_cast<std::wstring const&>(json[L"Type"]), L"Ethernet");
  EXPECT_EQ(static_cast<int>(json[L"MTU"]), 1500);
  EXPECT_EQ(json[L"Addresses"].ArraySize(), 1u);

  NetInterface read;
  ASSERT_TRUE(read.SetFromJson(json));
  // The printed form holds index, name, flags, state, MTU, type, both Ethernet addresses and the
  // address list, so one comparison covers them together.
  std::ostringstream a, b;
  a << interface;
  b << read;
  EXPECT_EQ(a.str(), b.str());
  EXPECT_EQ(read.GetAddresses().at("192.168.1.10").prefixLength, 24);

  // An empty table still writes an array.
  JSON::Value empty;
  NetInterface().GetToJson(empty);
  // A record without "Addresses" makes the reader throw, as the next test shows, so an empty table
  // can't simply be left out.
  EXPECT_EQ(empty[L"Addresses"].Type(), JSON::ObjectType_Array);
  EXPECT_EQ(static_cast<int>(empty[L"Index"]), 0);
}

TEST(NetInterface, JsonReaderDefaultsAndFailures) {
  JSON::Value json;
  json[L"Name"] = L"eth1";
  json[L"Type"] = L"Wireless";  // not in the table: 0
  json[L"MTU"] = 4294967295LL;  // not a signed 32-bit value
  json[L"EthernetAddress"] = L"nonsense";
  // Starts from a filled record, so that each default seen below must have been written by the
  // reader.
  NetInterface interface = MakeEth0();
  EXPECT_THROW(interface.SetFromJson(json), JSON::Exception);
  // The fields before "Addresses" were stored.
  EXPECT_EQ(interface.GetName(), "eth1");
  // A missing "Index" reads as -1, whereas a default-constructed interface writes 0.
  EXPECT_EQ(interface.GetIndex(), -1);
  EXPECT_EQ(interface.GetType(), InterfaceType::Loopback);
  EXPECT_EQ(interface.GetState(), InterfaceState::Undefined);
  // 4294967295 is above 2147483647, the largest signed 32-bit value, and reads as 0.
  EXPECT_EQ(interface.GetMtu(), 0u);
  EXPECT_TRUE(interface.GetEthernetAddress().IsNull());
  EXPECT_TRUE(interface.GetEthernetBroadcastAddress().IsNull());

  // The second element has a bad IP: false, and the elements read so far
  // are kept, the failing one as far as it was read (its default IP).
  JSON::Value& addresses = json[L"Addresses"];
  addresses.SetTypeArray();
  // Gives all three elements a valid broadcast, so only the IP can make one fail.
  for (unsigned i = 0; i < 3; ++i) addresses[i][L"Broadcast"] = L"0.0.0.0";
  addresses[0u][L"IP"] = L"10.0.0.1";
  addresses[1u][L"IP"] = L"10.0.0.300";
  addresses[2u][L"IP"] = L"10.0.0.3";
  EXPECT_FALSE(interface.SetFromJson(json));
  EXPECT_EQ(interface.GetAddresses().size(), 2u);
  EXPECT_TRUE(interface.HasAddress("10.0.0.1"));
  EXPECT_TRUE(interface.HasAddress("0.0.0.0"));
  EXPECT_FALSE(interface.HasAddress("10.0.0.3"));

  // "Addresses" that is no array: false, table emptied.
  json[L"Addresses"] = L"none";
  EXPECT_FALSE(interface.SetFromJson(json));
  EXPECT_TRUE(interface.GetAddresses().empty());

  // A later element with the same IP replaces the earlier one.
  JSON::Value twice;
  for (unsigned i = 0; i < 2; ++i) {
    twice[L"Addresses"][i][L"IP"] = L"10.0.0.1";
    twice[L"Addresses"][i][L"Broadcast"] = L"10.255.255.255";
    // Prefix 8 for the first element and 16 for the second. The result is 16, unlike
    // AddNetworkAddress, which keeps the earlier record.
    twice[L"Addresses"][i][L"PrefixLength"] = 8 * (i + 1);
  }
  EXPECT_TRUE(interface.SetFromJson(twice));
  EXPECT_EQ(interface.GetAddresses().at("10.0.0.1").prefixLength, 16);

  // An element without "Broadcast" fails there, with its IP already set.
  JSON::Value noBroadcast;
  noBroadcast[L"Addresses"][0u][L"IP"] = L"10.0.0.7";
  EXPECT_FALSE(interface.SetFromJson(noBroadcast));
  EXPECT_TRUE(interface.HasAddress("10.0.0.7"));
}

}  // namespace
