#include "net/sockets/sock_addr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_environment.h"

namespace {

using Network::SockAddr;

TEST(SockAddrTest, HostAndPortText) {
  // Ports 0 and 65535 are the accepted limits, and blanks around the port are skipped.
  struct Case {
    wchar_t const* text;
    bool ok;
    wchar_t const* printed;
  } const cases[] = {
      {L"10.1.2.3:15351", true, L"10.1.2.3:15351"},
      {L"127.0.0.1: 80 ", true, L"127.0.0.1:80"},
      {L"10.1.2.3:0", true, L"10.1.2.3:0"},
      {L"10.1.2.3:65535", true, L"10.1.2.3:65535"},
      {L"10.1.2.3", false, L"0.255.255.0:0"},
      // A port that is no port leaves the address unset.
      {L"10.1.2.3:abc", false, L"0.255.255.0:0"},
      {L"10.1.2.3:70000", false, L"0.255.255.0:0"},
      {L"10.1.2.3:80x", false, L"0.255.255.0:0"},
      {L"10.1.2.3:-1", false, L"0.255.255.0:0"},
      {L"10.1.2.3:", false, L"0.255.255.0:0"},
      {L":80", false, L"0.255.255.0:0"},
  };
  ScopedTestEnvironment env;
  for (Case const& c : cases) {
    SockAddr address;
    // A valid address goes in first, so a failed Set that left it untouched would show up in the
    // printed text.
    address.Set(L"10.9.9.9:99");
    EXPECT_EQ(address.Set(c.text), c.ok) << c.text;
    EXPECT_EQ(address.ToString(), c.printed) << c.text;
    EXPECT_EQ(address.IsSet(), c.ok) << c.text;
  }
}

TEST(SockAddrTest, HostAndNumberPort) {
  ScopedTestEnvironment env;
  SockAddr address;
  EXPECT_TRUE(address.Set(L"localhost", 8080));
  EXPECT_EQ(address.ToString(), L"127.0.0.1:8080");
  EXPECT_FALSE(address.Set(L"10.1.2.3", 70000));
  EXPECT_FALSE(address.IsSet());
  EXPECT_FALSE(address.Set(L"10.1.2.3", -1));

  // An empty host fails quietly.
  env.Log().Clear();
  EXPECT_FALSE(address.Set(L"", 80));
  EXPECT_FALSE(address.Set(static_cast<wchar_t const*>(nullptr), 80));
  EXPECT_TRUE(env.Log().Texts().empty());

  // The unset address resolves, but counts as not set.
  EXPECT_FALSE(address.Set(L"0.255.255.0", 5));
  EXPECT_EQ(address.ToString(), L"0.255.255.0:5");

  // The wildcard address with port 0 counts as set, but fails the stricter check of address and
  // port.
  EXPECT_TRUE(address.Set(L"0.0.0.0", 0));
  EXPECT_TRUE(address.IsSet());
  EXPECT_FALSE(address.IsAddressAndPortSet());

  EXPECT_TRUE(address.Set(L"10.1.2.3:77"));
  // SetIP drops the earlier port 77 to 0.
  EXPECT_TRUE(address.SetIP(L"10.1.2.3"));
  EXPECT_EQ(address.GetPort(), 0);
  EXPECT_EQ(address.ToStringWithoutPort(), L"10.1.2.3");
}

TEST(SockAddrTest, UnsetStateAndComparisons) {
  SockAddr unset;
  EXPECT_FALSE(unset.IsSet());
  EXPECT_EQ(unset.ToString(), L"0.255.255.0:0");
  std::uint8_t bytes[4];
  std::uint32_t const word = unset.GetIPasBin();
  // Copying the word out shows its bytes in memory order, which is the order of the printed
  // octets.
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0x00);

  SockAddr a(L"10.1.2.3:5");
  SockAddr b(L"10.1.2.3:5");
  b.sin_zero[3] = 7;  // the padding does not count
  EXPECT_EQ(a, b);
  EXPECT_NE(a, SockAddr(L"10.1.2.3:6"));

  // The stored word as a host-order number: the fourth octet weighs most
  // on this little-endian host, as on the device.
  EXPECT_TRUE(SockAddr(L"11.0.0.1:1") < SockAddr(L"10.0.0.2:1"));
  // With equal addresses the port decides, and an address is not less than its equal, as a strict
  // ordering requires.
  EXPECT_TRUE(SockAddr(L"10.0.0.2:1") < SockAddr(L"10.0.0.2:2"));
  EXPECT_FALSE(SockAddr(L"10.0.0.2:2") < SockAddr(L"10.0.0.2:2"));
}

}  // namespace
