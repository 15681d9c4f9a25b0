#include "core/network/netlink_tracker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/core/environment.h"
#include "base/text/text.h"
#include "core_test_util.h"
#include "netlink_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace netlink_test;
using core_test::CountContaining;
using Network::InterfaceState;
using Network::NetAddress;
using Network::NetInterface;

std::string Str(InterfaceState state) {
  return text::UTF16_UTF8(Network::InterfaceState2Str(state));
}

// Feeds datagrams to a tracker and writes down every notification and
// request, in order.
class Tracker {
 public:
  explicit Tracker(Network::NetMonitorLog log = Network::NetMonitorLog())
      : tracker_(
            notifier_, std::move(log), kPort, 1000,
            [this](Network::RtnlRequest const& request) {
              requests_.push_back(request);
              lastRequest_ = request;
            },
            [this](std::chrono::milliseconds delay) { timerDelay_ = delay; }) {
    notifier_.SubscribeMtuChanged([this](auto interface, unsigned from, unsigned to) {
      Note("mtu " + interface->GetName() + " " + std::to_string(from) + "->" + std::to_string(to));
    });
    notifier_.SubscribeStateChanged([this](auto interface, auto from, auto to) {
      Note("state " + interface->GetName() + " " + Str(from) + "->" + Str(to));
    });
    notifier_.SubscribeInterfaceAdded([this](auto interface) {
      // The record is complete and in the table when it is announced.
      bool const listed = tracker_.GetNetworkInterface(interface->GetName()) == interface;
      Note("added " + interface->GetName() + (listed ? "" : " (not listed)"));
    });
    notifier_.SubscribeInterfaceRemoved(
        [this](auto interface) { Note("removed " + interface->GetName()); });
    notifier_.SubscribeAddressAdded([this](auto interface, NetAddress const& address) {
      std::ostringstream text;
      text << "addr+ " << interface->GetName() << " " << address;
      Note(text.str());
    });
    notifier_.SubscribeAddressRemoved([this](auto interface, NetAddress const& address) {
      std::ostringstream text;
      text << "addr- " << interface->GetName() << " " << address;
      Note(text.str());
    });
    notifier_.SubscribeEnumerationCompleted([this] { Note("enumerated"); });
  }

  void Start() { tracker_.StartEnumeration(); }
  void Feed(Bytes const& bytes, bool truncated = false, std::uint32_t sender = 0) {
    Network::NetlinkDatagram datagram;
    datagram.data = bytes.data();
    datagram.size = bytes.size();
    datagram.truncated = truncated;
    datagram.senderPort = sender;
    tracker_.OnDatagram(datagram);
  }
  // Every notification since the last call.
  std::vector<std::string> Take() { return std::exchange(notes_, {}); }
  std::vector<Request> TakeRequests() {
    std::vector<Request> decoded;
    for (auto const& request : requests_) decoded.push_back(Decode(request));
    requests_.clear();
    return decoded;
  }
  std::uint32_t Seq() const { return Decode(lastRequest_).seq; }
  // The delay the timer was last armed with (0: never).
  std::chrono::milliseconds TimerDelay() const { return timerDelay_; }
  Network::NetlinkTracker& Get() { return tracker_; }

  // lo and eth0 with one IPv4 and one IPv6 address each; the requests
  // and notifications it took are dropped.
  void Enumerate() {
    Start();
    Feed(Join({LoLink(RTM_NEWLINK, Seq(), kPort), EthLink(RTM_NEWLINK, Seq(), kPort, 2, "eth0")}));
    Feed(Done(Seq()));
    Feed(Join({V4Addr(RTM_NEWADDR, Seq(), kPort, 2, 10),
               V6Addr(RTM_NEWADDR, Seq(), kPort, 2, FeLocal(1)),
               Message(RTM_NEWADDR, Seq(), kPort,
                       AddrBody(AF_INET, 8, 0, RT_SCOPE_HOST, 1,
                                {Ipv4(IFA_LOCAL, 127, 0, 0, 1), Ipv4(IFA_ADDRESS, 127, 0, 0, 1)})),
               V6Addr(RTM_NEWADDR, Seq(), kPort, 1,
                      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, RT_SCOPE_HOST),
               Done(Seq())}));
    Take();
    TakeRequests();
  }

 private:
  void Note(std::string text) { notes_.push_back(std::move(text)); }

  Network::NetEventsNotifierStub notifier_;
  std::vector<std::string> notes_;
  std::vector<Network::RtnlRequest> requests_;
  Network::RtnlRequest lastRequest_{};
  std::chrono::milliseconds timerDelay_{0};
  Network::NetlinkTracker tracker_;
};

using Notes = std::vector<std::string>;

TEST(NetlinkTracker, EnumeratesLinksThenAddressesAndReportsTheEndOnce) {
  Tracker t;
  t.Start();
  auto requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].length, 40u);
  EXPECT_EQ(requests[0].type, RTM_GETLINK);
  EXPECT_EQ(requests[0].flags, 0x0301);
  EXPECT_EQ(requests[0].seq, 1001u);
  EXPECT_EQ(requests[0].pid, kPort);
  // The rest of the request: an all-zero interface header, then the
  // attribute that asks for no statistics.
  auto const bytes = Network::NetlinkTracker::MakeDumpRequest(RTM_GETADDR, 7, kPort);
  EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 32), Bytes(16, 0));
  EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.end()), (Bytes{8, 0, 29, 0, 8, 0, 0, 0}));
  EXPECT_EQ(Decode(bytes).type, RTM_GETADDR);

  t.Feed(Join({LoLink(RTM_NEWLINK, 1001, kPort), EthLink(RTM_NEWLINK, 1001, kPort, 2, "eth0")}));
  EXPECT_EQ(t.Take(), (Notes{"mtu lo 0->65536", "state lo Undefined->Running", "added lo",
                             "mtu eth0 0->1500", "state eth0 Undefined->Running", "added eth0"}));
  EXPECT_TRUE(t.TakeRequests().empty());
  t.Feed(Done(1001));
  requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, RTM_GETADDR);
  EXPECT_EQ(requests[0].seq, 1002u);

  t.Feed(Join(
      {V4Addr(RTM_NEWADDR, 1002, kPort, 2, 10), V6Addr(RTM_NEWADDR, 1002, kPort, 2, FeLocal(1)),
       Message(RTM_NEWADDR, 1002, kPort,
               AddrBody(AF_INET, 8, 0, RT_SCOPE_HOST, 1, {Ipv4(IFA_LOCAL, 127, 0, 0, 1)}))}));
  t.Feed(Done(1002));
  t.Feed(Done(1002));  // a second end changes nothing
  EXPECT_EQ(t.Take(), (Notes{"addr+ eth0 192.168.1.10/24", "addr+ eth0 fe80::1/64",
                             "addr+ lo 127.0.0.1/8", "enumerated"}));
  EXPECT_TRUE(t.TakeRequests().empty());

  auto const eth0 = t.Get().GetNetworkInterface("eth0");
  ASSERT_TRUE(eth0);
  EXPECT_EQ(eth0->GetIndex(), 2);
  EXPECT_EQ(eth0->GetType(), Network::InterfaceType::Ethernet);
  EXPECT_EQ(eth0->GetEthernetAddress().ToString(':'), "00:1a:2b:3c:4d:5e");
  EXPECT_TRUE(eth0->GetEthernetBroadcastAddress().IsBroadcast());
  NetAddress const& v4 = eth0->GetAddresses().at("192.168.1.10");
  EXPECT_EQ(v4.getBroadcastString(), "192.168.1.255");
  EXPECT_EQ(v4.flags, 0x80u);  // IFA_FLAGS over the header's 8 bits
  EXPECT_EQ(v4.scope, Network::AddressScope::Global);
  EXPECT_EQ(v4.family, Network::AddressFamily::V4);
  EXPECT_EQ(eth0->GetAddresses().at("fe80::1").scope, Network::AddressScope::Link);
  EXPECT_EQ(t.Get().GetNetworkInterface("lo")->GetAddresses().at("127.0.0.1").scope,
            Network::AddressScope::Host);
  EXPECT_EQ(t.Get().ListNetworkInterfaces().size(), 2u);
  EXPECT_FALSE(t.Get().GetNetworkInterface("eth9"));
}

TEST(NetlinkTracker, TunnelAndHeaderlessLinksAreIgnored) {
  Tracker t;
  t.Enumerate();
  for (std::uint16_t const type : {std::uint16_t{776}, std::uint16_t{65534}}) {
    t.Feed(Message(RTM_NEWLINK, 0, 0,
                   LinkBody(7, type, 0x11, {Text(IFLA_IFNAME, "tun"), U32(IFLA_MTU, 1480)})));
    t.Feed(Message(RTM_NEWADDR, 0, 0,
                   AddrBody(AF_INET, 32, 0, RT_SCOPE_UNIVERSE, 7, {Ipv4(IFA_LOCAL, 10, 9, 9, 9)})));
    t.Feed(Message(RTM_DELLINK, 0, 0, LinkBody(7, type, 0, {Text(IFLA_IFNAME, "tun")})));
  }
  EXPECT_TRUE(t.Take().empty());
  EXPECT_FALSE(t.Get().GetNetworkInterface("tun"));
  EXPECT_EQ(t.Get().ListNetworkInterfaces().size(), 2u);
}

TEST(NetlinkTracker, NotificationsDuringTheDumpsAreApplied) {
  Tracker t;
  t.Start();
  std::uint32_t const linkSeq = t.Seq();
  // `ip link add` from port 4242 while the link dump runs; the kernel's
  // notification carries that port and sequence.
  t.Feed(LoLink(RTM_NEWLINK, linkSeq, kPort));
  t.Feed(EthLink(RTM_NEWLINK, 55, 4242, 3, "d0"));
  t.Feed(Done(linkSeq));
  EXPECT_EQ(t.Take(), (Notes{"mtu lo 0->65536", "state lo Undefined->Running", "added lo",
                             "mtu d0 0->1500", "state d0 Undefined->Running", "added d0"}));
  // A kernel notification (sequence 0, port 0) while the address dump runs.
  t.Feed(V4Addr(RTM_NEWADDR, 0, 0, 3, 20));
  EXPECT_EQ(t.Take(), (Notes{"addr+ d0 192.168.1.20/24"}));
  t.Feed(Join({V4Addr(RTM_NEWADDR, t.Seq(), kPort, 3, 20), Done(t.Seq())}));
  EXPECT_EQ(t.Take(), (Notes{"enumerated"}));
  // And after it, the same notification kind is applied as well.
  t.Feed(V4Addr(RTM_DELADDR, 0, 0, 3, 20));
  EXPECT_EQ(t.Take(), (Notes{"addr- d0 192.168.1.20/24"}));
}

TEST(NetlinkTracker, OnlyTheKernelIsHeardAndOldRepliesAreDropped) {
  Tracker t;
  t.Enumerate();
  // Another process sends a forged notification straight to our port.
  t.Feed(EthLink(RTM_NEWLINK, 0, 0, 9, "evil"), false, 4242);
  t.Feed(Message(RTM_DELLINK, 0, 0, LinkBody(2, ARPHRD_ETHER, 0, {})), false, 4242);
  EXPECT_TRUE(t.Take().empty());
  EXPECT_TRUE(t.Get().GetNetworkInterface("eth0"));
  // A late reply to one of our dumps is no notification.
  t.Feed(EthLink(RTM_NEWLINK, t.Seq() - 1, kPort, 9, "late"));
  t.Feed(Done(t.Seq()));
  EXPECT_TRUE(t.Take().empty());
  EXPECT_TRUE(t.TakeRequests().empty());
  EXPECT_EQ(t.Get().ListNetworkInterfaces().size(), 2u);
}

TEST(NetlinkTracker, AnInterruptedDumpIsRepeated) {
  Tracker t;
  t.Start();
  t.TakeRequests();
  std::uint32_t seq = t.Seq();
  // The kernel marks the messages after the change, its end included; the
  // end in the same datagram is still seen.
  t.Feed(Join({LoLink(RTM_NEWLINK, seq, kPort),
               Message(RTM_NEWLINK, seq, kPort,
                       LinkBody(2, ARPHRD_ETHER, 0x1003, {Text(IFLA_IFNAME, "eth0")}),
                       NLM_F_MULTI | NLM_F_DUMP_INTR),
               Done(seq, NLM_F_MULTI | NLM_F_DUMP_INTR)}));
  auto requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, RTM_GETLINK);
  EXPECT_EQ(requests[0].seq, seq + 1);
  t.Take();

  seq = t.Seq();
  t.Feed(Join(
      {LoLink(RTM_NEWLINK, seq, kPort), EthLink(RTM_NEWLINK, seq, kPort, 2, "eth0"), Done(seq)}));
  requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, RTM_GETADDR);

  seq = t.Seq();
  t.Feed(Join({Message(RTM_NEWADDR, seq, kPort,
                       AddrBody(AF_INET, 24, 0, 0, 2, {Ipv4(IFA_LOCAL, 192, 168, 1, 10)}),
                       NLM_F_MULTI | NLM_F_DUMP_INTR),
               Done(seq, NLM_F_MULTI | NLM_F_DUMP_INTR)}));
  requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, RTM_GETADDR);
  EXPECT_EQ(t.Take(), (Notes{"mtu eth0 0->1500", "state eth0 NoCarrier->Running",
                             "addr+ eth0 192.168.1.10/24"}));
  t.Feed(Join({V4Addr(RTM_NEWADDR, t.Seq(), kPort, 2, 10), Done(t.Seq())}));
  EXPECT_EQ(t.Take(), (Notes{"enumerated"}));
}

TEST(NetlinkTracker, ALostDatagramStartsOverAndReportsWhatWentMeanwhile) {
  Tracker t;
  t.Enumerate();
  t.Feed(EthLink(RTM_NEWLINK, 0, 0, 3, "d0"));
  t.Take();
  // A notification longer than the buffer: what fits is taken, what was
  // cut off is unknown.
  t.Feed(Join({V4Addr(RTM_NEWADDR, 0, 0, 3, 30), V4Addr(RTM_NEWADDR, 0, 0, 3, 31)}), true);
  EXPECT_EQ(t.Take(), (Notes{"addr+ d0 192.168.1.30/24", "addr+ d0 192.168.1.31/24"}));
  auto requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, RTM_GETLINK);
  std::uint32_t seq = t.Seq();
  // Meanwhile d0 went, eth0 changed its MTU and lost its IPv6 address.
  t.Feed(Join({LoLink(RTM_NEWLINK, seq, kPort), EthLink(RTM_NEWLINK, seq, kPort, 2, "eth0", 9000),
               Done(seq)}));
  EXPECT_EQ(t.Take(), (Notes{"mtu eth0 1500->9000", "removed d0"}));
  seq = t.Seq();
  t.Feed(Join({V4Addr(RTM_NEWADDR, seq, kPort, 2, 10),
               Message(RTM_NEWADDR, seq, kPort,
                       AddrBody(AF_INET, 8, 0, RT_SCOPE_HOST, 1, {Ipv4(IFA_LOCAL, 127, 0, 0, 1)})),
               V6Addr(RTM_NEWADDR, seq, kPort, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                      RT_SCOPE_HOST),
               Done(seq)}));
  // The end of the first enumeration is reported once only.
  EXPECT_EQ(t.Take(), (Notes{"addr- eth0 fe80::1/64"}));
  EXPECT_FALSE(t.Get().GetNetworkInterface("d0"));
  EXPECT_EQ(t.Get().GetNetworkInterface("eth0")->GetAddresses().size(), 1u);
  t.TakeRequests();

  // A receive-queue overrun is a loss as well.
  t.Get().OnOverrun();
  requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, RTM_GETLINK);
}

TEST(NetlinkTracker, ALossDuringADumpWaitsForTheKernelToEndItBeforeAskingAgain) {
  Tracker t;
  t.Start();
  t.TakeRequests();
  std::uint32_t const first = t.Seq();
  t.Feed(LoLink(RTM_NEWLINK, first, kPort), true);
  std::uint32_t const second = t.Seq();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(t.TakeRequests().size(), 1u);
  // The first dump is still running: the kernel refuses the second one.
  t.Feed(Error(second, -EBUSY));
  EXPECT_TRUE(t.TakeRequests().empty());
  t.Feed(Join({EthLink(RTM_NEWLINK, first, kPort, 2, "eth0"), Done(first)}));
  auto const requests = t.TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, RTM_GETLINK);
  EXPECT_EQ(requests[0].seq, second + 1);
  // The old dump's eth0 was not taken; the new one brings it.
  EXPECT_FALSE(t.Get().GetNetworkInterface("eth0"));
  t.Feed(Join({LoLink(RTM_NEWLINK, t.Seq(), kPort), EthLink(RTM_NEWLINK, t.Seq(), kPort, 2, "eth0"),
               Done(t.Seq())}));
  t.Feed(Done(t.Seq()));
  EXPECT_EQ(t.Take().back(), "enumerated");
  EXPECT_TRUE(t.Get().GetNetworkInterface("eth0"));
}

TEST(NetlinkTracker, WhatWasQueuedBeforeADumpAnsweredIsNoProofThatALinkExists) {
  Tracker t;
  t.Enumerate();
  t.Feed(Join({EthLink(RTM_NEWLINK, 0, 0, 3, "d0"), EthLink(RTM_NEWLINK, 0, 0, 4, "d1")}));
  t.Take();
  // The queue overflowed: d0 and d1 went meanwhile, their removals lost.
  t.Get().OnOverrun();
  std::uint32_t const seq = t.Seq();
  // Still queued from before the dump: an older change of d0.
  t.Feed(EthLink(RTM_NEWLINK, 0, 0, 3, "d0", 1400));
  // The dump's first answer, then d5 comes while the dump runs: it exists.
  t.Feed(LoLink(RTM_NEWLINK, seq, kPort));
  t.Feed(EthLink(RTM_NEWLINK, 0, 0, 5, "d5"));
  t.Feed(Join({EthLink(RTM_NEWLINK, seq, kPort, 2, "eth0"), Done(seq)}));
  auto const notes = t.Take();
  EXPECT_NE(std::find(notes.begin(), notes.end(), "removed d0"), notes.end());
  EXPECT_NE(std::find(notes.begin(), notes.end(), "removed d1"), notes.end());
  EXPECT_EQ(std::find(notes.begin(), notes.end(), "removed d5"), notes.end());
  std::vector<std::string> names;
  for (auto const& link : t.Get().ListNetworkInterfaces()) names.push_back(link->GetName());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d5", "eth0", "lo"}));

  // Addresses alike: one queued before the address dump answered goes.
  std::uint32_t const addresses = t.Seq();
  t.Feed(V4Addr(RTM_NEWADDR, 0, 0, 2, 77));
  t.Feed(Join({V4Addr(RTM_NEWADDR, addresses, kPort, 2, 10), Done(addresses)}));
  EXPECT_FALSE(t.Get().GetNetworkInterface("eth0")->HasAddress("192.168.1.77"));
  EXPECT_TRUE(t.Get().GetNetworkInterface("eth0")->HasAddress("192.168.1.10"));
}

TEST(NetlinkTracker, ADumpThatStopsAnsweringIsAskedForAgain) {
  // A second overrun while the dump runs: our new request is refused, and
  // the refusal is lost with the rest; the earlier dump's end is the sign.
  {
    Tracker t;
    t.Start();
    std::uint32_t const first = t.Seq();
    t.Feed(LoLink(RTM_NEWLINK, first, kPort));
    t.Get().OnOverrun();
    std::uint32_t const second = t.Seq();
    t.TakeRequests();
    t.Feed(Join({EthLink(RTM_NEWLINK, first, kPort, 2, "eth0"), Done(first)}));
    auto const requests = t.TakeRequests();
    ASSERT_EQ(requests.size(), 1u) << "asked again when the earlier dump ended";
    EXPECT_EQ(requests[0].type, RTM_GETLINK);
    EXPECT_EQ(requests[0].seq, second + 1);
    t.Feed(Join({LoLink(RTM_NEWLINK, t.Seq(), kPort),
                 EthLink(RTM_NEWLINK, t.Seq(), kPort, 2, "eth0"), Done(t.Seq())}));
    t.Feed(Done(t.Seq()));
    EXPECT_EQ(t.Take().back(), "enumerated");
  }
  // No answer at all: the timer asks again, but not while answers come.
  {
    Tracker t;
    t.Start();
    EXPECT_EQ(t.TimerDelay(), Network::NetlinkTracker::kDumpPatience);
    t.TakeRequests();
    t.Feed(LoLink(RTM_NEWLINK, t.Seq(), kPort));
    t.Get().OnTimer();
    EXPECT_TRUE(t.TakeRequests().empty()) << "the dump made progress";
    t.Get().OnTimer();
    auto requests = t.TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, RTM_GETLINK);
    t.Feed(Join({LoLink(RTM_NEWLINK, t.Seq(), kPort), Done(t.Seq())}));
    t.TakeRequests();
    t.Get().OnTimer();  // the address dump stalls in turn
    requests = t.TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, RTM_GETADDR);
    t.Feed(Done(t.Seq()));
    EXPECT_EQ(t.Take().back(), "enumerated");
    t.Get().OnTimer();
    EXPECT_TRUE(t.TakeRequests().empty()) << "nothing to ask while following";
  }
}

TEST(NetlinkTracker, LinkChangesStateRulesAndRemoval) {
  Tracker t;
  t.Enumerate();
  t.Feed(Message(RTM_DELLINK, 0, 0, LinkBody(42, ARPHRD_ETHER, 0, {})));
  EXPECT_TRUE(t.Take().empty());
  t.Feed(EthLink(RTM_NEWLINK, 0, 0, 2, "eth0", 9000));
  EXPECT_EQ(t.Take(), (Notes{"mtu eth0 1500->9000"}));
  t.Feed(EthLink(RTM_NEWLINK, 0, 0, 2, "eth0", 9000));
  EXPECT_TRUE(t.Take().empty());

  struct Case {
    unsigned flags;
    int operState;  // -1: no attribute
    char const* state;
  } const cases[] = {
      {0x1, 2 /* down */, "NoCarrier"},   // UP without LOWER_UP
      {0x0, 2, "Down"},                   // neither UP nor LOWER_UP
      {0x10000, -1, "Running"},           // LOWER_UP without DORMANT, even without UP
      {0x30001, 0, "NoCarrier"},          // LOWER_UP and DORMANT
      {0x0, 5 /* dormant */, "Dormant"},  // whatever the flags
      {0x10001, 6 /* up */, "Running"},
  };
  for (Case const& c : cases) {
    std::vector<Attr> attrs{Text(IFLA_IFNAME, "eth0")};
    if (c.operState >= 0)
      attrs.push_back(U8(IFLA_OPERSTATE, static_cast<std::uint8_t>(c.operState)));
    t.Feed(Message(RTM_NEWLINK, 0, 0, LinkBody(2, ARPHRD_ETHER, c.flags, attrs)));
    t.Take();
    EXPECT_EQ(Str(t.Get().GetNetworkInterface("eth0")->GetState()), c.state)
        << std::hex << c.flags << " " << c.operState;
  }

  auto const eth0 = t.Get().GetNetworkInterface("eth0");
  t.Feed(Message(RTM_DELLINK, 0, 0, LinkBody(2, ARPHRD_ETHER, 0, {})));
  EXPECT_EQ(t.Take(), (Notes{"removed eth0"}));
  EXPECT_FALSE(t.Get().GetNetworkInterface("eth0"));
  EXPECT_EQ(t.Get().ListNetworkInterfaces().size(), 1u);
}

TEST(NetlinkTracker, AddressRules) {
  Tracker t;
  t.Enumerate();
  // IPv4 without IFA_LOCAL: no IP, nothing added.
  t.Feed(Message(RTM_NEWADDR, 0, 0,
                 AddrBody(AF_INET, 24, 0, 0, 2, {Ipv4(IFA_ADDRESS, 192, 168, 1, 77)})));
  // Present already: nothing, and the stored flags stay.
  t.Feed(Message(
      RTM_NEWADDR, 0, 0,
      AddrBody(AF_INET, 24, 0, 0, 2, {Ipv4(IFA_LOCAL, 192, 168, 1, 10), U32(IFA_FLAGS, 0x1)})));
  // An index that is not listed.
  t.Feed(V4Addr(RTM_NEWADDR, 0, 0, 99, 99));
  // A removal of an address that is not there.
  t.Feed(V4Addr(RTM_DELADDR, 0, 0, 2, 123));
  EXPECT_TRUE(t.Take().empty());
  EXPECT_EQ(t.Get().GetNetworkInterface("eth0")->GetAddresses().at("192.168.1.10").flags, 0x80u);
  EXPECT_FALSE(t.Get().GetNetworkInterface("eth0")->HasAddress("192.168.1.77"));
}

TEST(NetlinkTracker, MalformedLengthsEndTheWalkWhereTheyStart) {
  Tracker t;
  t.Enumerate();
  // A message that claims more bytes than the datagram has ends the walk;
  // the one before it counts.
  Bytes bytes = Join(
      {EthLink(RTM_NEWLINK, 0, 0, 2, "eth0", 1400), EthLink(RTM_NEWLINK, 0, 0, 2, "eth0", 1300)});
  bytes.resize(bytes.size() - 8);
  t.Feed(bytes);
  EXPECT_EQ(t.Take(), (Notes{"mtu eth0 1500->1400"}));
  // An attribute too long for its message ends the attribute walk: the
  // name before it is taken, the MTU after it is not.
  Bytes body = LinkBody(2, ARPHRD_ETHER, 0x11043, {Text(IFLA_IFNAME, "eth7")});
  Bytes const bad{200, 0, IFLA_IFNAME, 0};
  body.insert(body.end(), bad.begin(), bad.end());
  AppendAttrs(body, {U32(IFLA_MTU, 1200)});
  t.Feed(Message(RTM_NEWLINK, 0, 0, body));
  EXPECT_TRUE(t.Take().empty());
  EXPECT_TRUE(t.Get().GetNetworkInterface("eth7"));
  EXPECT_EQ(t.Get().GetNetworkInterface("eth7")->GetMtu(), 1400u);
  // Too short for its own header, or nothing at all: nothing happens.
  t.Feed(Bytes{1, 2, 3});
  t.Feed(Message(RTM_NEWLINK, 0, 0, Bytes{1, 2}));
  t.Feed(Bytes{});
  EXPECT_TRUE(t.Take().empty());
}

TEST(NetlinkTracker, VerboseLogRecords) {
  ScopedTestEnvironment env;
  env.Log().SetLogLevel(4);
  env.Log().SetLogEnabled(L"NetMonitor", true);
  Tracker t{Network::NetMonitorLog(ProcessDebugLog())};
  t.Enumerate();
  t.Feed(Message(RTM_NEWLINK, 0, 0, LinkBody(7, 776, 0, {})));
  t.Feed(Message(RTM_NEWADDR, 0, 0, AddrBody(AF_INET, 8, 0, 0, 9, {})));
  t.Feed(EthLink(RTM_NEWLINK, t.Seq(), kPort, 2, "eth0"));  // a reply to a finished dump
  t.Feed(Error(t.Seq(), 0));
  t.Feed(Message(RTM_DELLINK, 0, 0, LinkBody(2, ARPHRD_ETHER, 0, {})));
  auto const texts = env.Log().Texts();
  struct Expected {
    wchar_t const* text;
    long count;
  } const expected[] = {
      {L"NetMonitor: enumerating links", 1},
      {L"NetMonitor: Enumerating addresses", 1},
      {L"NetMonitor: Enumeration completed", 1},
      {L"NetMonitor: adding interface lo", 1},
      {L"NetMonitor: Parsing multi-partmessage type=16<NEWLINK> len=", 3},
      {L"NetMonitor: Parsing multi-partmessage type=3<DONE> len=20 seq=1001 pid=3000", 1},
      {L"NetMonitor: Parsing message type=16<NEWLINK> len=32 seq=0 pid=0", 1},
      {L"NetMonitor: unhandled interface type 776", 1},
      {L"NetMonitor: unknown interface index 9", 1},
      {L"NetMonitor: seq/pid mismatch, ignoring", 2},
      {L"NetMonitor: removing interface eth0", 1},
  };
  for (Expected const& e : expected) EXPECT_EQ(CountContaining(texts, e.text), e.count) << e.text;
  // A reply to a finished dump is no error reply of ours either.
  EXPECT_EQ(CountContaining(texts, L"ACK received"), 0);
}

TEST(NetEventsNotifierStub, ASecondSubscriptionReplacesTheFirst) {
  Network::NetEventsNotifierStub stub;
  stub.NotifyEnumerationCompleted();  // nobody listens: nothing happens
  int first = 0;
  int second = 0;
  stub.SubscribeEnumerationCompleted([&] { ++first; });
  stub.SubscribeEnumerationCompleted([&] { ++second; });
  stub.NotifyEnumerationCompleted();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
