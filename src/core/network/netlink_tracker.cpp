/*
 * Keeps a table of network interfaces in step with rtnetlink and reports each change to the
 * notifier. OnDatagram cuts a datagram into messages, HandleMessage sorts them by origin, and
 * ParseLink or ParseAddress applies dump replies and notifications alike to table_. EndOfDump
 * drives phase_ from Links through Addresses to Following and sweeps out what the finished dump
 * did not confirm. Links must be complete before addresses are asked for, since an address whose
 * interface index is not in the table is dropped. Dump requests go through SendDump, which gives
 * them a new sequence number and resets the per-dump flags the other steps read.
 */
#include "core/network/netlink_tracker.h"

// Boost.Asio brings the C library's interface header, which must come
// before the kernel's.
#include <boost/asio/ip/address.hpp>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text/text.h"

namespace Network {

namespace {

// The kernel's types as this code reads them, independent of the headers'
// alignment promises: every header is copied out of the byte buffer.
template <class T>
T Read(std::uint8_t const* at) {
  // The caller must have checked that sizeof(T) bytes are readable at this position; nothing is
  // checked here.
  T value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

constexpr std::size_t kHeader = sizeof(nlmsghdr);
// Rounds up to the 4-byte boundary where the next message or attribute starts: 9 gives 12, 12
// stays 12.
constexpr std::size_t Align4(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

// Calls visit(type, payload, payloadLength) for each attribute that fits;
// the walk ends at the first one that does not.
template <class Visit>
void WalkAttributes(std::uint8_t const* data, std::size_t size, Visit&& visit) {
  // offset stays at or below size throughout, so the unsigned size - offset cannot wrap.
  std::size_t offset = 0;
  while (size - offset >= sizeof(rtattr)) {
    auto const attribute = Read<rtattr>(data + offset);
    // rta_len includes the attribute's own 4-byte header. A smaller value would wrap the payload
    // length below, and 0 would keep the walk on the same spot.
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > size - offset) break;
    visit(attribute.rta_type, data + offset + sizeof(rtattr), attribute.rta_len - sizeof(rtattr));
    std::size_t const step = Align4(attribute.rta_len);
    // The last attribute may come without its padding: with 9 bytes left and a length of 9, the
    // step is 12 and would carry offset past the end.
    if (step >= size - offset) break;
    offset += step;
  }
}

// A type not listed gets an empty tag, so the log shows its number alone.
wchar_t const* TypeTag(std::uint16_t type) {
  switch (type) {
    case NLMSG_NOOP:
      return L"<NOOP>";
    case NLMSG_ERROR:
      return L"<ERROR>";
    case NLMSG_DONE:
      return L"<DONE>";
    case NLMSG_OVERRUN:
      return L"<OVERRUN>";
    case RTM_NEWLINK:
      return L"<NEWLINK>";
    case RTM_DELLINK:
      return L"<DELLINK>";
    case RTM_NEWADDR:
      return L"<NEWADDR>";
    case RTM_DELADDR:
      return L"<DELADDR>";
    case RTM_NEWROUTE:
      return L"<NEWROUTE>";
    case RTM_DELROUTE:
      return L"<DELROUTE>";
    default:
      return L"";
  }
}

std::wstring Wide(std::string const& text) { return text::UTF8_UTF16(text); }

}  // namespace

// Sends nothing: the first request goes out with StartEnumeration. The notifier is held by
// reference and must outlive the tracker.
NetlinkTracker::NetlinkTracker(INetEventsNotifier& notifier, NetMonitorLog log,
                               std::uint32_t portId, std::uint32_t sequence, Sender send,
                               TimerArmer armTimer)
    : notifier_(notifier),
      log_(std::move(log)),
      portId_(portId),
      sequence_(sequence),
      send_(std::move(send)),
      armTimer_(std::move(armTimer)) {}

// Link and address dumps share this layout of 16 + 16 + 4 + 4 = 40 bytes. The zeroed info leaves
// the family unspecified, so an address dump covers both IPv4 and IPv6.
RtnlRequest NetlinkTracker::MakeDumpRequest(std::uint16_t type, std::uint32_t sequence,
                                            std::uint32_t portId) {
  struct {
    nlmsghdr header;
    ifinfomsg info;
    rtattr extMask;
    std::uint32_t filter;
  } request{};
  // The memcpy below takes its length from the array, so a different struct size would read past
  // the request or cut it short.
  static_assert(sizeof(request) == std::tuple_size_v<RtnlRequest>);
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.header.nlmsg_pid = portId;
  // 4 bytes of attribute header plus the 4-byte filter make 8, exactly what follows info in the
  // struct.
  request.extMask.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  request.extMask.rta_type = IFLA_EXT_MASK;
  request.filter = RTEXT_FILTER_SKIP_STATS;
  RtnlRequest bytes;
  std::memcpy(bytes.data(), &request, bytes.size());
  return bytes;
}

// The table is not cleared: links the new dump confirms keep their records, and SweepLinks removes
// the others.
void NetlinkTracker::StartEnumeration() {
  log_.Write(L"enumerating links", 4);
  phase_ = Phase::Links;
  SendDump(RTM_GETLINK);
}

// phase_ must already match type, because the answers are judged by it. The new sequence number
// turns late replies to a previous dump into EarlierReply.
void NetlinkTracker::SendDump(std::uint16_t type) {
  ++sequence_;
  interrupted_ = false;
  refusedBusy_ = false;
  dumpAnswered_ = false;
  progress_ = false;
  if (armTimer_) armTimer_(kDumpPatience);
  // A repeated dump starts from an empty set; otherwise an item seen just in the interrupted run
  // would escape the sweep.
  if (type == RTM_GETLINK)
    seenLinks_.clear();
  else
    seenAddresses_.clear();
  // Sent last, so that the state already describes the new dump should an answer arrive from
  // within the call.
  send_(MakeDumpRequest(type, sequence_, portId_));
}

// Goes back to the link dump from any phase, as the lost messages may have concerned links even
// while addresses were being listed.
void NetlinkTracker::StartOver(wchar_t const* reason) {
  log_.Write(reason, 0);
  StartEnumeration();
}

void NetlinkTracker::OnOverrun() {
  StartOver(L"Netlink receive queue overrun, messages were lost: enumerating again");
}

void NetlinkTracker::OnTimer() {
  // No dump is running, so this expiry is left over from the last one; returning without arming
  // lets the timer rest.
  if (phase_ == Phase::Following) return;
  // A long dump is left alone while it keeps answering. With a reply at 300 ms, the expiry at 1000
  // ms arms again; if nothing follows, the one at 2000 ms repeats the request.
  if (progress_) {
    progress_ = false;
    if (armTimer_) armTimer_(kDumpPatience);
    return;
  }
  log_.Write(L"Netlink dump got no answer: asking again", 0);
  SendDump(phase_ == Phase::Links ? RTM_GETLINK : RTM_GETADDR);
}

void NetlinkTracker::OnDatagram(NetlinkDatagram const& datagram) {
  if (datagram.senderPort != 0) {
    // Only the kernel speaks for the interfaces; another process could
    // send us anything.
    if (log_.Verbose())
      log_.Write(L"datagram from port " + std::to_wstring(datagram.senderPort) +
                     L" is not from the kernel, ignoring",
                 1);
    return;
  }
  std::uint8_t const* const data = datagram.data;
  std::size_t const size = datagram.size;
  std::size_t offset = 0;
  while (size - offset >= kHeader) {
    auto const header = Read<nlmsghdr>(data + offset);
    // A length below the header's would wrap payloadLength in HandleMessage; one beyond the rest
    // would read past the datagram.
    if (header.nlmsg_len < kHeader || header.nlmsg_len > size - offset) break;
    // Leaves the loop rather than the method, so that the truncation check below still runs.
    if (!HandleMessage(data + offset, header.nlmsg_len)) break;
    std::size_t const step = Align4(header.nlmsg_len);
    if (step >= size - offset) break;
    offset += step;
  }
  // Comes after the loop because StartOver changes sequence_: done earlier, the complete messages
  // of this datagram would be taken for replies to an old dump and ignored.
  if (datagram.truncated)
    StartOver(
        L"Netlink datagram longer than the receive buffer, messages were lost: "
        L"enumerating again");
}

NetlinkTracker::Origin NetlinkTracker::Classify(std::uint32_t sequence, std::uint32_t port) const {
  // Notifications carry the port of whoever made the change (0 for the
  // kernel itself), never ours: we change nothing.
  if (port != portId_) return Origin::Notification;
  // With sequence_ at 7, a reply numbered 6 is an earlier one. Once Following, 7 is too, since
  // that dump has already been swept and closed.
  return phase_ != Phase::Following && sequence == sequence_ ? Origin::CurrentReply
                                                             : Origin::EarlierReply;
}

// Returns false just for NLMSG_DONE, whatever its origin. The caller guarantees that length covers
// the header and lies within the datagram.
bool NetlinkTracker::HandleMessage(std::uint8_t const* message, std::size_t length) {
  auto const header = Read<nlmsghdr>(message);
  if (log_.Verbose()) LogMessage(message);
  std::uint8_t const* const payload = message + kHeader;
  std::size_t const payloadLength = length - kHeader;
  switch (Classify(header.nlmsg_seq, header.nlmsg_pid)) {
    case Origin::EarlierReply:
      log_.Write(L"seq/pid mismatch, ignoring", 4);
      // Our request came while that dump still ran, and nothing of ours
      // answered since: refused, whether or not its refusal reached us.
      if (header.nlmsg_type == NLMSG_DONE && phase_ != Phase::Following &&
          (refusedBusy_ || !dumpAnswered_)) {
        log_.Write(L"the earlier dump ended, asking again", 4);
        SendDump(phase_ == Phase::Links ? RTM_GETLINK : RTM_GETADDR);
      }
      return header.nlmsg_type != NLMSG_DONE;
    case Origin::CurrentReply:
      // A refusal counts as progress too, which gives the earlier dump another timer period to
      // reach its end.
      progress_ = true;
      // An error lists nothing, so it must not turn later notifications into proof or mark the
      // dump as answered in the NLMSG_DONE check above.
      if (header.nlmsg_type != NLMSG_ERROR) dumpAnswered_ = true;
      // The flag may sit on any message of the dump, so it is remembered until EndOfDump; the
      // second condition logs it once per dump.
      if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0 && !interrupted_) {
        log_.Write(L"Netlink dump was interrupted", 0);
        interrupted_ = true;
      }
      if (header.nlmsg_type == NLMSG_DONE) {
        EndOfDump();
        return false;
      }
      if (header.nlmsg_type == NLMSG_ERROR) {
        HandleError(message, length, true);
        return true;
      }
      break;
    case Origin::Notification:
      if (header.nlmsg_type == NLMSG_DONE) return false;
      if (header.nlmsg_type == NLMSG_ERROR) {
        HandleError(message, length, false);
        return true;
      }
      break;
  }
  // Earlier replies have returned by now, and sequence_ and phase_ are unchanged on this path, so
  // Classify gives the same answer as above.
  bool const proof = Proof(Classify(header.nlmsg_seq, header.nlmsg_pid));
  switch (header.nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
      ParseLink(header.nlmsg_type, payload, payloadLength, proof);
      break;
    case RTM_NEWADDR:
    case RTM_DELADDR:
      ParseAddress(header.nlmsg_type, payload, payloadLength, proof);
      break;
    default:
      break;
  }
  return true;
}

bool NetlinkTracker::Proof(Origin origin) const {
  // A notification queued before the dump's first answer may tell of a
  // link whose removal was lost; one after it happened while the dump ran.
  return origin == Origin::CurrentReply || dumpAnswered_;
}

void NetlinkTracker::HandleError(std::uint8_t const* message, std::size_t length, bool current) {
  // The smallest complete error is 36 bytes: 16 of header, 4 of error code and 16 for the header
  // of the refused request. The read below needs all of them.
  if (length <= 35) {
    log_.Write(L"Truncated NLMSG_ERROR", 4);
    return;
  }
  int const error = Read<nlmsgerr>(message + kHeader).error;
  if (error == 0) {
    log_.Write(L"ACK received", 4);
    return;
  }
  // The kernel sends the errno negated, so -16 becomes 16 (EBUSY) for strerror.
  if (log_.Verbose()) log_.Write(Wide(std::strerror(std::abs(error))), 0);
  // One dump at a time per socket: ours came while an earlier one of ours
  // still ran (it was cut short by a loss); its end lets us ask again.
  if (current && error == -EBUSY) refusedBusy_ = true;
}

void NetlinkTracker::EndOfDump() {
  if (phase_ == Phase::Links) {
    // An interrupted listing may lack items that exist, and sweeping by it would report them
    // removed. The dump is repeated until one comes through whole.
    if (interrupted_) {
      log_.Write(L"repeating the interrupted link dump", 4);
      SendDump(RTM_GETLINK);
      return;
    }
    SweepLinks();
    log_.Write(L"Enumerating addresses", 4);
    phase_ = Phase::Addresses;
    SendDump(RTM_GETADDR);
  } else if (phase_ == Phase::Addresses) {
    if (interrupted_) {
      log_.Write(L"repeating the interrupted address dump", 4);
      SendDump(RTM_GETADDR);
      return;
    }
    SweepAddresses();
    phase_ = Phase::Following;
    log_.Write(L"Enumeration completed", 4);
    // Enumerations repeated after a loss end here as well, but the subscriber hears of completion
    // once in the tracker's life.
    if (!enumerationReported_) {
      enumerationReported_ = true;
      notifier_.NotifyEnumerationCompleted();
    }
  }
}

void NetlinkTracker::ParseLink(std::uint16_t type, std::uint8_t const* payload, std::size_t length,
                               bool proof) {
  if (length < sizeof(ifinfomsg)) return;
  auto const info = Read<ifinfomsg>(payload);
  // Other link types stay out of the table, so ParseAddress later drops their addresses as
  // belonging to an unknown index.
  if (info.ifi_type != ARPHRD_ETHER && info.ifi_type != ARPHRD_LOOPBACK) {
    if (log_.Verbose())
      log_.Write(L"unhandled interface type " + std::to_wstring(info.ifi_type), 4);
    return;
  }
  auto const found = table_.find(info.ifi_index);
  if (type == RTM_DELLINK) {
    if (found != table_.end()) RemoveInterface(found);
    // Keeps the set to links still believed to exist; a removal needs no proof.
    if (phase_ == Phase::Links) seenLinks_.erase(info.ifi_index);
    return;
  }
  bool const isNew = found == table_.end();
  // A known record is changed in place, so holders of pointers from the lookup methods see the
  // update.
  InterfacePtr const record = isNew ? std::make_shared<NetInterface>() : found->second;
  if (isNew) record->SetIndex(info.ifi_index);
  record->SetType(info.ifi_type == ARPHRD_ETHER ? InterfaceType::Ethernet
                                                : InterfaceType::Loopback);
  record->SetFlags(info.ifi_flags);
  std::uint8_t operState = linux_if::OPER_STATE_UNKNOWN;
  ApplyLinkAttributes(record, payload + sizeof(ifinfomsg), length - sizeof(ifinfomsg), operState);
  // Runs after the attributes, because the state depends on both the flags and operState, which
  // stays unknown when the message carries none.
  UpdateState(record, operState);
  if (isNew) {
    if (log_.Verbose()) log_.Write(L"adding interface " + Wide(record->GetName()), 2);
    table_.emplace(info.ifi_index, record);
    notifier_.NotifyInterfaceAdded(record);
  }
  // An unproven link still enters the table, but SweepLinks removes it unless the dump or a later
  // notification confirms it.
  if (phase_ == Phase::Links && proof) seenLinks_.insert(info.ifi_index);
}

void NetlinkTracker::ApplyLinkAttributes(InterfacePtr const& record, std::uint8_t const* attributes,
                                         std::size_t length, std::uint8_t& operState) {
  WalkAttributes(attributes, length,
                 [&](std::uint16_t type, std::uint8_t const* value, std::size_t size) {
                   switch (type) {
                     case IFLA_ADDRESS:
                       if (size == 6) record->SetEthernetAddress(ethernet::Address(value));
                       break;
                     case IFLA_BROADCAST:
                       if (size == 6) record->SetEthernetBroadcastAddress(ethernet::Address(value));
                       break;
                     case IFLA_IFNAME: {
                       auto const text = reinterpret_cast<char const*>(value);
                       // The name normally ends in a NUL counted by size: "eth0" comes as 5 bytes
                       // and yields 4 characters. strnlen also stays inside the attribute when the
                       // NUL is absent.
                       record->SetName(std::string(text, strnlen(text, size)));
                       break;
                     }
                     case IFLA_MTU:
                       if (size == 4) {
                         // Read before SetMtu replaces it, as the notification carries both
                         // values.
                         unsigned const oldMtu = record->GetMtu();
                         unsigned const newMtu = Read<std::uint32_t>(value);
                         if (record->SetMtu(newMtu))
                           notifier_.NotifyMtuChanged(record, oldMtu, newMtu);
                       }
                       break;
                     case IFLA_OPERSTATE:
                       if (size == 1) operState = value[0];
                       break;
                     default:
                       break;
                   }
                 });
}

// An operational state of up or dormant decides by itself. Any other falls back on the flags:
// LOWER_UP without DORMANT means Running, and otherwise the lowest flag bit picks NoCarrier over
// Down.
void NetlinkTracker::UpdateState(InterfacePtr const& record, std::uint8_t operState) {
  unsigned const flags = record->GetFlags();
  InterfaceState state;
  if (operState == linux_if::OPER_STATE_UP)
    state = InterfaceState::Running;
  else if (operState == linux_if::OPER_STATE_DORMANT)
    state = InterfaceState::Dormant;
  else if ((flags & linux_if::FLAG_LOWER_UP) != 0 && (flags & linux_if::FLAG_DORMANT) == 0)
    state = InterfaceState::Running;
  else
    state = (flags & 0x1u) != 0 ? InterfaceState::NoCarrier : InterfaceState::Down;
  InterfaceState const old = record->GetState();
  if (record->SetState(state)) notifier_.NotifyStateChanged(record, old, state);
}

void NetlinkTracker::ParseAddress(std::uint16_t type, std::uint8_t const* payload,
                                  std::size_t length, bool proof) {
  if (length < sizeof(ifaddrmsg)) return;
  auto const info = Read<ifaddrmsg>(payload);
  // During the link phase this also drops addresses of links not yet listed; the address dump that
  // follows brings them again.
  auto const found = table_.find(static_cast<int>(info.ifa_index));
  if (found == table_.end()) {
    if (log_.Verbose())
      log_.Write(L"unknown interface index " + std::to_wstring(info.ifa_index), 4);
    return;
  }
  NetAddress address;
  address.family = info.ifa_family == AF_INET    ? AddressFamily::V4
                   : info.ifa_family == AF_INET6 ? AddressFamily::V6
                                                 : AddressFamily::Unspecified;
  address.prefixLength = info.ifa_prefixlen;
  address.flags = info.ifa_flags;
  // Scopes not named here, such as site, count as Global.
  address.scope = info.ifa_scope == RT_SCOPE_LINK      ? AddressScope::Link
                  : info.ifa_scope == RT_SCOPE_HOST    ? AddressScope::Host
                  : info.ifa_scope == RT_SCOPE_NOWHERE ? AddressScope::Abonent
                                                       : AddressScope::Global;
  WalkAttributes(
      payload + sizeof(ifaddrmsg), length - sizeof(ifaddrmsg),
      [&](std::uint16_t attribute, std::uint8_t const* value, std::size_t size) {
        if (attribute == IFA_ADDRESS && info.ifa_family == AF_INET6 && size == 16) {
          boost::asio::ip::address_v6::bytes_type bytes;
          std::memcpy(bytes.data(), value, bytes.size());
          address.setIp(boost::asio::ip::address_v6(bytes));
        } else if (attribute == IFA_LOCAL && info.ifa_family == AF_INET && size == 4) {
          boost::asio::ip::address_v4::bytes_type bytes;
          std::memcpy(bytes.data(), value, bytes.size());
          address.setIp(boost::asio::ip::address_v4(bytes));
        } else if (attribute == IFA_BROADCAST && info.ifa_family == AF_INET && size == 4) {
          boost::asio::ip::address_v4::bytes_type bytes;
          std::memcpy(bytes.data(), value, bytes.size());
          address.setBroadcast(boost::asio::ip::address_v4(bytes));
        } else if (attribute == IFA_FLAGS && size == 4) {
          // The header has room for 8 flag bits; this attribute carries all 32 and replaces them
          // when present.
          address.flags = Read<std::uint32_t>(value);
        }
      });
  InterfacePtr const& record = found->second;
  // The index is part of the key so that one address on two interfaces is confirmed separately for
  // each.
  std::pair<int, std::string> key(record->GetIndex(), address.getIpString());
  if (type == RTM_NEWADDR) {
    if (record->AddNetworkAddress(address)) notifier_.NotifyAddressAdded(record, address);
    // HasAddress keeps out an address the record did not take, whatever AddNetworkAddress
    // returned.
    if (phase_ == Phase::Addresses && proof && record->HasAddress(key.second))
      seenAddresses_.insert(std::move(key));
  } else if (type == RTM_DELADDR) {
    if (record->RemoveNetworkAddress(address)) notifier_.NotifyAddressRemoved(record, address);
    if (phase_ == Phase::Addresses) seenAddresses_.erase(key);
  }
}

void NetlinkTracker::RemoveInterface(std::unordered_map<int, InterfacePtr>::iterator entry) {
  // The entry goes after the notification: the subscriber may still look it up.
  InterfacePtr const record = entry->second;
  if (log_.Verbose()) log_.Write(L"removing interface " + Wide(record->GetName()), 2);
  notifier_.NotifyInterfaceRemoved(record);
  // Erases by index, not through entry, which would be invalid if the subscriber's reaction had
  // already changed the table.
  table_.erase(record->GetIndex());
}

void NetlinkTracker::SweepLinks() {
  // Collected first, since RemoveInterface erases from table_ and would break a running walk. With
  // 1, 2 and 3 in the table and 1 and 3 seen, just 2 goes.
  std::vector<int> gone;
  for (auto const& [index, record] : table_)
    if (seenLinks_.count(index) == 0) gone.push_back(index);
  for (int const index : gone) {
    auto const entry = table_.find(index);
    if (entry != table_.end()) RemoveInterface(entry);
  }
}

void NetlinkTracker::SweepAddresses() {
  for (auto const& [index, record] : table_) {
    // Gathered per interface before removing, so that the record's addresses do not change while
    // they are walked.
    std::vector<NetAddress> gone;
    for (auto const& [text, address] : record->GetAddresses())
      if (seenAddresses_.count({index, text}) == 0) gone.push_back(address);
    for (NetAddress const& address : gone)
      if (record->RemoveNetworkAddress(address)) notifier_.NotifyAddressRemoved(record, address);
  }
}

// Builds its text unconditionally, so the caller checks Verbose first.
void NetlinkTracker::LogMessage(std::uint8_t const* message) const {
  auto const header = Read<nlmsghdr>(message);
  // "multi-part" runs into "message": the record's text as it always was.
  std::wstring text = L"Parsing ";
  if ((header.nlmsg_flags & NLM_F_MULTI) != 0) text += L"multi-part";
  text += L"message type=" + std::to_wstring(header.nlmsg_type) + TypeTag(header.nlmsg_type) +
          L" len=" + std::to_wstring(header.nlmsg_len) + L" seq=" +
          std::to_wstring(header.nlmsg_seq) + L" pid=" + std::to_wstring(header.nlmsg_pid);
  log_.Write(text, 4);
}

// Scans the whole table, which is keyed by index; the result is null when no name matches.
std::shared_ptr<NetInterface> NetlinkTracker::GetNetworkInterface(std::string const& name) const {
  for (auto const& [index, record] : table_)
    if (record->GetName() == name) return record;
  return nullptr;
}

// The list is a snapshot in no particular order, but its records are shared and keep changing with
// later messages.
std::vector<std::shared_ptr<NetInterface>> NetlinkTracker::ListNetworkInterfaces() const {
  std::vector<std::shared_ptr<NetInterface>> list;
  list.reserve(table_.size());
  for (auto const& [index, record] : table_) list.push_back(record);
  return list;
}

}  // namespace Network
