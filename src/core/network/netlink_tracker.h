#pragma once
// The interface monitor's reading of routing netlink: enumeration by a link
// dump and then an address dump, the interface table they build, and the
// kernel's link and address notifications applied to it. Datagrams come in
// as bytes, dump requests go out through the sender, changes go to the
// notifier. Replies to our requests are told from notifications by the
// port they carry; notifications that arrive during a dump are applied, not
// dropped. A lost datagram or overrun starts the enumeration over, and what
// the new dumps no longer list is reported removed: only the dump and what
// came after its first answer show that something exists, since what was
// queued before it may be long gone. An interrupted dump is repeated, and
// a dump that stops answering (its reply or our request lost in a second
// overrun) is asked for again when the timer finds no progress.
// Thread contract: owner thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/network/net_events_notifier.h"
#include "core/network/netlink_transport.h"

namespace Network {

class NetlinkTracker {
 public:
  using Sender = std::function<void(RtnlRequest const&)>;
  // Arms (or re-arms) the one timer whose expiry calls OnTimer.
  using TimerArmer = std::function<void(std::chrono::milliseconds)>;

  // How long a dump may go without an answer before it is asked again.
  static constexpr std::chrono::milliseconds kDumpPatience{1000};

  // `sequence` is the sequence number before the first request. Without a
  // timer a dump that stops answering is asked again only at the next loss.
  NetlinkTracker(INetEventsNotifier& notifier, NetMonitorLog log, std::uint32_t portId,
                 std::uint32_t sequence, Sender send, TimerArmer armTimer = {});
  NetlinkTracker(NetlinkTracker const&) = delete;
  NetlinkTracker& operator=(NetlinkTracker const&) = delete;

  // Asks for every link.
  void StartEnumeration();
  void OnDatagram(NetlinkDatagram const& datagram);
  // The kernel dropped messages: enumerate again.
  void OnOverrun();
  // The timer armed through the TimerArmer expired.
  void OnTimer();

  std::shared_ptr<NetInterface> GetNetworkInterface(std::string const& name) const;
  std::vector<std::shared_ptr<NetInterface>> ListNetworkInterfaces() const;

  // The request the tracker sends for a dump of `type` (RTM_GETLINK or
  // RTM_GETADDR).
  static RtnlRequest MakeDumpRequest(std::uint16_t type, std::uint32_t sequence,
                                     std::uint32_t portId);

 private:
  enum class Phase { Links, Addresses, Following };
  enum class Origin { CurrentReply, EarlierReply, Notification };
  using InterfacePtr = std::shared_ptr<NetInterface>;

  Origin Classify(std::uint32_t sequence, std::uint32_t port) const;
  // False ends the walk of the datagram.
  bool HandleMessage(std::uint8_t const* message, std::size_t length);
  // Counts as proof that what the message names exists.
  bool Proof(Origin origin) const;
  void HandleError(std::uint8_t const* message, std::size_t length, bool current);
  void EndOfDump();
  void SendDump(std::uint16_t type);
  void StartOver(wchar_t const* reason);
  void ParseLink(std::uint16_t type, std::uint8_t const* payload, std::size_t length, bool proof);
  void ApplyLinkAttributes(InterfacePtr const& record, std::uint8_t const* attributes,
                           std::size_t length, std::uint8_t& operState);
  void UpdateState(InterfacePtr const& record, std::uint8_t operState);
  void ParseAddress(std::uint16_t type, std::uint8_t const* payload, std::size_t length,
                    bool proof);
  void RemoveInterface(std::unordered_map<int, InterfacePtr>::iterator entry);
  void SweepLinks();
  void SweepAddresses();
  void LogMessage(std::uint8_t const* message) const;

  INetEventsNotifier& notifier_;
  NetMonitorLog log_;
  std::uint32_t const portId_;
  std::uint32_t sequence_;
  Sender send_;
  TimerArmer armTimer_;
  std::unordered_map<int, InterfacePtr> table_;
  Phase phase_ = Phase::Links;
  // The running dump had a message marked interrupted: it is repeated.
  bool interrupted_ = false;
  // The kernel refused our dump while an earlier one of ours still ran:
  // asked again when that one ends.
  bool refusedBusy_ = false;
  bool enumerationReported_ = false;
  // The running dump has answered at all, and since the timer was armed.
  bool dumpAnswered_ = false;
  bool progress_ = false;
  // What the running dump and the notifications during it showed to exist;
  // what the table holds beyond that went while messages were lost.
  std::set<int> seenLinks_;
  std::set<std::pair<int, std::string>> seenAddresses_;
};

}  // namespace Network
