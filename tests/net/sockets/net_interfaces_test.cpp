/*
 * Checks the interface table, the hardware address lookup and the IPv4 text and network arithmetic
 * against known answers. Two sources supply them: the running machine, as the ip tool and sysfs
 * describe it, and a private network namespace with links built for the purpose. The namespace
 * case runs in two halves: one test starts this program again under unshare with an environment
 * variable set, and the child test, which skips itself without that variable, builds the links and
 * looks at them. The parent then judges the child by its exit status and its printed summary.
 */
#include "net/sockets/net_interfaces.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/text/text.h"
#include "support/run_command.h"

namespace {

using Network::InterfaceAddress;
using Network::InterfaceMacAddress;
using Network::IpAddrParts;

// Prefix 0 is handled apart because shifting a 32-bit word by 32 is undefined. A prefix of 24
// shifts by 8, giving 0xFFFFFF00, which reads 255.255.255.0.
std::string Mask(int prefix) {
  std::uint32_t const word = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return IpAddrParts(static_cast<unsigned long>(word)).ToString();
}

// The table agrees with what `ip -j addr` lists for the interfaces that are
// up, and each hardware address with /sys/class/net/<name>/address.
TEST(NetInterfacesTest, TheTableAgreesWithIpAndSysfs) {
  // jq prints one line of name, address and prefix length for each IPv4 address of an interface
  // that is up. An interface without such an address gives no line, and it adds nothing to the
  // found set below either.
  auto const listed = test_support::RunCommand(
      "ip -j addr | jq -r '.[] | select(.flags | index(\"UP\")) | .ifname as $n | .addr_info[] "
      "| select(.family == \"inet\") | \"\\($n) \\(.local) \\(.prefixlen)\"'");
  ASSERT_EQ(listed.status, 0) << listed.out;
  std::set<std::string> expected;
  std::istringstream lines(listed.out);
  std::string name, address;
  int prefix = 0;
  while (lines >> name >> address >> prefix)
    expected.insert(name + " " + address + " " + Mask(prefix));
  // Two empty sets would compare equal, so the comparison below proves something only if ip listed
  // at least one address.
  ASSERT_FALSE(expected.empty());

  Network::InterfaceTable const table = Network::GetInterfaces();
  std::set<std::string> found;
  for (auto const& [wideName, config] : table) {
    std::string const ifname = text::UTF16_UTF8(wideName);
    for (InterfaceAddress const& entry : config.addresses)
      found.insert(ifname + " " + entry.IpAddressToString() + " " + entry.MaskToString());
    std::ifstream sys("/sys/class/net/" + ifname + "/address");
    std::string mac;
    sys >> mac;
    // Loopback has an all-zero address in sysfs, and a file that is absent or empty leaves mac
    // empty. The table is expected to give empty text for both.
    bool const none = mac.empty() || mac.find_first_not_of("0:") == std::string::npos;
    EXPECT_EQ(config.mac.ToString(), none ? std::string() : mac) << ifname;
  }
  EXPECT_EQ(found, expected);

  // An address that is found on an interface without a hardware address yields a value with empty
  // text. An address found on no interface yields no value at all, as the next checks show.
  auto const loopback = Network::GetMacAddress(L"127.0.0.1");
  ASSERT_TRUE(loopback.has_value());
  EXPECT_TRUE(loopback->ToWString().empty());
  EXPECT_FALSE(Network::GetMacAddress(L"").has_value());
  EXPECT_FALSE(Network::GetMacAddress(L"203.0.113.77").has_value());
  EXPECT_FALSE(Network::GetMacAddress(L"127.000.0.1").has_value());  // compared as text
}

// Six zero bytes and no bytes at all both print as nothing, while a zero byte among others is
// printed as 00.
TEST(NetInterfacesTest, HardwareAddressText) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  } const cases[] = {
      {{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xaa}, "aa:bb:cc:dd:ee:aa"},
      {{0x02, 0x1a, 0xb3, 0x00, 0x4c, 0xff}, "02:1a:b3:00:4c:ff"},
      // A leading zero byte is part of a real address.
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "00:11:22:33:44:55"},
      {{0, 0, 0, 0, 0, 0}, ""},
      {{}, ""},
  };
  for (auto const& c : cases) {
    InterfaceMacAddress mac;
    mac.bytes = c.bytes;
    EXPECT_EQ(mac.ToString(), c.text);
    EXPECT_EQ(mac.ToWString(), text::UTF8_UTF16(c.text));
  }
}

// Parsing needs four pieces between the dots: a single trailing dot adds none, and three pieces
// give 0.0.0.0. Octets are not held to 255, so 300 stays and -1 comes out as 65535. An empty piece
// in the middle and a number too large to convert throw different exceptions.
TEST(NetInterfacesTest, AddressTextAndNetworks) {
  EXPECT_EQ(IpAddrParts(L"10.0.0.1.").ToString(), "10.0.0.1");
  EXPECT_EQ(IpAddrParts(L"10.0.1").ToString(), "0.0.0.0");
  EXPECT_EQ(IpAddrParts(L"300.-1.7.8").ToString(), "300.65535.7.8");
  EXPECT_THROW(IpAddrParts(L"10..0.1"), std::invalid_argument);
  EXPECT_THROW(IpAddrParts(L"1.2.3.99999999999"), std::out_of_range);
  EXPECT_EQ(IpAddrParts(0xC0A8000AUL).ToString(), "192.168.0.10");

  IpAddrParts const network(L"192.168.1.0");
  // With a last mask octet of 128, 77 masks to 0 and 200 masks to 128. So .77 belongs to network
  // .0 and .200 to network .128.
  EXPECT_TRUE(
      IpAddrParts(L"192.168.1.77").IsIpBelongsToNetwork(network, IpAddrParts(L"255.255.255.128")));
  // The fourth octet counts: .200 lies in the upper half.
  EXPECT_FALSE(
      IpAddrParts(L"192.168.1.200").IsIpBelongsToNetwork(network, IpAddrParts(L"255.255.255.128")));
  EXPECT_TRUE(
      IpAddrParts(L"192.168.1.200")
          .IsIpBelongsToNetwork(IpAddrParts(L"192.168.1.128"), IpAddrParts(L"255.255.255.128")));

  InterfaceAddress entry;
  entry.address = 0x0A010203;  // 10.1.2.3
  entry.mask = 0xFFFF0000;     // /16
  EXPECT_TRUE(entry.IsIpBelongsToNetwork(IpAddrParts(L"10.1.9.9")));
  EXPECT_FALSE(entry.IsIpBelongsToNetwork(IpAddrParts(L"10.2.2.3")));
  // A /28 splits the last octet into blocks of 16. The entry's own .3 lies in 0 to 15, as does
  // .14, while .19 falls in the next block.
  entry.mask = 0xFFFFFFF0;  // /28
  EXPECT_TRUE(entry.IsIpBelongsToNetwork(IpAddrParts(L"10.1.2.14")));
  EXPECT_FALSE(entry.IsIpBelongsToNetwork(IpAddrParts(L"10.1.2.19")));
  EXPECT_EQ(entry.IpAddressToWString(), L"10.1.2.3");
  EXPECT_EQ(entry.MaskToWString(), L"255.255.255.240");

  // Leading and doubled separators give empty pieces, but a separator at the very end gives none,
  // which is why the trailing dot in 10.0.0.1. is accepted above.
  EXPECT_TRUE(Network::split(L"", L'.').empty());
  EXPECT_EQ(Network::split(L".a..b.", L'.'), (std::vector<std::wstring>{L"", L"a", L"", L"b"}));
}

// In a network namespace of its own the test builds interfaces it knows:
// a link whose hardware address begins with a zero byte, with two
// addresses, and its peer, which is down.
constexpr char kChildVariable[] = "NODE_NET_INTERFACES_CHILD";

// The -r option maps the user to root inside a new user namespace, so the child may create links
// without real privileges. The probe separates a machine that forbids this from a child that
// fails.
TEST(NetInterfacesTest, InterfacesOfANamespace) {
  auto const probe = test_support::RunCommand("unshare -rn true 2>&1");
  if (probe.status != 0) GTEST_SKIP() << "network namespaces are not allowed here: " << probe.out;
  auto const child = test_support::RunCommand(std::string(kChildVariable) + "=1 unshare -rn " +
                                              test_support::SelfCommand() +
                                              " --gtest_filter=NetInterfacesChild.* 2>&1");
  // A skipped test still exits with 0, so the child's skip has to be read from its output and
  // passed on.
  if (child.status == 0 && child.out.find("[  SKIPPED ]") != std::string::npos)
    GTEST_SKIP() << "inside the namespace: " << child.out;
  EXPECT_EQ(child.status, 0) << child.out;
  // A filter that matches no test also exits with 0. The summary line proves that the one child
  // test really ran.
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(NetInterfacesChild, KnownLinks) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs inside its namespace only";
  // d1 gets an address but is never set up, so its absence from the table can only come from its
  // state and not from a lack of addresses.
  auto const made = test_support::RunCommand(
      "ip link add d0 type veth peer name d1 && ip link set d0 address 00:11:22:33:44:55 && "
      "ip addr add 10.9.8.7/24 dev d0 && ip addr add 10.9.9.1/16 dev d0 && ip link set d0 up && "
      "ip link set d1 address 02:00:00:00:00:01 && ip addr add 10.7.7.7/24 dev d1 2>&1");
  if (made.status != 0) GTEST_SKIP() << "virtual links are not allowed here: " << made.out;
  Network::InterfaceTable const table = Network::get_local_interfaces();
  ASSERT_EQ(table.count(L"d0"), 1u);
  EXPECT_EQ(table.count(L"d1"), 0u);  // down
  auto const& d0 = table.at(L"d0");
  ASSERT_EQ(d0.addresses.size(), 2u);
  EXPECT_EQ(d0.addresses[0].IpAddressToString(), "10.9.8.7");
  EXPECT_EQ(d0.addresses[0].MaskToString(), "255.255.255.0");
  EXPECT_EQ(d0.addresses[1].IpAddressToString(), "10.9.9.1");
  EXPECT_EQ(d0.addresses[1].MaskToString(), "255.255.0.0");
  EXPECT_EQ(d0.mac.ToString(), "00:11:22:33:44:55");
  auto const mac = Network::GetMacAddress(L"10.9.9.1");
  ASSERT_TRUE(mac.has_value());
  EXPECT_EQ(mac->ToWString(), L"00:11:22:33:44:55");
  // The address is configured on d1, but the lookup does not find it while that link is down.
  EXPECT_FALSE(Network::GetMacAddress(L"10.7.7.7").has_value());
}

}  // namespace
