/*
 * Attribute builders make typed values, the body builders put them behind a link or address
 * header, and Message adds the netlink header; Join then packs several messages into one datagram.
 * Numbers are copied in host byte order, as netlink expects, while IP addresses are given byte by
 * byte in network order. In the other direction, Decode reads the header of a request that
 * FakeTransport recorded. The transport and the test both hold its Shared state, whose mutex
 * guards it between the test's thread and the context's.
 */
#pragma once
// Routing netlink messages built byte by byte for the interface monitor's
// tests, and a transport that hands them to the monitor on its context's
// thread and keeps the requests it sends.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/network/netlink_transport.h"

namespace netlink_test {

using Bytes = std::vector<std::uint8_t>;

// PortId returns it, and Done and Error put it in their headers, which marks them as replies to
// the monitor's own requests.
constexpr std::uint32_t kPort = 3000;  // the monitor's port in these tests

// The bare value; AppendAttrs adds the header and the padding.
struct Attr {
  std::uint16_t type;
  Bytes value;
};

// Copies the object's bytes, so T must be trivially copyable. The offset is taken before resize,
// and data() is read after it because resize may move the buffer.
template <class T>
void Append(Bytes& bytes, T const& value) {
  auto const at = bytes.size();
  bytes.resize(at + sizeof(T));
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Counts from the start of the buffer. That works for bodies built apart, as the 16-byte netlink
// header put before them keeps the alignment.
inline void Pad(Bytes& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}

inline Attr U32(std::uint16_t type, std::uint32_t value) {
  Bytes bytes;
  Append(bytes, value);
  return {type, bytes};
}
inline Attr U8(std::uint16_t type, std::uint8_t value) { return {type, Bytes{value}}; }
// The kernel sends names with a terminating zero, so it is part of the value.
inline Attr Text(std::uint16_t type, std::string const& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return {type, bytes};
}
inline Attr Raw(std::uint16_t type, Bytes bytes) { return {type, std::move(bytes)}; }
inline Attr Ipv4(std::uint16_t type, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                 std::uint8_t d) {
  return {type, Bytes{a, b, c, d}};
}

inline void AppendAttrs(Bytes& bytes, std::vector<Attr> const& attrs) {
  for (Attr const& attr : attrs) {
    rtattr header{};
    // The length covers header and value but not the padding: "lo" has 3 bytes with its zero, so
    // the length is 7 while 8 bytes are written.
    header.rta_len = static_cast<unsigned short>(sizeof(rtattr) + attr.value.size());
    header.rta_type = attr.type;
    Append(bytes, header);
    bytes.insert(bytes.end(), attr.value.begin(), attr.value.end());
    Pad(bytes);
  }
}

// One message: header and body, padded to 4 bytes.
inline Bytes Message(std::uint16_t type, std::uint32_t seq, std::uint32_t pid, Bytes const& body,
                     std::uint16_t flags = 0) {
  nlmsghdr header{};
  // Leaves out the padding at the end too. Readers round it up to find the next message.
  header.nlmsg_len = static_cast<std::uint32_t>(sizeof(nlmsghdr) + body.size());
  header.nlmsg_type = type;
  header.nlmsg_flags = flags;
  header.nlmsg_seq = seq;
  header.nlmsg_pid = pid;
  Bytes bytes;
  Append(bytes, header);
  bytes.insert(bytes.end(), body.begin(), body.end());
  Pad(bytes);
  return bytes;
}

inline Bytes LinkBody(int index, std::uint16_t arpType, unsigned flags,
                      std::vector<Attr> const& attrs) {
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  info.ifi_type = arpType;
  info.ifi_index = index;
  info.ifi_flags = flags;
  Bytes bytes;
  Append(bytes, info);
  AppendAttrs(bytes, attrs);
  return bytes;
}

// The header has only 8 bits for flags; wider ones go into an IFA_FLAGS attribute.
inline Bytes AddrBody(std::uint8_t family, std::uint8_t prefix, std::uint8_t flags,
                      std::uint8_t scope, int index, std::vector<Attr> const& attrs) {
  ifaddrmsg info{};
  info.ifa_family = family;
  info.ifa_prefixlen = prefix;
  info.ifa_flags = flags;
  info.ifa_scope = scope;
  info.ifa_index = static_cast<std::uint32_t>(index);
  Bytes bytes;
  Append(bytes, info);
  AppendAttrs(bytes, attrs);
  return bytes;
}

// The body is a 4-byte zero status, so the message length is 16 + 4 = 20. Pass NLM_F_DUMP_INTR in
// flags to mark an interrupted dump.
inline Bytes Done(std::uint32_t seq, std::uint16_t flags = NLM_F_MULTI) {
  Bytes body;
  Append(body, std::int32_t{0});
  return Message(NLMSG_DONE, seq, kPort, body, flags);
}

// The error is a negative errno value such as -EBUSY; 0 makes the message an acknowledgement.
inline Bytes Error(std::uint32_t seq, int error) {
  nlmsgerr body{};
  body.error = error;
  Bytes bytes;
  Append(bytes, body);
  return Message(NLMSG_ERROR, seq, kPort, bytes);
}

// Plain joining is enough, since Message has already padded its result to 4 bytes.
inline Bytes Join(std::vector<Bytes> const& messages) {
  Bytes all;
  for (Bytes const& message : messages) all.insert(all.end(), message.begin(), message.end());
  return all;
}

// Ready-made links and addresses. Flags: UP 0x1, BROADCAST 0x2,
// LOOPBACK 0x8, RUNNING 0x40, MULTICAST 0x1000, LOWER_UP 0x10000.
inline Bytes LoLink(std::uint16_t type, std::uint32_t seq, std::uint32_t pid) {
  return Message(type, seq, pid,
                 LinkBody(1, ARPHRD_LOOPBACK, 0x10049,
                          {Text(IFLA_IFNAME, "lo"), U32(IFLA_MTU, 65536),
                           U8(IFLA_OPERSTATE, 0 /* unknown */)}),
                 NLM_F_MULTI);
}

// A sequence other than 0 gives a part of a dump, with the multi-part flag; sequence 0 gives a
// single notification without it.
inline Bytes EthLink(std::uint16_t type, std::uint32_t seq, std::uint32_t pid, int index,
                     std::string const& name, std::uint32_t mtu = 1500,
                     std::uint8_t operState = 6 /* up */, unsigned flags = 0x11043) {
  return Message(
      type, seq, pid,
      LinkBody(index, ARPHRD_ETHER, flags,
               {Text(IFLA_IFNAME, name), U32(IFLA_MTU, mtu), U8(IFLA_OPERSTATE, operState),
                Raw(IFLA_ADDRESS, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
                Raw(IFLA_BROADCAST, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff})}),
      seq != 0 ? NLM_F_MULTI : 0);
}

// Sends the same IP as IFA_ADDRESS and IFA_LOCAL. The header's flags are 0 and IFA_FLAGS carries
// 0x80, so a test can tell which of them was used.
inline Bytes V4Addr(std::uint16_t type, std::uint32_t seq, std::uint32_t pid, int index,
                    std::uint8_t last, std::uint8_t prefix = 24) {
  return Message(type, seq, pid,
                 AddrBody(AF_INET, prefix, 0, RT_SCOPE_UNIVERSE, index,
                          {Ipv4(IFA_ADDRESS, 192, 168, 1, last), Ipv4(IFA_LOCAL, 192, 168, 1, last),
                           Ipv4(IFA_BROADCAST, 192, 168, 1, 255), U32(IFA_FLAGS, 0x80)}),
                 seq != 0 ? NLM_F_MULTI : 0);
}

// Carries the IP in IFA_ADDRESS alone, without IFA_LOCAL. The bytes must be the 16 of an IPv6
// address.
inline Bytes V6Addr(std::uint16_t type, std::uint32_t seq, std::uint32_t pid, int index,
                    Bytes const& ip, std::uint8_t scope = RT_SCOPE_LINK) {
  return Message(type, seq, pid, AddrBody(AF_INET6, 64, 0, scope, index, {Raw(IFA_ADDRESS, ip)}),
                 seq != 0 ? NLM_F_MULTI : 0);
}

inline Bytes FeLocal(std::uint8_t last) {
  return {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
}

// The request's fields as the kernel reads them.
struct Request {
  std::uint32_t length;
  std::uint16_t type;
  std::uint16_t flags;
  std::uint32_t seq;
  std::uint32_t pid;
};

// The copy avoids reading a header through a pointer into a byte buffer, which may not be aligned
// for it.
inline Request Decode(Network::RtnlRequest const& request) {
  nlmsghdr header;
  std::memcpy(&header, request.data(), sizeof(header));
  return {header.nlmsg_len, header.nlmsg_type, header.nlmsg_flags, header.nlmsg_seq,
          header.nlmsg_pid};
}

// A transport whose datagrams the test posts onto the monitor's context and
// whose sent requests the test reads.
class FakeTransport : public Network::INetlinkTransport {
 public:
  // Held by shared_ptr, so the test can still read requests and fire the timer after handing the
  // transport to the monitor. Lock the mutex before touching a field.
  struct Shared {
    std::mutex mutex;
    std::vector<Network::RtnlRequest> requests;
    DatagramHandler onDatagram;
    OverrunHandler onOverrun;
    // The armed timer, fired by the test (Expire).
    std::function<void()> timer;
    std::chrono::milliseconds timerDelay{0};
  };

  explicit FakeTransport(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::uint32_t PortId() const override { return kPort; }
  void Start(DatagramHandler onDatagram, OverrunHandler onOverrun) override {
    std::lock_guard lock(shared_->mutex);
    shared_->onDatagram = std::move(onDatagram);
    shared_->onOverrun = std::move(onOverrun);
  }
  void Send(Network::RtnlRequest const& request) override {
    std::lock_guard lock(shared_->mutex);
    shared_->requests.push_back(request);
  }
  // Only stores the callback; no time passes here. Arming again replaces the earlier callback and
  // delay.
  void ArmTimer(std::chrono::milliseconds delay, std::function<void()> expired) override {
    std::lock_guard lock(shared_->mutex);
    shared_->timer = std::move(expired);
    shared_->timerDelay = delay;
  }

  // Lets the armed timer expire on the context's thread.
  static void Expire(boost::asio::io_context& context, std::shared_ptr<Shared> const& shared) {
    boost::asio::post(context, [shared] {
      std::function<void()> timer;
      {
        std::lock_guard lock(shared->mutex);
        // Takes the callback out, so it fires once per arming; with nothing armed the task does
        // nothing.
        timer = std::exchange(shared->timer, nullptr);
      }
      // Called after the lock is released: the callback may arm the timer again or send, and both
      // lock this mutex, which is not recursive.
      if (timer) timer();
    });
  }

  // Delivers a kernel datagram on the context's thread.
  static void Post(boost::asio::io_context& context, std::shared_ptr<Shared> const& shared,
                   Bytes bytes) {
    // The task owns the bytes, since the datagram only points into them. The pointer is valid
    // until the handler returns.
    boost::asio::post(context, [shared, bytes = std::move(bytes)] {
      Network::NetlinkDatagram datagram;
      datagram.data = bytes.data();
      datagram.size = bytes.size();
      DatagramHandler handler;
      {
        std::lock_guard lock(shared->mutex);
        // Copied, not moved, so later datagrams find it too. Start must have stored it before this
        // task runs, as calling an empty std::function throws.
        handler = shared->onDatagram;
      }
      // Runs outside the lock because handling a datagram may call Send, which takes the same
      // mutex.
      handler(datagram);
    });
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace netlink_test
