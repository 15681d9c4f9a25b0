// Fuzz target for the interface monitor's reading of routing netlink:
// whatever datagrams arrive, in whatever order, with cut-off ends and
// overruns between them, the tracker must not crash, its table must hold
// no empty record and no index twice, and the end of the first enumeration
// is reported at most once.
//
// Input: a run of records, each one flag byte (bit 0 truncated, bit 1
// foreign sender, bit 2 overrun before it), a 16-bit length and that many
// bytes. The tracker's port is 1 and its first request has sequence 1, so
// inputs can answer its dumps.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "core/network/netlink_tracker.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  Network::NetEventsNotifierStub notifier;
  int completed = 0;
  notifier.SubscribeEnumerationCompleted([&] { ++completed; });
  notifier.SubscribeInterfaceAdded([](auto interface) { Check(interface != nullptr); });
  notifier.SubscribeAddressAdded([](auto interface, auto const& address) {
    Check(interface->HasAddress(address.getIpString()));
  });
  Network::NetlinkTracker tracker(notifier, Network::NetMonitorLog(), 1, 0,
                                  [](Network::RtnlRequest const&) {});
  tracker.StartEnumeration();
  std::size_t offset = 0;
  while (size - offset >= 3) {
    std::uint8_t const flags = data[offset];
    std::size_t length = data[offset + 1] | (std::size_t{data[offset + 2]} << 8);
    offset += 3;
    if (length > size - offset) length = size - offset;
    if ((flags & 4) != 0) tracker.OnOverrun();
    Network::NetlinkDatagram datagram;
    datagram.data = data + offset;
    datagram.size = length;
    datagram.truncated = (flags & 1) != 0;
    datagram.senderPort = (flags & 2) != 0 ? 77 : 0;
    tracker.OnDatagram(datagram);
    offset += length;
  }
  Check(completed <= 1);
  std::set<int> indexes;
  for (auto const& interface : tracker.ListNetworkInterfaces()) {
    Check(interface != nullptr);
    Check(indexes.insert(interface->GetIndex()).second);
  }
  return 0;
}
